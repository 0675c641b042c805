#pragma once

// A screenshot road told to quit while its task is on the way: the session's log is read back,
// the picture's upload can be held past the quit, and what the quit said is checked.

#include "app/ScreenshotRoad.h"
#include "testsupport/FakeNotificationServer.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestrik::test {

template<class Road>
class ScreenshotQuitRoad : public Road
{
protected:
    void beforeLaunch() override
    {
        Road::beforeLaunch();
        // The session's log is read back.
        this->m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    }

    void TearDown() override
    {
        m_uploads.open();
        Road::TearDown();
    }

    // The picture the quit kept (the screenshot, or one pasted in its colours), the one picture
    // among the user's, and the lines that say so: `lead`, its name, and where it went. Empty
    // when it is not there as it was taken.
    QString keptPictureLines(const QString &lead)
    {
        const QDir pictures(this->picturesFolder());
        const QStringList kept = pictures.entryList(QDir::Files);
        EXPECT_EQ(kept.size(), 1) << "the picture was not kept";
        if (kept.size() != 1) {
            return {};
        }
        const QString path = pictures.filePath(kept.front());
        const QImage picture(path, "PNG");
        EXPECT_EQ(picture.size(), QSize(120, 90));
        EXPECT_EQ(picture.pixelColor(60, 45), Road::pictureColor);
        return lead + kept.front() + QStringLiteral(".\n") + kept.front() + QStringLiteral(" was saved as ") + path
               + QLatin1Char('.');
    }

    // What the quit said of the task: `title` and `said` in the session's log `log`, and once in
    // a notification (when the session has a notification service) that offers nothing.
    static void expectTold(const QString &log, const FakeNotificationServer *notifications, const QString &title,
                           const QString &said)
    {
        EXPECT_TRUE(log.contains(QStringLiteral("KestrikBar: ") + title + QStringLiteral(" — ")
                                 + QString(said).replace(QLatin1Char('\n'), QStringLiteral(" — "))))
            << "the session's log does not say it: " << log.toStdString();
        if (notifications == nullptr) {
            return;
        }
        ASSERT_EQ(notifications->notifications.size(), 1U) << "not told once";
        const FakeNotificationServer::Notification &shown = notifications->notifications.front();
        EXPECT_EQ(shown.summary, title);
        EXPECT_EQ(shown.body, said);
        EXPECT_TRUE(shown.actionKeys().isEmpty()) << "it offers what the app, quitting, can no longer do";
    }

    ReplyGate m_uploads;
};

} // namespace kestrik::test
