#include "app/QuitHold.h"

#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <cstdio>

namespace kestrik {

QuitHold::QuitHold(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.coordinator);
    if (!m_dependencies.quit) {
        m_dependencies.quit = [] { QCoreApplication::quit(); };
    }
    if (!m_dependencies.log) {
        m_dependencies.log = [](const QString &line) {
            std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
        };
    }
}

QString QuitHold::savedTitle()
{
    return QStringLiteral("Screen recording saved");
}

QString QuitHold::savedBody(const QString &path)
{
    return QStringLiteral("It was saved as %1 when KestrikBar quit.").arg(path);
}

QString QuitHold::notSavedTitle()
{
    return QStringLiteral("Screen recording not saved");
}

bool QuitHold::eventFilter(QObject *watched, QEvent *event)
{
    // The application's Quit event closes every window (the review's close would discard its
    // movie) and ends the event loop: taken here first.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        return holdQuit();
    }
    return QObject::eventFilter(watched, event);
}

bool QuitHold::holdQuit()
{
    if (m_released) {
        return false;
    }
    if (m_holding) {
        return true;
    }
    if (!m_dependencies.coordinator->hasMovieAtStake()) {
        return false;
    }
    m_holding = true;
    keepThenQuit();
    return true;
}

QCoro::Task<void> QuitHold::keepThenQuit()
{
    const QPointer<QuitHold> self(this);
    QCoro::Task<ScreenRecordingCoordinator::QuitOutcome> keeping =
        m_dependencies.coordinator->keepForQuit(std::chrono::duration_cast<std::chrono::milliseconds>(keepLimit));
    const ScreenRecordingCoordinator::QuitOutcome outcome = co_await keeping;
    if (!self) {
        co_return;
    }
    if (outcome.failure) {
        tellThenRelease(notSavedTitle(), *outcome.failure);
    } else if (outcome.savedAs) {
        tellThenRelease(savedTitle(), savedBody(*outcome.savedAs));
    } else {
        release();
    }
}

void QuitHold::tellThenRelease(const QString &title, const QString &body)
{
    m_dependencies.log(QStringLiteral("KestrikBar: ") + title + QStringLiteral(". ") + body);
    if (!m_dependencies.notifications) {
        release();
        return;
    }
    // A service that is stopped or busy may never answer; what it was handed it shows later.
    QTimer::singleShot(noticeWait, this, &QuitHold::release);
    platform::NotificationRequest request;
    request.identifier = QStringLiteral("recording-kept-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.title = title;
    request.body = body;
    request.playsSound = false;
    post(std::move(request));
}

QCoro::Task<void> QuitHold::post(platform::NotificationRequest request)
{
    const QPointer<QuitHold> self(this);
    const std::shared_ptr<platform::NotificationCenter> center = m_dependencies.notifications;
    QCoro::Task<bool> adding = center->add(std::move(request));
    co_await adding;
    if (self) {
        release();
    }
}

void QuitHold::release()
{
    if (m_released) {
        return;
    }
    m_released = true;
    m_dependencies.quit();
}

} // namespace kestrik
