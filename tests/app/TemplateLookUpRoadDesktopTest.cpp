// The desktop roads of tasks sent while their template's list is looked up: a second task
// sent meanwhile, a list the user picks meanwhile, a look-up that fails while the task waits
// in the background, the app told to quit while a task waits, and a task sent while the quit
// holds.

#include "app/ScreenshotQuitRoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include <unistd.h>

namespace kestrik::test {

namespace {

const QString brokenGate = QStringLiteral("broken gate");
const QString looseHinge = QStringLiteral("loose hinge");

} // namespace

// The template's screenshot road, with what the user does while the list is looked up.
class WaitingTaskRoad : public ScreenshotTemplateLookUpRoad
{
protected:
    // The tray icon as it is drawn now: its badge counts the tasks sent to the background.
    [[nodiscard]] QImage trayIcon() const { return lookAtScreen().copy(*m_icon); }

    // Ctrl+Return: the task waits for the template's list, and the popover says so.
    void createAndSeeItWait()
    {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsALineAsWideAs(findingTheList); }, stepLimit))
            << "the popover does not say the template's list is being found";
    }

    // "Create New Task" (the progress view has the keyboard on it): the composer comes back,
    // empty unless a screenshot was kept for the next task, and the tray's badge changes from
    // `badgeBefore` as it counts the task.
    void sendItToTheBackground(const QImage &badgeBefore, bool screenshotKept = false)
    {
        key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil(
            [&] {
                return thumbnailOnScreenOf(pictureColor).has_value() == screenshotKept
                    && !popoverShowsALineAsWideAs(findingTheList);
            },
            stepLimit))
            << "the composer did not come back";
        ASSERT_TRUE(spinUntil([&] { return trayIcon() != badgeBefore; }, stepLimit)) << "the tray does not count it";
    }

    [[nodiscard]] QStringList namesCreatedInTheTemplatesList()
    {
        QStringList names;
        for (const RecordedRequest &request : createdInTheTemplatesList()) {
            names << RoadService::bodyOf(request).value(QStringLiteral("name")).toString();
        }
        names.sort();
        return names;
    }

    // Once the lists come, both tasks go to the template's list with its status, each with
    // the picture once, and the tray's badge goes when both have ended.
    void expectBothSentOnceTheListsCome(const QStringList &names, std::size_t pictures, const QImage &plainIcon)
    {
        EXPECT_TRUE(createdInTheTemplatesList().empty()) << "sent before the list was found";
        ASSERT_NO_FATAL_FAILURE(letTheListsCome());
        ASSERT_TRUE(spinUntil([&] { return createdInTheTemplatesList().size() >= 2; }, stepLimit))
            << "sent: " << namesCreatedInTheTemplatesList().join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(spinUntil([&] { return fake().inFlight() == 0; }, stepLimit));
        settle();
        shot(QStringLiteral("both-sent"));
        EXPECT_EQ(namesCreatedInTheTemplatesList(), names);
        for (const RecordedRequest &request : createdInTheTemplatesList()) {
            EXPECT_EQ(RoadService::bodyOf(request).value(QStringLiteral("status")).toString(),
                      QStringLiteral("reading"));
        }
        EXPECT_TRUE(fake().requestsTo("POST", "list/901/task").empty()) << "sent to the list the header shows";
        const std::vector<RecordedRequest> uploads = fake().requestsTo("POST", "task/86e2s902/attachment");
        EXPECT_EQ(uploads.size(), pictures);
        for (const RecordedRequest &upload : uploads) {
            EXPECT_TRUE(carriesThePicture(upload));
        }
        EXPECT_TRUE(spinUntil([&] { return trayIcon() == plainIcon; }, stepLimit))
            << "the tray still counts a task that ended";
    }
};

// Two screenshots with the template, each task typed and sent while the list is looked up and
// left for the next with "Create New Task": the tray counts both, and once the list is found
// both go there, each with its screenshot; the badge goes once both have ended.
TEST_F(WaitingTaskRoad, TwoScreenshotsSentWhileTheListIsLookedUpAreBothSent)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon));
    const QImage oneTask = trayIcon();
    shot(QStringLiteral("first-waits-in-the-background"));

    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(looseHinge));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(oneTask));
    shot(QStringLiteral("both-wait-in-the-background"));

    ASSERT_NO_FATAL_FAILURE(expectBothSentOnceTheListsCome(
        {templateTaskName + brokenGate, templateTaskName + looseHinge}, 2, plainIcon));
}

// The second screenshot taken while the first task waits on show ("Screenshot kept for the
// next task"), then "Create New Task": the composer brings the second with the template,
// and the second task, typed and sent, waits beside the first.
TEST_F(WaitingTaskRoad, AScreenshotKeptWhileATaskWaitsBeginsATaskThatWaitsBesideIt)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("kept-while-the-first-waits")));
    ASSERT_TRUE(popoverShowsALineAsWideAs(findingTheList)) << "the waiting task is no longer on show";
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon, true));
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the screenshot";
    const QImage oneTask = trayIcon();
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    key(QStringLiteral("End"));
    type(looseHinge);
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(oneTask));

    ASSERT_NO_FATAL_FAILURE(expectBothSentOnceTheListsCome(
        {templateTaskName + brokenGate, templateTaskName + looseHinge}, 2, plainIcon));
}

// The second task from the composer's Template menu, written in the bulk editor: its line
// waits beside the first task and goes to the template's list with the template's status.
TEST_F(WaitingTaskRoad, ABulkTaskFromTheTemplateMenuWaitsBesideAScreenshotsTask)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon));
    const QImage oneTask = trayIcon();
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";

    // From the name field: the Template menu is the next stop, and "Site report" its one item.
    key(QStringLiteral("Tab"));
    chooseInMenu(0);
    // The mode switch is two stops before the name field.
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    const QString line = QStringLiteral("Check the roof");
    type(line);
    shot(QStringLiteral("bulk-line-from-the-template"));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(oneTask));

    ASSERT_NO_FATAL_FAILURE(expectBothSentOnceTheListsCome({line, templateTaskName + brokenGate}, 1, plainIcon));
}

// While the list is looked up the user picks "Project 01" in the location picker: Create
// sends the task there at once, without the template's status, and the look-up's end
// neither switches the header back nor sends anything to the template's list.
TEST_F(WaitingTaskRoad, AListPickedWhileTheListIsLookedUpIsWhereTheTaskGoes)
{
    fake().on("GET", "list/9501", FakeReply::json(R"({"id":"9501","name":"Project 01"})"));
    fake().on("GET", "list/9501/member", FakeReply::json(R"({"members":[]})"));
    fake().on("GET", "list/9501/field", FakeReply::json(R"({"fields":[]})"));
    fake().onHandler("POST", "list/9501/task", [](const RecordedRequest &request) {
        QJsonObject task{{QStringLiteral("id"), QStringLiteral("86e2p901")},
                         {QStringLiteral("name"), RoadService::bodyOf(request).value(QStringLiteral("name"))},
                         {QStringLiteral("url"), RoadService::taskURL(QStringLiteral("86e2p901"))}};
        return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
    });
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    // The header's location button shows the list on show while the template's is looked up.
    ASSERT_NO_FATAL_FAILURE(press(listPath, QStringLiteral("push button")));
    type(QStringLiteral("Project 01"));
    shot(QStringLiteral("picker-while-the-list-is-looked-up"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForRequests("GET", "list/9501/field", 1)) << "the list was not picked";
    // The picker has closed: the composer shows the screenshot again.
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer did not come back with the screenshot";
    shot(QStringLiteral("list-picked"));

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForRequests("POST", "list/9501/task", 1)) << "the task did not go at once to the list picked";
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/9501/task").front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), templateTaskName + brokenGate);
    EXPECT_FALSE(body.contains(QStringLiteral("status")))
        << "the template's status, which the composer no longer showed";
    EXPECT_TRUE(body.value(QStringLiteral("tags")).toArray().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";

    ASSERT_NO_FATAL_FAILURE(letTheListsCome());
    ASSERT_TRUE(spinUntil([&] { return fake().inFlight() == 0; }, stepLimit));
    settle();
    shot(QStringLiteral("after-the-lists-came"));
    EXPECT_TRUE(createdInTheTemplatesList().empty()) << "sent to the template's list";
    EXPECT_TRUE(fake().requestsTo("GET", "list/902/field").empty()) << "the header switched to the template's list";
    EXPECT_EQ(fake().requestsTo("POST", "list/9501/task").size(), 1U);
}

// On show while it waits, the task whose look-up then fails (the service answers 500) goes to
// the list the header shows without the template's status, and its result says the
// template's list couldn't be reached: the list exists, the service did not say where.
TEST_F(WaitingTaskRoad, ATaskWhoseLookUpFailsOnShowSaysSoInItsResult)
{
    m_spacesFail = true;
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());

    m_spaces.open();
    ASSERT_TRUE(waitForCreations(1)) << "the task was not sent once the look-up failed";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/901/task").front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), templateTaskName + brokenGate);
    EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "a status the list lacks";
    const QString said = QStringLiteral("The template's list “Inspections › Site visits” couldn't be reached.");
    EXPECT_TRUE(spinUntil(
        [&] { return !m_controls.shown(m_app.processId(), said, QStringLiteral("label")).empty(); }, stepLimit))
        << "the result does not say the template's list couldn't be reached";
    shot(QStringLiteral("result-of-a-failed-look-up"));
}

// Sent to the background while it waits, the task whose look-up then fails (the service
// answers 500) goes to the list the header shows without the template's status, and its
// notification says the template's list couldn't be reached, as the result on show would.
TEST_F(WaitingTaskRoad, ATaskWhoseLookUpFailsInTheBackgroundSaysSoInItsNotification)
{
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    m_spacesFail = true;
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon));

    m_spaces.open();
    ASSERT_TRUE(waitForCreations(1)) << "the task was not sent once the look-up failed";
    ASSERT_TRUE(spinUntil([&] { return !notifications.notifications.empty(); }, stepLimit)) << "nothing was said";
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/901/task").front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), templateTaskName + brokenGate);
    EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "a status the list lacks";
    const FakeNotificationServer::Notification &said = notifications.notifications.back();
    EXPECT_EQ(said.summary, templateTaskName + brokenGate);
    EXPECT_EQ(said.body, QStringLiteral("Task created\nThe template's list “Inspections › Site visits” couldn't be "
                                        "reached."));
    EXPECT_TRUE(spinUntil([&] { return trayIcon() == plainIcon; }, stepLimit)) << "the tray still counts it";
}

// The app told to quit while a task waits for its template's list, on show or sent to the
// background: from the tray menu's "Quit KestrikBar" or the Ctrl+Q it shows, or by the session
// (SIGTERM, SIGHUP) or Ctrl+C in a terminal (SIGINT), each sent twice as an impatient session
// does; the service then creates the task, fails it, never answers, or creates it but takes
// its screenshot past the quit's deadline; with a notification service, or none.
struct QuitWhileATaskWaits
{
    enum class Quit
    {
        menuRow,           // the tray menu's "Quit KestrikBar"
        ctrlQInTheMenu,    // Ctrl+Q with the tray menu open
        ctrlQInThePopover, // Ctrl+Q while the popover has the keyboard
        signal,            // signalNumber, twice
    };
    enum class Answer
    {
        created,
        failed,                // 500
        never,                 // not before the quit's deadline
        screenshotOutlastsIt, // created, its screenshot's upload held past the deadline
    };

    const char *name;
    Quit quit;
    int signalNumber;
    bool inTheBackground;
    Answer answer = Answer::created;
    bool notificationService = true;
};

void PrintTo(const QuitWhileATaskWaits &road, std::ostream *out)
{
    *out << road.name;
}

// The task goes at once, to the list the header shows (the template's list is still not
// known) without the status that list lacks, its screenshot with it, and the app quits
// cleanly once the service has answered it. What it says of the task, in one notification and
// in the session's log, is true: created, and where it went; couldn't be created; may have
// been created (the service never answered); created, its screenshot perhaps missing (the
// upload outlasted the quit). An answer the quit does not wait for holds it no longer than its
// deadline. A notification offers nothing the ended app would have to run. A screenshot that
// did not reach its task is kept among the user's pictures, and named.
class QuittingWhileATaskWaits : public ScreenshotQuitRoad<WaitingTaskRoad>,
                                public ::testing::WithParamInterface<QuitWhileATaskWaits>
{
};

TEST_P(QuittingWhileATaskWaits, TheTaskGoesAndTheAppQuitsOnceItIsAnswered)
{
    using Clock = std::chrono::steady_clock;
    using Answer = QuitWhileATaskWaits::Answer;
    const Answer answer = GetParam().answer;
    std::optional<FakeNotificationServer> notifications;
    if (GetParam().notificationService) {
        notifications.emplace(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
        ASSERT_TRUE(notifications->start()) << "the session bus has a notification service already";
    }
    const QString sent = templateTaskName + brokenGate;
    if (answer == Answer::failed) {
        m_service->refuseOnce(sent);
    }
    if (answer == Answer::screenshotOutlastsIt) {
        m_uploads.close();
        fake().onHandler("POST", "task/86e20001/attachment", [this](const RecordedRequest &) {
            m_uploads.pass();
            return FakeReply::json(R"({"id":"a1","title":"upload"})");
        });
    }
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    if (GetParam().inTheBackground) {
        ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon));
    }
    m_service->createGate().close();
    shot(QStringLiteral("before-the-quit"));

    const Clock::time_point quitAsked = Clock::now();
    switch (GetParam().quit) {
    case QuitWhileATaskWaits::Quit::menuRow:
        ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Quit KestrikBar")));
        break;
    case QuitWhileATaskWaits::Quit::ctrlQInTheMenu:
        ASSERT_NO_FATAL_FAILURE(openTrayMenu());
        key(QStringLiteral("ctrl+q"));
        break;
    case QuitWhileATaskWaits::Quit::ctrlQInThePopover:
        ASSERT_TRUE(popoverHasKeyboard()) << "the popover does not have the keyboard";
        key(QStringLiteral("ctrl+q"));
        break;
    case QuitWhileATaskWaits::Quit::signal:
        ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
        break;
    }
    ASSERT_TRUE(waitForCreations(1)) << "the waiting task was not sent at the quit";
    EXPECT_NE(m_app.state(), QProcess::NotRunning) << "the app quit before the task's creation was answered";
    if (answer != Answer::never) {
        m_service->createGate().open();
    }
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit)) << "the app did not quit";
    const double quitSeconds = std::chrono::duration<double>(Clock::now() - quitAsked).count();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());

    ASSERT_EQ(fake().requestsTo("POST", "list/901/task").size(), 1U);
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/901/task").front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), sent);
    EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "a status the list lacks";
    EXPECT_TRUE(createdInTheTemplatesList().empty());
    const QString unreached = QStringLiteral("The template's list “Inspections › Site visits” couldn't be reached.");
    QString title;
    QString said;
    switch (answer) {
    case Answer::created:
        ASSERT_EQ(uploadsOf(sent).size(), 1U) << "the screenshot did not go before the quit";
        EXPECT_TRUE(carriesThePicture(uploadsOf(sent).front()));
        title = sent;
        said = QStringLiteral("Task created\n") + unreached;
        break;
    case Answer::failed:
        title = QStringLiteral("Couldn't create task");
        said = sent + QStringLiteral(": Internal error, try again\n") + unreached;
        break;
    case Answer::never:
        title = QStringLiteral("Task may have been created");
        said = sent + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before sending it again.");
        break;
    case Answer::screenshotOutlastsIt:
        title = sent;
        said = QStringLiteral("Task created, but KestrikBar quit before its attachments were uploaded: some may be missing.");
        break;
    }
    if (answer == Answer::never || answer == Answer::screenshotOutlastsIt) {
        // The quit's deadline: 15 s to answer, 2 s to tell.
        EXPECT_GE(quitSeconds, 15.0);
        EXPECT_LE(quitSeconds, 25.0);
        said += keptPictureLines(answer == Answer::never ? QStringLiteral("\nNot uploaded: ")
                                                            : QStringLiteral("\nMay be missing: "));
    } else {
        EXPECT_TRUE(QDir(picturesFolder()).isEmpty()) << "a picture kept that went with its task, or was not sent";
    }
    expectTold(log, notifications ? &*notifications : nullptr, title, said);
}

INSTANTIATE_TEST_SUITE_P(
    TemplateLookUpRoad, QuittingWhileATaskWaits,
    ::testing::Values(
        QuitWhileATaskWaits{"TheTrayMenusQuitWithTheTaskOnShow", QuitWhileATaskWaits::Quit::menuRow, 0, false},
        QuitWhileATaskWaits{"TheTrayMenusQuitWithTheTaskInTheBackground", QuitWhileATaskWaits::Quit::menuRow, 0, true},
        QuitWhileATaskWaits{"CtrlQInThePopoverWithTheTaskOnShow", QuitWhileATaskWaits::Quit::ctrlQInThePopover, 0,
                            false},
        QuitWhileATaskWaits{"CtrlQInTheTrayMenuWithTheTaskInTheBackground", QuitWhileATaskWaits::Quit::ctrlQInTheMenu,
                            0, true},
        QuitWhileATaskWaits{"SigtermWithTheTaskInTheBackground", QuitWhileATaskWaits::Quit::signal, SIGTERM, true},
        QuitWhileATaskWaits{"SigintWithTheTaskOnShow", QuitWhileATaskWaits::Quit::signal, SIGINT, false},
        QuitWhileATaskWaits{"SighupWithTheTaskInTheBackground", QuitWhileATaskWaits::Quit::signal, SIGHUP, true},
        QuitWhileATaskWaits{"SigtermWithTheCreationNeverAnswered", QuitWhileATaskWaits::Quit::signal, SIGTERM, true,
                            QuitWhileATaskWaits::Answer::never},
        QuitWhileATaskWaits{"SigtermWithTheCreationFailing", QuitWhileATaskWaits::Quit::signal, SIGTERM, true,
                            QuitWhileATaskWaits::Answer::failed},
        QuitWhileATaskWaits{"TheTrayMenusQuitWithTheScreenshotOutlastingIt", QuitWhileATaskWaits::Quit::menuRow, 0,
                            true, QuitWhileATaskWaits::Answer::screenshotOutlastsIt},
        QuitWhileATaskWaits{"SigtermWithoutANotificationService", QuitWhileATaskWaits::Quit::signal, SIGTERM, true,
                            QuitWhileATaskWaits::Answer::created, false},
        QuitWhileATaskWaits{"SigtermWithoutANotificationServiceNeverAnswered", QuitWhileATaskWaits::Quit::signal,
                            SIGTERM, true, QuitWhileATaskWaits::Answer::never, false}),
    [](const ::testing::TestParamInfo<QuitWhileATaskWaits> &info) { return std::string(info.param.name); });

// A second screenshot's task, typed before the quit and sent while the quit holds for the
// first (whose creation the service has not answered yet): it goes at once, though the
// template's list is still looked up, and the app quits only once both are answered, each told.
TEST_F(WaitingTaskRoad, ATemplatesTaskSentWhileTheQuitHoldsGoesAtOnceAndIsWaitedFor)
{
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1));
    const QImage plainIcon = trayIcon();
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(brokenGate));
    ASSERT_NO_FATAL_FAILURE(createAndSeeItWait());
    ASSERT_NO_FATAL_FAILURE(sendItToTheBackground(plainIcon));
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(looseHinge));
    m_service->createGate().close();

    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForCreations(1)) << "the waiting task was not sent at the quit";
    ASSERT_TRUE(popoverHasKeyboard()) << "the popover does not have the keyboard";
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "the task sent while the quit holds waits for the template's list";
    shot(QStringLiteral("sent-while-the-quit-holds"));
    EXPECT_NE(m_app.state(), QProcess::NotRunning) << "the app quit before the tasks were answered";
    m_service->createGate().open();
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit)) << "the app did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);

    EXPECT_EQ(m_service->createdNames(),
              (QStringList{templateTaskName + brokenGate, templateTaskName + looseHinge}));
    EXPECT_EQ(uploadsOf(templateTaskName + looseHinge).size(), 1U);
    QStringList said;
    for (const FakeNotificationServer::Notification &shown : notifications.notifications) {
        said << shown.summary + QStringLiteral(" | ") + shown.body;
    }
    said.sort();
    const QString told = QStringLiteral(" | Task created\nThe template's list “Inspections › Site visits” couldn't be "
                                        "reached.");
    EXPECT_EQ(said, (QStringList{templateTaskName + brokenGate + told, templateTaskName + looseHinge + told}));
    EXPECT_TRUE(createdInTheTemplatesList().empty());
}

} // namespace kestrik::test
