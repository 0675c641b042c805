#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

namespace kestrik {

// The end of the process once a quit has taken as long as it may. A quit is held for the
// recordings at stake no longer than the hold's own deadline, but a thread may still be
// under way after it (a saving stuck on a disk that stopped answering, a call into a display
// that stopped), and the application's teardown waits for such threads without a limit.
// Armed by the application's first Quit event, this ends the process `limit` later, wherever
// it stands: what a saving had not finished stays in the private folder for the next start,
// as the hold has said by then. It never holds or changes a quit.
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

    // The descriptors of the instance locks (flock), let go of just before the end. Set
    // before arm().
    void letGoAtEnd(std::vector<int> lockedFiles);

    // Tests: what ends the process once the deadline has told and let go of what it had to,
    // in place of _exit(0). Runs on the deadline's thread.
    void endWith(std::function<void()> end);

    // Starts the count, once; another call changes nothing.
    void arm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::chrono::milliseconds m_limit;
    std::vector<int> m_lockedFiles;
    std::function<void()> m_end;
    bool m_armed = false;
};

} // namespace kestrik
