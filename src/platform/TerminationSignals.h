#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrik::platform {

// Turns the signals that ask the program to end (SIGTERM at logout or from `kill`, SIGINT
// from a terminal, SIGHUP when the session goes away) into `received()` on the main
// thread's event loop, so the program can quit as it does when the user asks. One that is
// ignored when the program starts (under nohup, or as a shell's background job) stays
// ignored, as the one who started the program asked.
//
// The handler only writes the signal's number to a socket the event loop watches: nothing
// else is safe inside a handler. The handlers stay for the rest of the process, also after
// this object is gone: a signal that comes once the event loop has ended is taken and
// dropped, and never cuts the quit under way short. One per process; main thread only.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Each signal's number is also sent to `socket` from inside the handler, at once: what
    // must happen even while the main thread is stuck and its event loop never runs (a quit's
    // deadline) waits on it. The socket must stay open for the rest of the process; nothing is
    // sent once this object is gone. -1 sends nowhere.
    void alsoSendTo(int socket);

Q_SIGNALS:
    // Once for each signal the event loop reads.
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kestrik::platform
