#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kestrik::platform {

// Room on the disk held for a file while it is written: the space a little ahead of what has
// been written is allocated to the file beyond its end (its size stays what was written), so
// that what must still be written once the disk is full (a movie's index) finds its room
// already taken, whatever else fills the disk meanwhile. On a file system that cannot allocate
// ahead nothing is held, and the file is written as it would be without. One thread at a time.
class DiskSpaceReserve
{
public:
    // How far past the asked end room is held when the disk allows, so that the allocation is
    // asked for now and then rather than for every write.
    static constexpr std::int64_t holdAhead = 4 * 1024 * 1024;

    // Holds room for the existing file at `path`; none when it cannot be opened.
    explicit DiskSpaceReserve(const QByteArray &path);
    ~DiskSpaceReserve();
    DiskSpaceReserve(const DiskSpaceReserve &) = delete;
    DiskSpaceReserve &operator=(const DiskSpaceReserve &) = delete;

    // Makes sure room is held up to `end` bytes from the file's start. False when the disk, the
    // user's quota or the file's size limit leaves no room up to there; failure() says which.
    bool holdUpTo(std::int64_t end);
    // The system's text for the last refusal of holdUpTo.
    [[nodiscard]] const QString &failure() const { return m_failure; }
    // Gives back the room held past the file's end; nothing is held afterwards.
    void release();

private:
    int m_fd = -1;
    std::int64_t m_heldEnd = 0;
    QString m_failure;
};

} // namespace kestrik::platform
