#include "platform/recording/DiskSpaceReserve.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::platform {

namespace {

// The process's limit on the size of a file it writes, if any: room past it can never be used,
// and asking for it would raise SIGXFSZ.
std::int64_t fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return std::int64_t(limit.rlim_cur);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace

DiskSpaceReserve::DiskSpaceReserve(const QByteArray &path)
    : m_fd(::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW))
{
}

DiskSpaceReserve::~DiskSpaceReserve()
{
    release();
}

bool DiskSpaceReserve::holdUpTo(std::int64_t end)
{
    if (m_fd < 0 || end <= m_heldEnd) {
        return true;
    }
    const std::int64_t limit = fileSizeLimit();
    if (end > limit) {
        m_failure = systemText(EFBIG);
        return false;
    }
    // A little further when the disk allows; exactly up to `end` when that is all it has.
    for (const std::int64_t target : {std::min(end + holdAhead, limit), end}) {
        int result = 0;
        do {
            result = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_heldEnd, target - m_heldEnd);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            m_heldEnd = target;
            return true;
        }
        const int error = errno;
        if (error != ENOSPC && error != EDQUOT && error != EFBIG) {
            // A file system that cannot allocate ahead: the file is written as without.
            ::close(m_fd);
            m_fd = -1;
            return true;
        }
        m_failure = systemText(error);
    }
    return false;
}

void DiskSpaceReserve::release()
{
    if (m_fd < 0) {
        return;
    }
    // Cutting a file to its own size frees what was allocated past its end. Some file systems
    // leave part of a refused allocation in place: that goes too.
    struct stat status {};
    if (::fstat(m_fd, &status) == 0) {
        [[maybe_unused]] const int ignored = ::ftruncate(m_fd, status.st_size);
    }
    ::close(m_fd);
    m_fd = -1;
    m_heldEnd = 0;
}

} // namespace kestrik::platform
