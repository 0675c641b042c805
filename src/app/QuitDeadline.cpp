#include "app/QuitDeadline.h"

#include "support/SessionLog.h"

#include <QCoreApplication>
#include <QEvent>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrik {

namespace {

// What the log says at the deadline when nothing was told since the quit began. True whatever
// was at stake, which the deadline cannot know: it promises the next start's saving of no
// movie but a whole one.
constexpr char unfinishedQuitLine[] = "KestrikBar: KestrikBar ended before it finished quitting. A screen recording it "
                                      "still held will be saved when KestrikBar starts again only if it was left whole.\n";

// Writes `line` to the session's log, unless the log takes nothing for a while (a reader that
// stopped reading it): the end does not wait on it.
void tell(const char *line)
{
    pollfd log{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&log, 1, 1000) == 1 && (log.revents & POLLOUT) != 0) {
        (void)!::write(STDERR_FILENO, line, std::strlen(line));
    }
}

// What the arming socket carries: the count starts, or the thread ends unarmed. A signal's
// number starts it too.
constexpr char armNow = 'q';
constexpr char standDown = '\0';

} // namespace

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
    , m_end([] {
        // The quit that was asked for, ended: the status of any quit.
        ::_exit(0);
    })
{
}

void QuitDeadline::letGoAtEnd(std::vector<int> lockedFiles)
{
    m_lockedFiles = std::move(lockedFiles);
}

void QuitDeadline::endWith(std::function<void()> end)
{
    m_end = std::move(end);
}

QuitDeadline::~QuitDeadline()
{
    // The thread ends as it reads this, unless it was armed already; then it reads nothing
    // more, and the count goes on. The sending end stays open: a signal handler may still
    // send to it.
    if (m_arming[1] >= 0) {
        [[maybe_unused]] const ssize_t sent = ::send(m_arming[1], &standDown, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

void QuitDeadline::arm()
{
    if (m_armed) {
        return;
    }
    m_armed = true;
    // What was told before the quit began, not what the quit tells before the thread wakes.
    *m_linesAtArm = sessionLogLinesWritten();
    startThread();
    if (m_arming[1] >= 0) {
        [[maybe_unused]] const ssize_t sent = ::send(m_arming[1], &armNow, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

int QuitDeadline::armingSocket()
{
    startThread();
    return m_arming[1];
}

void QuitDeadline::startThread()
{
    if (m_started) {
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_arming) != 0) {
        m_arming[0] = m_arming[1] = -1;
        // Without a socket, only arm() starts the thread, which then counts at once.
        if (!m_armed) {
            return;
        }
    }
    m_started = true;
    // A thread of its own, which touches nothing of the process's state: whatever the other
    // threads hold (a lock, the display's connection, a file on a stalled disk) cannot keep
    // it from ending the process. The session's log is stderr, which keeps no buffer to
    // flush; flushing would wait on the lock of a thread stuck writing to it. What it lets go
    // of is made ready here: at the end it takes no lock and makes nothing.
    std::thread([limit = m_limit, listen = m_arming[0], linesAtArm = m_linesAtArm, lockedFiles = m_lockedFiles,
                 finish = m_end] {
        char asked = armNow;
        if (listen >= 0) {
            ssize_t got = 0;
            while ((got = ::recv(listen, &asked, 1, 0)) < 0 && errno == EINTR) {
            }
            // Read once: what is sent from now on is dropped.
            ::close(listen);
            if (got != 1 || asked == standDown) {
                return;
            }
        }
        // A signal wakes it as it comes: what was told until now was told before the quit.
        const std::uint64_t linesAtQuit = asked == armNow ? linesAtArm->load() : sessionLogLinesWritten();
        timespec end{};
        ::clock_gettime(CLOCK_MONOTONIC, &end);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
        end.tv_sec += static_cast<time_t>(seconds.count());
        end.tv_nsec += static_cast<long>(std::chrono::nanoseconds(limit - seconds).count());
        if (end.tv_nsec >= 1'000'000'000L) {
            end.tv_sec += 1;
            end.tv_nsec -= 1'000'000'000L;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
        }
        // Nothing was told since the quit began (the hold's timers never ran: the main thread
        // is stuck, on a display that stopped answering, say): the log still says the quit
        // was cut short.
        if (sessionLogLinesWritten() == linesAtQuit) {
            tell(unfinishedQuitLine);
        }
        // Let go of, not closed: the file's lock goes at once, and nothing is asked of the
        // disk it lies on.
        for (const int fd : lockedFiles) {
            ::flock(fd, LOCK_UN);
        }
        finish();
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
