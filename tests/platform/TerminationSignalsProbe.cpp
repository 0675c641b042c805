// The program's watch on its ending signals in a process of its own, started as the test
// chooses (with a signal ignored, as nohup or a shell's background job starts a program):
// prints "ready" once the signals are watched, then "received <number>" for each that reaches
// the event loop, and ends at the first SIGTERM.

#include "platform/TerminationSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    kestrik::platform::TerminationSignals watcher;
    QObject::connect(&watcher, &kestrik::platform::TerminationSignals::received, [](int signalNumber) {
        std::printf("received %d\n", signalNumber);
        std::fflush(stdout);
        if (signalNumber == SIGTERM) {
            QCoreApplication::quit();
        }
    });
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
