#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::UnsavedRecordings {

namespace {

const QStringList recordingNames = {
    QStringLiteral("kestrikbar-rec-*"),
    QStringLiteral("kestrikbar-recording-*"),
    QStringLiteral("kestrikbar-job-*-Screen Recording *"),
    QStringLiteral("Screen Recording *"),
};

std::uint64_t bigEndian(const unsigned char *bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Reads exactly `count` bytes at `offset`.
bool readAt(int fd, unsigned char *into, std::size_t count, std::uint64_t offset)
{
    return ::pread(fd, into, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

} // namespace

QStringList findIn(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    const QStringList names = dir.entryList(recordingNames, QDir::Files | QDir::Hidden | QDir::NoSymLinks
                                                                | QDir::CaseSensitive,
                                            QDir::Name);
    for (const QString &name : names) {
        paths << dir.filePath(name);
    }
    return paths;
}

bool isWholeMovie(const QString &path)
{
    const std::atomic<bool> never{false};
    return isWholeMovie(path, never);
}

bool isWholeMovie(const QString &path, const std::atomic<bool> &stop)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    bool movieHeader = false;
    bool media = false;
    bool whole = true;
    // The top-level boxes, one after the other: a size (32 bits, or 64 after the type when
    // it says 1, or "up to the end" when it says 0) and a type. A file of many small boxes
    // takes long to walk: the walk ends once told to stop.
    for (std::uint64_t at = 0; at < size;) {
        if (stop) {
            whole = false;
            break;
        }
        std::array<unsigned char, 16> header{};
        if (size - at < 8 || !readAt(fd, header.data(), 8, at)) {
            whole = false;
            break;
        }
        std::uint64_t boxSize = bigEndian(header.data(), 4);
        std::uint64_t headerSize = 8;
        const auto isType = [&header](const char *type) { return std::memcmp(header.data() + 4, type, 4) == 0; };
        if (boxSize == 1) {
            if (size - at < 16 || !readAt(fd, header.data() + 8, 8, at + 8)) {
                whole = false;
                break;
            }
            boxSize = bigEndian(header.data() + 8, 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            // A writer leaves a box sized so only while it still writes it: the media, which
            // plays to the file's end, but an index cut short there does not.
            if (!isType("mdat")) {
                whole = false;
                break;
            }
            boxSize = size - at;
        }
        if (boxSize < headerSize || boxSize > size - at) {
            whole = false;
            break;
        }
        movieHeader = movieHeader || isType("moov");
        media = media || isType("mdat");
        at += boxSize;
    }
    ::close(fd);
    return whole && movieHeader && media;
}

std::vector<Saved> saveWhole(const QStringList &movies, const std::optional<QDateTime> &when,
                             const std::atomic<bool> &stop, bool removeBroken)
{
    std::vector<Saved> saved;
    for (const QString &movie : movies) {
        if (stop) {
            break;
        }
        if (!isWholeMovie(movie, stop)) {
            // A walk cut short by the stop tells nothing: the movie stays for the next start.
            if (stop) {
                break;
            }
            if (removeBroken) {
                QFile::remove(movie);
            }
            continue;
        }
        const QDateTime named = when.value_or(QFileInfo(movie).lastModified());
        saved.push_back(Saved{movie, SavedRecording::save(movie, named, stop)});
    }
    return saved;
}

bool holdsWholeMovie(const QStringList &movies, const std::atomic<bool> &stop)
{
    return std::any_of(movies.begin(), movies.end(),
                       [&stop](const QString &movie) { return isWholeMovie(movie, stop); });
}

} // namespace kestrik::UnsavedRecordings
