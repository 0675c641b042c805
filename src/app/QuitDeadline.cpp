#include "app/QuitDeadline.h"

#include <QCoreApplication>
#include <QEvent>

#include <cerrno>
#include <ctime>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

namespace kestrik {

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
{
}

void QuitDeadline::letGoAtEnd(std::vector<int> lockedFiles)
{
    m_lockedFiles = std::move(lockedFiles);
}

void QuitDeadline::arm()
{
    if (m_armed) {
        return;
    }
    m_armed = true;
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_limit);
    end.tv_sec += static_cast<time_t>(seconds.count());
    end.tv_nsec += static_cast<long>(std::chrono::nanoseconds(m_limit - seconds).count());
    if (end.tv_nsec >= 1'000'000'000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1'000'000'000L;
    }
    // A thread of its own, which touches nothing of the process's state: whatever the other
    // threads hold (a lock, the display's connection, a file on a stalled disk) cannot keep
    // it from ending the process. The session's log is stderr, which keeps no buffer to
    // flush; flushing would wait on the lock of a thread stuck writing to it. What it lets go
    // of is made ready here: at the end it takes no lock and makes nothing.
    std::thread([end, lockedFiles = m_lockedFiles] {
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
        }
        // Let go of, not closed: the file's lock goes at once, and nothing is asked of the
        // disk it lies on.
        for (const int fd : lockedFiles) {
            ::flock(fd, LOCK_UN);
        }
        // The quit that was asked for, ended: the status of any quit.
        ::_exit(0);
    }).detach();
}

bool QuitDeadline::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        arm();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrik
