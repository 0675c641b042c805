// The desktop roads of the next task: keys typed while a task is on its way, after it failed,
// or once the banner of a background task is pressed, begin the next task.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace kestrik::test {

// How the popover comes back to the task the user left it on: it stays open, or it is
// closed with Escape and opened again.
enum class Reopen { stays, composeShortcut, trayIcon, trayMenuNewTask };

// The next task typed while the last one is still on its way or has failed, after a
// signed-in launch. A file sent with a task waits at the upload gate before it is answered.
class NextTaskRoad : public RoadOfOneTaskSignedIn
{
protected:
    void SetUp() override
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x30, 0x60, 0x90));
        m_file = m_home.filePath(QStringLiteral("Meter reading.png"));
        ASSERT_TRUE(picture.save(m_file, "PNG"));
        RoadOfOneTaskSignedIn::SetUp();
    }

    void TearDown() override
    {
        // A held reply would keep the fake from stopping.
        m_uploadGate.open();
        RoadOfOneTaskSignedIn::TearDown();
    }

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onAnything([this](const RecordedRequest &request) {
            if (request.method == "POST" && isUpload(request)) {
                m_uploadGate.pass();
                return FakeReply::json(R"({"id":"att-1","title":"reading.png"})");
            }
            return FakeReply::json(R"({"err":"Route not found","ECODE":"APP_404"})", 404);
        });
    }

    static bool isUpload(const RecordedRequest &request)
    {
        return QString::fromStdString(request.path).endsWith(QStringLiteral("/attachment"));
    }

    [[nodiscard]] std::size_t uploadsReceived() const
    {
        const std::vector<RecordedRequest> requests = m_service->fake().requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isUpload));
    }

    [[nodiscard]] std::size_t creations() const { return m_service->createdNames().size(); }

    // The names of the tasks created, in order, as one readable line.
    [[nodiscard]] std::string createdNames() const { return names(m_service->createdNames()); }
    [[nodiscard]] static std::string names(const QStringList &list)
    {
        return list.join(QStringLiteral(" | ")).toStdString();
    }

    // Opens the popover holding the keyboard once the launch has signed in; gives the
    // composer's geometry.
    QRect openComposer()
    {
        if (openPopoverWhenSignedIn().isNull() || !spinUntil(popoverHasKeyboard, stepLimit)) {
            return {};
        }
        return settledPopoverGeometry().value_or(QRect());
    }

    // Types `text` at a person's pace, 120 ms a key.
    static void typeAtAPersonsPace(const QString &text)
    {
        DesktopDriver::run(QStringLiteral("xdotool"),
                           {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), text});
        settle();
    }

    // Closes the popover with Escape and opens it again `how`, holding the keyboard; nothing
    // when it stays open.
    void closeAndReopen(Reopen how)
    {
        if (how == Reopen::stays) {
            return;
        }
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";
        switch (how) {
        case Reopen::stays: break;
        case Reopen::composeShortcut: key(QStringLiteral("alt+shift+space")); break;
        case Reopen::trayIcon: click(m_icon->center()); break;
        case Reopen::trayMenuNewTask: chooseInTrayMenu(QStringLiteral("New Task")); break;
        }
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    }

    QString m_file;
    ReplyGate m_uploadGate;
};

struct OnItsWay
{
    const char *name;
    // The task waits for its file's upload; else for its creation's answer.
    bool withFile;
    // The keys follow Ctrl+Return in one go, before the app has drawn anything.
    bool atOnce;
    Reopen reopen;
    const char *task;
    const char *words;
};

void PrintTo(const OnItsWay &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskWhileOnItsWay : public NextTaskRoad, public ::testing::WithParamInterface<OnItsWay>
{
};

// Keys typed while a task is still on its way are the next task's: right after Ctrl+Return,
// at once or at a person's pace while "Creating …" shows, and after the popover is opened
// again on a task whose file is still uploading, by the compose shortcut, the tray icon or
// the tray menu's "New Task". No key presses "Create New Task" or opens the list picker:
// the first sends the task on in the background, whose result is then notified as any
// background task's, and the whole typed name reaches the service.
TEST_P(NextTaskWhileOnItsWay, TheTypedKeysBeginTheNextTask)
{
    const OnItsWay &road = GetParam();
    const QString task = QString::fromUtf8(road.task);
    const QString words = QString::fromUtf8(road.words);
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";

    if (road.withFile) {
        offerFileOnClipboard(m_file);
        key(QStringLiteral("ctrl+v"));
        ASSERT_TRUE(
            spinUntil([&] { return popoverGeometry() && popoverGeometry()->height() > composer.height(); }, stepLimit))
            << "the file did not join the task";
        m_uploadGate.close();
    } else {
        m_service->createGate().close();
    }
    type(task);
    if (road.atOnce) {
        DesktopDriver::run(QStringLiteral("xdotool"),
                           {QStringLiteral("key"), QStringLiteral("ctrl+Return"), QStringLiteral("type"),
                            QStringLiteral("--delay"), QStringLiteral("20"), words});
        settle();
    } else {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(1));
        if (road.withFile) {
            ASSERT_TRUE(spinUntil([&] { return uploadsReceived() == 1; }, stepLimit)) << "no upload";
        }
        settle();
        shot(QStringLiteral("on-its-way"));
        ASSERT_NO_FATAL_FAILURE(closeAndReopen(road.reopen));
        typeAtAPersonsPace(words);
    }
    shot(QStringLiteral("typed"));
    // The composer alone: no key opened the list picker, which the popover grows for.
    EXPECT_EQ(settledPopoverGeometry(), composer) << "the popover is not the composer's size";
    EXPECT_EQ(creations(), 1U);

    // The task goes on in the background, and its result comes as a notification.
    m_service->createGate().open();
    m_uploadGate.open();
    EXPECT_TRUE(spinUntil(
        [&] {
            return std::any_of(notifications.notifications.begin(), notifications.notifications.end(),
                               [&](const FakeNotificationServer::Notification &shown) {
                                   return shown.summary == task && shown.body == QLatin1String("Task created");
                               });
        },
        stepLimit))
        << "the task sent on was not notified";

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), names({task, words}));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("next-created"));
    EXPECT_EQ(uploadsReceived(), road.withFile ? 1U : 0U);
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NextTaskWhileOnItsWay,
    ::testing::Values(
        OnItsWay{"TypingOnAtOnceAfterCtrlReturn", false, true, Reopen::stays, "Read the meters", "Next task"},
        OnItsWay{"TypingOntoCreating", false, false, Reopen::stays, "Order the fuses", "book the electrician"},
        OnItsWay{"TheComposeShortcutDuringAnUpload", true, false, Reopen::composeShortcut, "Site visit one",
                 "call the roofer"},
        OnItsWay{"TheTrayIconDuringAnUpload", true, false, Reopen::trayIcon, "Site visit two", "fix the gate"},
        OnItsWay{"NewTaskDuringAnUpload", true, false, Reopen::trayMenuNewTask, "Site visit three",
                 "sweep the yard"}),
    [](const ::testing::TestParamInfo<OnItsWay> &info) { return std::string(info.param.name); });

struct AfterAFailure
{
    const char *name;
    Reopen reopen;
};

void PrintTo(const AfterAFailure &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskAfterAFailure : public NextTaskRoad, public ::testing::WithParamInterface<AfterAFailure>
{
};

// Keys typed on "Couldn't create task" are the next task's: on the failure as it shows, and
// after the popover is opened again on it by the compose shortcut, the tray icon or the tray
// menu's "New Task". No key presses "Retry" or opens the list picker: the first leaves the
// failure with its Retry to the banner and begins the next task, whose whole name reaches
// the service, and the banner's Retry then sends the failed task again.
TEST_P(NextTaskAfterAFailure, TheTypedKeysBeginTheNextTaskAndTheBannerKeepsTheRetry)
{
    const QString task = QStringLiteral("Check the boiler");
    const QString words = QStringLiteral("next task");
    ASSERT_FALSE(openComposer().isNull()) << "no signed-in popover with the keyboard";

    m_service->refuseOnce(task);
    type(task);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark); }, stepLimit)) << "no failure shown";
    shot(QStringLiteral("failed"));
    ASSERT_NO_FATAL_FAILURE(closeAndReopen(GetParam().reopen));
    ASSERT_TRUE(popoverShowsMark(redMark)) << "the failure did not stay";

    typeAtAPersonsPace(words);
    shot(QStringLiteral("typed"));
    const std::optional<QRect> typedOn = settledPopoverGeometry();
    ASSERT_TRUE(typedOn);
    EXPECT_EQ(creations(), 1U) << "a key sent the failed task again";

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), names({task, words}));
    // Its result, under the banner that keeps the failure.
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    EXPECT_TRUE(popoverShowsMark(redMark)) << "the failure is not in the banner";
    shot(QStringLiteral("next-created"));

    // "Done" brings the composer back under the banner, as it was while the keys were
    // typed: no key had opened the list picker, which the popover grows for.
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitForPopoverGeometry(*typedOn)) << "the popover was not the composer's size as keys were typed";
    // The banner's Retry: two Shift+Tabs back from the name field, past the banner's
    // dismiss button.
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForCreations(3)) << "the banner's Retry sent nothing";
    EXPECT_EQ(createdNames(), names({task, words, task}));
    // With no notification service, the retried task's result is the banner's now.
    EXPECT_TRUE(spinUntil([&] { return !popoverShowsMark(redMark) && popoverShowsMark(greenMark); }, stepLimit))
        << "the retried task's result did not replace the failure in the banner";
    shot(QStringLiteral("retried"));
}

INSTANTIATE_TEST_SUITE_P(Roads, NextTaskAfterAFailure,
                         ::testing::Values(AfterAFailure{"TypingOnTheFailureAsItShows", Reopen::stays},
                                           AfterAFailure{"TheComposeShortcut", Reopen::composeShortcut},
                                           AfterAFailure{"TheTrayIcon", Reopen::trayIcon},
                                           AfterAFailure{"TheTrayMenusNewTask", Reopen::trayMenuNewTask}),
                         [](const ::testing::TestParamInfo<AfterAFailure> &info) {
                             return std::string(info.param.name);
                         });

// While the service refuses every new task, each name typed on "Couldn't create task" is the
// next task's and reaches the service whole; the failures wait on the banner, the oldest
// first, each offered until it is answered, and each one's Retry sends that task again.
TEST_F(NextTaskRoad, WhileEveryCreationFailsEachTypedNameReachesTheServiceAndEachFailureIsOffered)
{
    const QStringList failing{QStringLiteral("Check the boiler"), QStringLiteral("Bleed the radiators"),
                              QStringLiteral("Reset the fuse box")};
    const QString last = QStringLiteral("Order new filters");
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";
    for (const QString &name : failing) {
        m_service->refuseOnce(name);
    }
    const auto isRed = [](const QColor &pixel) {
        return std::abs(pixel.red() - redMark.red()) + std::abs(pixel.green() - redMark.green())
                   + std::abs(pixel.blue() - redMark.blue())
               < 40;
    };

    type(failing[0]);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark); }, stepLimit)) << "no failure shown";
    typeAtAPersonsPace(failing[1]);
    // The first failure went to the banner, above the next task's composer.
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    const int bannerHeight = withBanner->height() - composer.height();
    ASSERT_GT(bannerHeight, 40) << "the failure did not go to the banner";
    // "Couldn't create task" below the banner: its red mark lies lower than the banner's.
    const auto failureShows = [&] {
        const std::optional<QRect> popover = popoverGeometry();
        const QRect red = popoverPixelsWhere(isRed);
        return popover && !red.isNull() && red.bottom() - popover->top() > bannerHeight;
    };
    for (int i = 1; i < failing.size(); ++i) {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(i) + 1)) << "the typed task was not sent";
        EXPECT_EQ(m_service->createdNames().constLast(), failing[i]) << "the typed name did not reach the service";
        ASSERT_TRUE(spinUntil(failureShows, stepLimit)) << "no failure shown under the banner";
        shot(QStringLiteral("failed-") + QString::number(i + 1));
        typeAtAPersonsPace(i + 1 < failing.size() ? failing[i + 1] : last);
    }
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(4)) << "the last typed task was not sent";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    EXPECT_EQ(createdNames(), names({failing[0], failing[1], failing[2], last}));
    shot(QStringLiteral("last-created"));

    // "Done": the composer under the banner, which offers the oldest failure first; each
    // Retry sends its task again, and the next failure takes its place.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(*withBanner)) << "the banner is not the failure's";
    for (int i = 0; i < failing.size(); ++i) {
        shot(QStringLiteral("banner-") + QString::number(i + 1));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(5 + i))) << "the banner's Retry sent nothing";
        EXPECT_EQ(m_service->createdNames().constLast(), failing[i]);
    }
    EXPECT_EQ(createdNames(), names({failing[0], failing[1], failing[2], last, failing[0], failing[1], failing[2]}));
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

// How the banner of a task that failed in the background goes: its "Retry" by a click, or
// its "Retry" or dismiss button by Space after Tab took the keyboard there. (A click on the
// dismiss button leaves the keyboard where it was.)
enum class BannerPress { clickRetry, retryBySpace, dismissBySpace };

struct BannerGoes
{
    const char *name;
    BannerPress press;
    Reopen reopen;
};

void PrintTo(const BannerGoes &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskAfterTheBanner : public NextTaskRoad, public ::testing::WithParamInterface<BannerGoes>
{
protected:
    // Shift+Tabs from the name field of a composer made before the banner came: the
    // settings button, the two mode and the two tab segments, the account menu and the
    // location button come first, then the banner's dismiss button and its "Retry".
    static constexpr int bannerDismissTabsBack = 8;
    static constexpr int bannerRetryTabsBack = 9;
};

// A task sent to the background fails with no notification service on the desktop, so the
// popover's banner shows it with "Retry". Once the banner's button is pressed, by a click or
// by a key, the keys typed next are the next task's: the first Space opens no list picker,
// and the whole name reaches the service, also after the popover was closed and opened
// again from the tray. "Retry" sends the failed task again, whose result the banner shows.
TEST_P(NextTaskAfterTheBanner, TheTypedKeysBeginTheNextTask)
{
    const BannerGoes &road = GetParam();
    const QString task = QStringLiteral("Drain the tank");
    const QString words = QStringLiteral("call the plumber");
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";

    m_service->refuseOnce(task);
    m_service->createGate().close();
    type(task);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    settle();
    // "Create New Task" has the keyboard: the task goes on in the background.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(composer)) << "the task did not go to the background";
    m_service->createGate().open();
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit)) << "no failure on the banner";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    const int bannerHeight = withBanner->height() - composer.height();
    ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
    shot(QStringLiteral("failure-on-the-banner"));

    const bool retried = road.press == BannerPress::clickRetry || road.press == BannerPress::retryBySpace;
    switch (road.press) {
    case BannerPress::clickRetry:
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
        break;
    case BannerPress::retryBySpace:
    case BannerPress::dismissBySpace:
        // Back from the name field, past the tab row and the header, round to the banner's
        // dismiss button and then its "Retry".
        for (int i = 0; i < (road.press == BannerPress::retryBySpace ? bannerRetryTabsBack : bannerDismissTabsBack);
             ++i) {
            key(QStringLiteral("shift+Tab"));
        }
        shot(QStringLiteral("on-the-banner"));
        key(QStringLiteral("space"));
        break;
    }
    if (retried) {
        ASSERT_TRUE(waitForCreations(2)) << "the banner's Retry sent nothing";
        // With no notification service, the retried task's result comes back to the banner.
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark, 40); }, stepLimit))
            << "the retried task's result is not on the banner";
    } else {
        ASSERT_TRUE(waitForPopoverGeometry(composer)) << "the banner did not go";
    }
    const std::optional<QRect> before = settledPopoverGeometry();
    ASSERT_TRUE(before);
    shot(QStringLiteral("banner-pressed"));
    ASSERT_NO_FATAL_FAILURE(closeAndReopen(road.reopen));

    typeAtAPersonsPace(words);
    shot(QStringLiteral("typed"));
    // No key opened the list picker, which the popover grows for.
    EXPECT_EQ(settledPopoverGeometry(), before) << "the popover changed size as the keys were typed";
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(retried ? 3 : 2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), retried ? names({task, task, words}) : names({task, words}));
    shot(QStringLiteral("next-created"));
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NextTaskAfterTheBanner,
    ::testing::Values(BannerGoes{"RetryClicked", BannerPress::clickRetry, Reopen::stays},
                      BannerGoes{"RetryBySpace", BannerPress::retryBySpace, Reopen::stays},
                      BannerGoes{"DismissBySpace", BannerPress::dismissBySpace, Reopen::stays},
                      BannerGoes{"RetryClickedThenTheTrayIcon", BannerPress::clickRetry, Reopen::trayIcon}),
    [](const ::testing::TestParamInfo<BannerGoes> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
