// Saves one movie among the user's videos in a process of its own, as the app does at a quit
// or a start, so that a test can end that process at any moment of the saving:
//
//   movie_save_probe <movie>
//
// The videos folder comes from XDG_VIDEOS_DIR. Prints "saved: <path>", or "not saved:
// <reason>".

#include "features/capture/attachments/screenrecording/SavedRecording.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: movie_save_probe <movie>\n", stderr);
        return 2;
    }
    const std::atomic<bool> stop{false};
    const kestrik::SavedRecording::Outcome outcome =
        kestrik::SavedRecording::save(QString::fromLocal8Bit(argv[1]), QDateTime::currentDateTime(), stop);
    const QString line = outcome.failure ? QStringLiteral("not saved: ") + *outcome.failure
                                         : QStringLiteral("saved: ") + outcome.path;
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return outcome.failure ? 1 : 0;
}
