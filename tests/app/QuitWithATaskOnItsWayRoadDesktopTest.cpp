// The desktop road of a task already on its way when the app is told to quit: a task with a
// screenshot or a pasted picture sent, left on show ("Creating …") or sent to the background,
// then the tray menu's Quit or a logout's signal. The app waits for it, within the quit's
// deadline, and says what became of it: created once the service's wait is over; not created
// when that wait outlasts the quit (and never sent again); created with its picture perhaps
// missing when the upload outlasts it. A picture that did not reach its task is kept among the
// user's pictures and named.

#include "app/ScreenshotQuitRoad.h"

#include <QDBusConnection>
#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>

namespace kestrik::test {

namespace {

struct TaskOnItsWay
{
    enum class Service
    {
        rateLimitsBriefly,     // 429 with "Retry-After: 2": sent again during the quit, and created
        rateLimitsPastTheQuit, // 429 with "Retry-After: 60"
        uploadOutlastsTheQuit, // created; the screenshot's upload is held past the deadline
    };

    const char *name;
    QuitRoad quit;
    Service service;
    bool inTheBackground;
    // The picture comes from the screenshot shortcut, else from the clipboard.
    bool screenshot = true;
};

void PrintTo(const TaskOnItsWay &road, std::ostream *out)
{
    *out << road.name;
}

} // namespace

class QuitWithATaskOnItsWay : public ScreenshotQuitRoad<ScreenshotWhileSubmittingRoad>,
                              public ::testing::WithParamInterface<TaskOnItsWay>
{
};

TEST_P(QuitWithATaskOnItsWay, TheAppWaitsForItAndSaysWhatBecameOfIt)
{
    using Clock = std::chrono::steady_clock;
    using Service = TaskOnItsWay::Service;
    const Service service = GetParam().service;
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    if (service == Service::uploadOutlastsTheQuit) {
        m_uploads.close();
        fake().onHandler("POST", "task/86e20001/attachment", [this](const RecordedRequest &) {
            m_uploads.pass();
            return FakeReply::json(R"({"id":"a1","title":"upload"})");
        });
    } else {
        m_service->rateLimitFirstCreation(service == Service::rateLimitsBriefly ? 2 : 60);
    }

    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "the popover did not open";
    if (GetParam().screenshot) {
        ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("screenshot-taken")));
        ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    } else {
        QImage copied(120, 90, QImage::Format_RGB32);
        copied.fill(pictureColor);
        offerImageOnClipboard(copied);
        ASSERT_NO_FATAL_FAILURE(clickTheNameField());
        key(QStringLiteral("ctrl+v"));
    }
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the picture";
    type(taskName);
    key(QStringLiteral("ctrl+Return"));
    if (service == Service::uploadOutlastsTheQuit) {
        ASSERT_TRUE(waitForRequests("POST", "task/86e20001/attachment", 1)) << "the picture's upload did not begin";
    } else {
        ASSERT_TRUE(spinUntil([&] { return m_service->rateLimitedAt().has_value(); }, stepLimit))
            << "the service did not turn the creation away";
    }
    if (GetParam().inTheBackground) {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Create New Task"), QStringLiteral("push button")));
    }
    shot(QStringLiteral("on-its-way"));

    const Clock::time_point quitAsked = Clock::now();
    ASSERT_NO_FATAL_FAILURE(askToQuit(GetParam().quit));
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit)) << "the app did not quit";
    const double quitSeconds = std::chrono::duration<double>(Clock::now() - quitAsked).count();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());

    QString title = taskName;
    QString said;
    std::size_t creations = 1;
    switch (service) {
    case Service::rateLimitsBriefly:
        creations = 2;
        said = QStringLiteral("Task created");
        EXPECT_TRUE(QDir(picturesFolder()).isEmpty()) << "a picture kept that went with its task";
        expectThePictureSentOnceWith(taskName);
        break;
    case Service::rateLimitsPastTheQuit:
        title = QStringLiteral("Couldn't create task");
        said = taskName + QStringLiteral(": Kestrik rate limit reached. KestrikBar quit before it could send it again.")
               + keptPictureLines(QStringLiteral("\nNot uploaded: "));
        break;
    case Service::uploadOutlastsTheQuit:
        said = QStringLiteral("Task created, but KestrikBar quit before its attachments were uploaded: some may be "
                              "missing.")
               + keptPictureLines(QStringLiteral("\nMay be missing: "));
        break;
    }
    if (service != Service::rateLimitsBriefly) {
        // The quit's deadline: 15 s to answer, 2 s to tell.
        EXPECT_GE(quitSeconds, 15.0);
        EXPECT_LE(quitSeconds, 25.0);
    }
    EXPECT_EQ(m_service->createdNames().size(), creations) << "a task said not to be created was sent again";
    expectTold(log, &notifications, title, said);
}

INSTANTIATE_TEST_SUITE_P(
    QuitRoad, QuitWithATaskOnItsWay,
    ::testing::Values(
        TaskOnItsWay{"TheTrayMenusQuitWithABriefRateLimitInTheBackground", {"tray menu", 0},
                     TaskOnItsWay::Service::rateLimitsBriefly, true},
        TaskOnItsWay{"TheTrayMenusQuitWithTheRateLimitOutlastingItInTheBackground", {"tray menu", 0},
                     TaskOnItsWay::Service::rateLimitsPastTheQuit, true},
        TaskOnItsWay{"SigtermWithTheRateLimitOutlastingItOnShow", {"SIGTERM", SIGTERM},
                     TaskOnItsWay::Service::rateLimitsPastTheQuit, false},
        TaskOnItsWay{"TheTrayMenusQuitWithTheUploadOutlastingItOnShow", {"tray menu", 0},
                     TaskOnItsWay::Service::uploadOutlastsTheQuit, false},
        TaskOnItsWay{"SigtermWithAPastedPicturesUploadOutlastingItInTheBackground", {"SIGTERM", SIGTERM},
                     TaskOnItsWay::Service::uploadOutlastsTheQuit, true, false}),
    [](const ::testing::TestParamInfo<TaskOnItsWay> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
