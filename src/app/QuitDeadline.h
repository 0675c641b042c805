#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrik {

// The end of the process once a quit has taken as long as it may. A quit is held for the
// recordings at stake no longer than the hold's own deadline, but a thread may still be
// under way after it (a saving stuck on a disk that stopped answering, a call into a display
// that stopped), and the application's teardown waits for such threads without a limit.
// Armed by the application's first Quit event, or by a signal that asks the process to end
// (which the event loop of a main thread stuck on a display that stopped never sees), this
// ends the process `limit` later, wherever it stands: what a saving had not finished stays in
// the private folder for the next start, as the hold has said by then. It never holds or
// changes a quit.
//
// Even the end of the process does not end a thread that waits inside a request a disk's
// server has already taken (a card reader that died half-way through a write, a network
// mount that dropped): until the disk answers, the process's files stay open, and its
// instance locks with them. So the deadline lets go of those locks just before the end: a new
// start runs by then, whatever a thread of this one is stuck in. (By then the teardown has
// closed the display's connection, the tray icon and the global keys with it, before it
// waits for the threads.) When nothing was told since the quit began (the main thread is
// stuck: the hold's timers never ran), the deadline says in the log that the quit was cut
// short.
//
// Install it on the application after every filter that may hold a quit, so that it sees
// the first one. Main thread only.
class QuitDeadline : public QObject
{
    Q_OBJECT

public:
    explicit QuitDeadline(std::chrono::milliseconds limit, QObject *parent = nullptr);
    // Unarmed, its thread ends with it; armed, the count goes on.
    ~QuitDeadline() override;

    // The descriptors of the instance locks (flock), let go of just before the end. Set
    // before arm() and armingSocket().
    void letGoAtEnd(std::vector<int> lockedFiles);

    // Tests: what ends the process once the deadline has told and let go of what it had to,
    // in place of _exit(0). Runs on the deadline's thread. Set before arm() and
    // armingSocket().
    void endWith(std::function<void()> end);

    // Starts the count, once; another call changes nothing.
    void arm();

    // A socket that starts the count as anything is sent to it, from any thread, also from
    // inside a signal handler (send() with MSG_DONTWAIT | MSG_NOSIGNAL), while the main thread
    // is stuck. Open for the rest of the process. -1 when the system gave none: only arm()
    // starts the count then.
    [[nodiscard]] int armingSocket();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Starts the deadline's thread, once: it waits on the arming socket, or counts at once
    // when there is none.
    void startThread();

    std::chrono::milliseconds m_limit;
    std::vector<int> m_lockedFiles;
    std::function<void()> m_end;
    // The thread listens on the first, the second is sent to.
    int m_arming[2] = {-1, -1};
    // The session log's count of lines when arm() was called.
    std::shared_ptr<std::atomic<std::uint64_t>> m_linesAtArm = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool m_started = false;
    bool m_armed = false;
};

} // namespace kestrik
