#pragma once

#include "platform/NotificationCenter.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kestrik {

class ScreenRecordingCoordinator;

// Holds the application's quit while a screen recording would be lost by it: every quit
// (the tray menu's Quit, the signal of a logout or `kill`, the session manager's) comes as
// the application's Quit event, which this filter of the application takes. The recording
// is ended as Stop does, or the movie waiting in its review is taken, and saved among the
// user's videos; the user is told where (or why not) on stderr, which the session's log
// keeps, and by a desktop notification when the desktop has a notification service. Then
// the quit goes on. Nothing is held when no movie is at stake.
//
// Bounded: the finish and the saving get keepLimit, the notification waits at most
// noticeWait for the service to take it. Another quit meanwhile changes nothing. Main
// thread only; install it on the application with installEventFilter().
class QuitHold : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // Required; must outlive the hold.
        ScreenRecordingCoordinator *coordinator = nullptr;
        // Where the notification goes; none without one.
        std::shared_ptr<platform::NotificationCenter> notifications;
        // The quit, let through; QCoreApplication::quit() when empty.
        std::function<void()> quit;
        // One line for the session's log; stderr when empty.
        std::function<void(const QString &)> log;
    };

    static constexpr std::chrono::seconds keepLimit{15};
    static constexpr std::chrono::seconds noticeWait{2};

    explicit QuitHold(Dependencies dependencies, QObject *parent = nullptr);

    // A quit is asked for: true when it is held (it goes on by itself once the movie is
    // kept), false when it may go on now.
    bool holdQuit();

    // What the user is told, for a movie saved at `path`, and for a failure.
    static QString savedTitle();
    static QString savedBody(const QString &path);
    static QString notSavedTitle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> keepThenQuit();
    void tellThenRelease(const QString &title, const QString &body);
    QCoro::Task<void> post(platform::NotificationRequest request);
    void release();

    Dependencies m_dependencies;
    bool m_holding = false;
    bool m_released = false;
};

} // namespace kestrik
