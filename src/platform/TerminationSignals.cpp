#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <span>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrik::platform {

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

// The socket pair the handler writes to (1) and the event loop reads from (0); open for the
// rest of the process once made, so the handler never writes to a number reused by a later
// file.
int signalSockets[2] = {-1, -1};

// Where the handler also sends each signal, or -1.
std::atomic<int> alsoToldSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

extern "C" void noteSignal(int signalNumber)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the socket is full, enough is noted already.
    [[maybe_unused]] const ssize_t written = ::send(signalSockets[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (const int also = alsoToldSocket.load(); also >= 0) {
        [[maybe_unused]] const ssize_t alsoWritten = ::send(also, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (signalSockets[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        // Without the socket the signals keep ending the program at once, as they always did.
        return;
    }
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = noteSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        // One ignored when the program started stays so: nohup ignores the SIGHUP of a
        // terminal that closes, and a shell's background job the SIGINT of its Ctrl+C.
        struct sigaction before = {};
        if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    alsoToldSocket = -1;
}

void TerminationSignals::alsoSendTo(int socket)
{
    alsoToldSocket = socket;
}

void TerminationSignals::readSignals()
{
    std::array<unsigned char, 16> noted{};
    for (;;) {
        const ssize_t count = ::read(signalSockets[0], noted.data(), noted.size());
        if (count <= 0) {
            // Drained (EAGAIN), or interrupted by another signal: the notifier comes again.
            return;
        }
        for (const unsigned char signalNumber : std::span(noted.data(), static_cast<std::size_t>(count))) {
            Q_EMIT received(signalNumber);
        }
    }
}

} // namespace kestrik::platform
