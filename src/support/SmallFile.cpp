#include "support/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik {

namespace {

bool isUnfinishedSaveName(const QString &name, const QString &target)
{
    if (name.size() != target.size() + 7 || !name.startsWith(target + QLatin1Char('.'))) {
        return false;
    }
    for (qsizetype i = target.size() + 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) {
            return false;
        }
    }
    return true;
}

} // namespace

SmallFileContents readSmallFile(const QString &path, qint64 maximumSize)
{
    using Outcome = SmallFileContents::Outcome;
    SmallFileContents contents;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        contents.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Unreadable;
        return contents;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize) {
        ::close(fd);
        contents.outcome = Outcome::Unreadable;
        return contents;
    }
    // The file may have grown since it was looked at: reading stops one block past the limit.
    contents.outcome = Outcome::Read;
    contents.bytes.reserve(qsizetype(info.st_size));
    std::array<char, 64 * 1024> block{};
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.outcome = Outcome::Unreadable;
            break;
        }
        if (got == 0) {
            break;
        }
        contents.bytes.append(block.data(), qsizetype(got));
        if (contents.bytes.size() > maximumSize) {
            contents.outcome = Outcome::Unreadable;
            break;
        }
    }
    ::close(fd);
    if (contents.outcome != Outcome::Read) {
        contents.bytes.clear();
    }
    return contents;
}

void removeUnfinishedSaves(const QString &path)
{
    const QFileInfo file(path);
    const QString target = file.fileName();
    const auto entries = file.dir().entryInfoList({target + QStringLiteral(".*")},
                                                  QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (isUnfinishedSaveName(entry.fileName(), target)) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

} // namespace kestrik
