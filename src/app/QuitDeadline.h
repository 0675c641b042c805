#pragma once

#include <QObject>

#include <chrono>

namespace kestrik {

// The end of the process once a quit has taken as long as it may. A quit is held for the
// recordings at stake no longer than the hold's own deadline, but a thread may still be
// under way after it (a saving stuck on a disk that stopped answering, a call into a display
// that stopped), and the application's teardown waits for such threads without a limit.
// Armed by the application's first Quit event, this ends the process `limit` later, wherever
// it stands: what a saving had not finished stays in the private folder for the next start,
// as the hold has said by then. It never holds or changes a quit.
//
// Install it on the application after every filter that may hold a quit, so that it sees
// the first one. Main thread only.
class QuitDeadline : public QObject
{
    Q_OBJECT

public:
    explicit QuitDeadline(std::chrono::milliseconds limit, QObject *parent = nullptr);

    // Starts the count, once; another call changes nothing.
    void arm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::chrono::milliseconds m_limit;
    bool m_armed = false;
};

} // namespace kestrik
