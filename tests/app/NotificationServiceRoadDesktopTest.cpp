// The desktop roads of the notification service: a dunst that is stopped, shows a
// notification late or lets it expire, and the banner that offers what it did not; quitting
// while a result waits for it, and what a notification shown before the quit offers after it.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/DunstControl.h"
#include "testsupport/DunstLaunch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>

#include <sys/types.h>

namespace kestrik::test {

// A signed-in launch on a desktop whose notification service is dunst, on the session's bus
// for the length of the test (desktop tests run one at a time), and stopped when a test
// says so, as a desktop that hangs or is still starting is.
class StoppedNotificationServiceRoad : public RoadOfOneTaskSignedIn
{
protected:
    void beforeLaunch() override
    {
        // Notifications stay until closed (or for the road's timeout, idle or not), all shown
        // at once; the history keeps those closed.
        const QByteArray timeout = "    timeout = " + QByteArray::number(m_notificationTimeoutSeconds) + "\n";
        const QByteArray dunstrc =
            "[global]\n"
            "    font = DejaVu Sans 10\n"
            "    notification_limit = 0\n"
            "    history_length = 50\n"
            "    idle_threshold = 0\n"
            "    origin = top-left\n"
            "    offset = 20x60\n"
            + (m_dunstMenu.isEmpty() ? QByteArray() : "    dmenu = " + m_dunstMenu.toUtf8() + "\n") + "[urgency_low]\n"
            + timeout + "[urgency_normal]\n" + timeout + "[urgency_critical]\n" + timeout;
        ASSERT_NO_FATAL_FAILURE(
            launchDunst(m_home.filePath(QStringLiteral("config")), dunstrc, m_desktop, m_dunst, stepLimit));
    }

    void TearDown() override
    {
        if (m_dunst) {
            continueDunst();
        }
        RoadOfOneTaskSignedIn::TearDown();
        m_dunst.reset();
    }

    void stopDunst() { ASSERT_EQ(::kill(dunstPid(), SIGSTOP), 0); }
    void continueDunst() { ::kill(dunstPid(), SIGCONT); }

    [[nodiscard]] DunstControl dunst() const { return DunstControl(m_desktop); }

    // The banner stands above the header, in the popover's top rows.
    bool bannerShowsMark(const QColor &color) { return popoverShowsMark(color, 40); }

    // How long dunst shows a notification; 0: until it is closed.
    int m_notificationTimeoutSeconds = 0;
    // What dunst runs to offer a notification's actions (`dunstctl context`); its own
    // default when empty.
    QString m_dunstMenu;

    // Closes the popover, then asks the app to quit as `road` does: it ends, cleanly.
    void closeThePopoverAndQuit(const QuitRoad &road)
    {
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
        ASSERT_NO_FATAL_FAILURE(askToQuit(road));
        ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit))
            << "the app did not quit";
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    }

    // Opens the popover on the composer of the signed-in launch, with the keyboard.
    void openComposer()
    {
        ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        const std::optional<QRect> composer = settledPopoverGeometry();
        ASSERT_TRUE(composer);
        m_composer = *composer;
    }

    // Types the name into the open composer, creates the task (the `creation`-th the
    // service receives) and sends it to the background while the service holds its reply;
    // the reply goes once the composer is back.
    void createInTheBackground(const QString &name, std::size_t creation)
    {
        type(name);
        m_service->createGate().close();
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(creation));
        settle();
        shot(QStringLiteral("creating"));
        // "Create New Task" has the keyboard: the job goes on in the background.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the job did not go to the background";
        m_service->createGate().open();
    }

private:
    pid_t dunstPid() { return static_cast<pid_t>(m_dunst->process().processId()); }

    QProcessEnvironment m_desktop = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> m_dunst;
};

// A task sent to the background fails while the desktop's notification service is stopped:
// it holds its name, so the failure is handed to it, but it takes nothing. After a while
// the popover's banner shows the failure with Retry; Retry creates the task, whose result
// the banner shows in turn. Once dunst goes on, it shows both notifications as well, and
// nothing runs twice.
TEST_F(StoppedNotificationServiceRoad, ABackgroundTaskThatFailsIsShownOnTheBannerWithRetry)
{
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    // The service turns this name away the first time.
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(flakyName, 1));

    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
        << "the failure is shown nowhere while the notification service is stopped";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    shot(QStringLiteral("failure-on-the-banner"));
    const int bannerHeight = withBanner->height() - m_composer.height();
    ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForCreations(2)) << "no Retry on the banner";
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(greenMark); }, stepLimit))
        << "the retried task is shown nowhere while the notification service is stopped";
    shot(QStringLiteral("retried-on-the-banner"));

    // dunst goes on and shows what it was handed; the banner stays.
    continueDunst();
    ASSERT_TRUE(spinUntil([&] { return dunst().displayed() == 2; }, stepLimit))
        << "dunst did not show the notifications it was handed";
    shot(QStringLiteral("dunst-goes-on"));
    EXPECT_TRUE(bannerShowsMark(greenMark));
    dunst().run({QStringLiteral("close-all")});
    const QStringList shown = dunst().closed();
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown.at(0), QStringLiteral("KestrikBar | ") + flakyName + QStringLiteral(" | Task created"));
    EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral("KestrikBar | Couldn't create task | ") + flakyName
                                       + QStringLiteral(": ")))
        << shown.at(1).toStdString();
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName}));
}

class QuittingWhileAResultWaitsForTheService : public StoppedNotificationServiceRoad,
                                               public ::testing::WithParamInterface<QuitRoad>
{
};

// A task's result waits for the stopped notification service (the banner shows it
// meanwhile) when the user quits from the tray's menu, or the session ends the app: the app
// ends at once, and cleanly.
TEST_P(QuittingWhileAResultWaitsForTheService, TheAppEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(taskName, 1));
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(greenMark); }, stepLimit))
        << "the task is shown nowhere while the notification service is stopped";
    ASSERT_NO_FATAL_FAILURE(closeThePopoverAndQuit(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(StoppedNotificationServiceRoad, QuittingWhileAResultWaitsForTheService,
                         ::testing::Values(QuitRoad{"TheTrayMenusQuit", 0}, QuitRoad{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<QuitRoad> &info) { return std::string(info.param.name); });

// A signed-in launch on a dunst whose menu of the actions on show chooses none, and notes
// what it was offered.
class NotificationsLeftByTheQuit : public StoppedNotificationServiceRoad,
                                   public ::testing::WithParamInterface<QuitRoad>
{
protected:
    void beforeLaunch() override
    {
        m_dunstMenu = m_home.filePath(QStringLiteral("bin/menu"));
        QFile menu(m_dunstMenu);
        ASSERT_TRUE(menu.open(QIODevice::WriteOnly));
        menu.write(QStringLiteral("#!/bin/sh\ncat > '%1.part'\nmv '%1.part' '%1'\n").arg(m_offeredFile).toUtf8());
        menu.close();
        ASSERT_TRUE(menu.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        StoppedNotificationServiceRoad::beforeLaunch();
    }

    // The actions dunst's menu offers for the notifications on show (one line each), with
    // one of the test's own among them, so that the menu always opens.
    QStringList offeredActions()
    {
        QDBusMessage probe = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        probe << QStringLiteral("test") << uint(0) << QString() << QStringLiteral("Probe") << QString()
              << QStringList{QStringLiteral("probe"), QStringLiteral("Probe")} << QVariantMap() << qint32(-1);
        const QDBusMessage shown = QDBusConnection::sessionBus().call(probe);
        EXPECT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
        QFile::remove(m_offeredFile);
        dunst().run({QStringLiteral("context")});
        EXPECT_TRUE(spinUntil([&] { return QFile::exists(m_offeredFile); }, stepLimit)) << "dunst offered no menu";
        QFile offered(m_offeredFile);
        const QStringList lines = offered.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(offered.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
        // The probe's own, once seen, goes: the next look shows it anew.
        QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
        close << shown.arguments().value(0).toUInt();
        QDBusConnection::sessionBus().call(close);
        QStringList actions;
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1Char('#')) && !line.startsWith(QStringLiteral("#Probe"))) {
                actions << line;
            }
        }
        return actions;
    }

    const QString m_offeredFile = m_home.filePath(QStringLiteral("offered.txt"));
};

// A task sent to the background fails, and its notification offers Retry. The user quits from
// the tray's menu, or the session ends the app: the notification stays on screen with its words,
// but offers nothing any more, since the ended app could run none of it.
TEST_P(NotificationsLeftByTheQuit, OfferNothingTheEndedAppCannotDo)
{
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(flakyName, 1));
    ASSERT_TRUE(spinUntil([&] { return dunst().displayed() == 1; }, stepLimit)) << "the failure was not shown";
    const QStringList before = offeredActions();
    ASSERT_EQ(before.size(), 1) << before.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(before.front().startsWith(QStringLiteral("#Retry"))) << before.front().toStdString();
    shot(QStringLiteral("failure-notified"));

    ASSERT_NO_FATAL_FAILURE(closeThePopoverAndQuit(GetParam()));

    EXPECT_EQ(offeredActions().join(QLatin1Char('\n')).toStdString(), "")
        << "a notification offers what the ended app cannot do";
    EXPECT_EQ(dunst().displayed(), 1) << "the failure's notification is gone, or shown twice";
    dunst().run({QStringLiteral("close-all")});
    const QStringList shown = dunst().closed().filter(QRegularExpression(QStringLiteral("^KestrikBar \\|")));
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("KestrikBar | Couldn't create task | ") + flakyName
                                         + QStringLiteral(": ")))
        << shown.front().toStdString();
    EXPECT_EQ(m_service->createdNames(), QStringList{flakyName}) << "sent again";
}

INSTANTIATE_TEST_SUITE_P(NotificationServiceRoad, NotificationsLeftByTheQuit,
                         ::testing::Values(QuitRoad{"TheTrayMenusQuit", 0}, QuitRoad{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<QuitRoad> &info) { return std::string(info.param.name); });

// A signed-in launch on a dunst whose menu of a notification's actions chooses "Retry".
class LateNotificationRoad : public StoppedNotificationServiceRoad
{
protected:
    void beforeLaunch() override
    {
        m_dunstMenu = m_home.filePath(QStringLiteral("bin/menu"));
        QFile menu(m_dunstMenu);
        ASSERT_TRUE(menu.open(QIODevice::WriteOnly));
        menu.write("#!/bin/sh\ngrep -m1 '^#Retry'\n");
        menu.close();
        ASSERT_TRUE(menu.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        StoppedNotificationServiceRoad::beforeLaunch();
    }
};

// While dunst is stopped, a task sent to the background fails: after a while the banner
// offers it with Retry. The next task fails on show and a typed key sets it aside: it waits
// behind the first on the banner. Dunst goes on and shows the first failure's notification,
// late, and its "Retry" creates that task. The banner lets that task go at once, and its
// Retry sends the second.
TEST_F(LateNotificationRoad, ATaskCreatedFromItsLateNotificationLeavesTheBannerToTheNext)
{
    const QString first = QStringLiteral("Bleed the radiators");
    const QString second = QStringLiteral("Check the boiler");
    m_service->refuseOnce(first);
    m_service->refuseOnce(second);
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(first, 1));
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
        << "the failure is shown nowhere while the notification service is stopped";

    type(second);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    // "Couldn't create task" below the banner: a second red mark, lower down.
    const auto isRed = [](const QColor &pixel) {
        return std::abs(pixel.red() - redMark.red()) + std::abs(pixel.green() - redMark.green())
                   + std::abs(pixel.blue() - redMark.blue())
               < 40;
    };
    ASSERT_TRUE(spinUntil([&] { return popoverPixelsWhere(isRed).height() > 60; }, stepLimit)) << "no failure shown";
    type(QStringLiteral("n"));
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    ASSERT_GT(withBanner->height() - m_composer.height(), 40) << "the failure was not set aside under the banner";
    shot(QStringLiteral("second-set-aside"));

    continueDunst();
    ASSERT_TRUE(spinUntil([&] { return dunst().displayed() == 1; }, stepLimit)) << "dunst did not show the failure";
    dunst().run({QStringLiteral("context")});
    ASSERT_TRUE(waitForCreations(3)) << "the notification's Retry sent nothing";
    EXPECT_EQ(m_service->createdNames().constLast(), first);

    // The banner offers the second now: its Retry sends it.
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit)) << "the banner offers nothing";
    const std::optional<QRect> next = settledPopoverGeometry();
    ASSERT_TRUE(next);
    shot(QStringLiteral("next-on-the-banner"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForCreations(4)) << "the banner's Retry sent nothing: it offered the task created already";
    EXPECT_EQ(m_service->createdNames(), (QStringList{first, second, first, second}));
}

// A signed-in launch on a desktop whose dunst closes each notification unclicked after two
// seconds, as a desktop's default timeout does.
class ExpiringNotificationRoad : public StoppedNotificationServiceRoad
{
protected:
    ExpiringNotificationRoad() { m_notificationTimeoutSeconds = 2; }

    // The notifications dunst has shown and closed whose line begins with `start`.
    int closedByDunst(const QString &start) const
    {
        const QStringList closed = dunst().closed();
        return static_cast<int>(
            std::count_if(closed.begin(), closed.end(), [&](const QString &line) { return line.startsWith(start); }));
    }
};

// While the service is down, a task sent to the background fails and its notification
// "Couldn't create task" expires unclicked. The popover, opened again, offers the task on
// its banner with Retry. Retry fails again, and that notification expires too: the banner
// offers the task again, and its Retry creates it, once. The notification of the created
// task expires as well, and brings nothing to the banner.
TEST_F(ExpiringNotificationRoad, AFailureWhoseNotificationExpiresIsOfferedOnTheBanner)
{
    const QString task = QStringLiteral("Replace the water heater");
    const QString failedLine = QStringLiteral("KestrikBar | Couldn't create task | ") + task + QStringLiteral(": ");
    m_service->refuse(task, 2);
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(task, 1));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";

    for (int failures = 1; failures <= 2; ++failures) {
        SCOPED_TRACE(failures);
        ASSERT_TRUE(spinUntil([&] { return closedByDunst(failedLine) == failures; }, stepLimit))
            << "the failure was not notified, or its notification did not expire";
        ASSERT_EQ(dunst().displayed(), 0);
        shot(QStringLiteral("notification-expired"));

        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
            << "the task whose notification expired is offered nowhere";
        const std::optional<QRect> withBanner = settledPopoverGeometry();
        ASSERT_TRUE(withBanner);
        shot(QStringLiteral("failure-on-the-banner"));
        const int bannerHeight = withBanner->height() - m_composer.height();
        ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(failures) + 1)) << "the banner's Retry sent nothing";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";
    }

    // Created at the third try; its notification expires and leaves nothing to offer.
    const QString createdLine = QStringLiteral("KestrikBar | ") + task + QStringLiteral(" | Task created");
    ASSERT_TRUE(spinUntil([&] { return closedByDunst(createdLine) == 1; }, stepLimit))
        << "the created task was not notified, or its notification did not expire";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    EXPECT_TRUE(waitForPopoverGeometry(m_composer)) << "a banner shows";
    shot(QStringLiteral("created"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{task, task, task}));
    EXPECT_FALSE(m_service->idOf(task).isEmpty()) << "the task was not created";
    EXPECT_EQ(closedByDunst(failedLine), 2);
}

} // namespace kestrik::test
