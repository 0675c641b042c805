// Several tasks sent while their template's list is looked up, a list the user picks during
// the look-up, and the quit while tasks wait: with the real submission queue against the
// loopback fake.

#include "TemplateListWaitService.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <set>

using namespace kestrik;
using namespace kestrik::test;

namespace {

enum class Filled { screenshot, composersMenu };
enum class Sent { single, bulk };

struct Fill
{
    Filled filled;
    Sent sent;
    QString name; // the task's name, or its first line
};

struct WaitingHarness
{
    AppStateHarness h;
    Gate spaces;
    TaskTemplate reading = readingTemplate();

    explicit WaitingHarness(LookUp lookUp = LookUp::finds)
    {
        scriptTemplateListService(h, spaces, lookUp);
        h.fake.on("POST", "list/L2/task", created("t2"));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.state->settings().mutate([&](AppSettings &s) {
            s.templates = {reading};
            s.visibleDefaultFields.insert(DefaultField::tags);
        });
    }
    ~WaitingHarness() { spaces.open(); }

    // The template fills a new draft, from a screenshot or the composer's menu, while its
    // list is looked up; a screenshot taken while a submission is on show waits for the next
    // task. Gives the filling, which ends with the look-up.
    QCoro::Task<void> fill(Filled filled, const QString &capture)
    {
        if (filled == Filled::screenshot) {
            const StagedAttachment shot = stagedFile(h.folders.tempDir(), capture);
            return h.state->takeCapture(DraftCapture{shot, DraftCapture::Kind::screenshot, true, reading.id});
        }
        return h.state->applyTemplate(reading);
    }

    // Types into the draft the template filled and presses Create; gives the job's id.
    QUuid typeAndCreate(const Fill &fill)
    {
        if (fill.sent == Sent::bulk) {
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(fill.name);
        } else {
            h.state->draft().setName(fill.name);
        }
        h.state->submitDraft();
        const auto &shown = h.state->foregroundSubmit();
        EXPECT_TRUE(shown && shown->phase.is<ForegroundSubmitPhase::FindingList>()) << "it does not wait for the list";
        return shown ? shown->jobID : QUuid();
    }

    [[nodiscard]] QStringList namesSentTo(const std::string &list) const
    {
        QStringList names;
        for (const RecordedRequest &request : h.fake.requestsTo("POST", list)) {
            names << bodyOf(request).value(QStringLiteral("name")).toString();
        }
        names.sort();
        return names;
    }
};

} // namespace

// Two tasks sent while the template's list is looked up, the second from a draft begun while
// the first waits (in the background, or still on show: a screenshot kept for the next task,
// then "Create New Task"), from screenshots, the composer's Template menu and the bulk editor:
// each waits on its own and goes to the template's list when its look-up ends, with its own
// screenshot; none replaces the other. The tray counts each job sent to the background and
// stops counting each once it has ended.
TEST(AppStateWaitingTasks, EveryTaskSentWhileALookUpRunsGoesWhenItsLookUpEnds)
{
    struct Case
    {
        const char *name;
        Fill first;
        Fill second;
        // The second draft is begun while the first still waits on show: its screenshot is
        // kept for the next task, which "Create New Task" then begins.
        bool secondBegunBehindTheFirst;
        bool secondToTheBackground;
    };
    const QString first = QStringLiteral("Read: the manual");
    const QString second = QStringLiteral("Read: the invoice");
    const std::vector<Case> cases{
        {"two screenshots, both sent to the background", {Filled::screenshot, Sent::single, first},
         {Filled::screenshot, Sent::single, second}, false, true},
        {"a screenshot kept while the first waits on show, then Create New Task",
         {Filled::screenshot, Sent::single, first}, {Filled::screenshot, Sent::single, second}, true, true},
        {"a screenshot, then the composer's Template menu, left on show", {Filled::screenshot, Sent::single, first},
         {Filled::composersMenu, Sent::single, second}, false, false},
        {"a bulk job from the Template menu, then a screenshot", {Filled::composersMenu, Sent::bulk, first},
         {Filled::screenshot, Sent::single, second}, false, true},
        {"a screenshot, then a bulk job from the Template menu, left on show",
         {Filled::screenshot, Sent::single, first}, {Filled::composersMenu, Sent::bulk, second}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WaitingHarness w;
        AppStateHarness &h = w.h;

        QCoro::Task<void> firstFilling = w.fill(c.first.filled, QStringLiteral("first.png"));
        ASSERT_TRUE(spinUntil([&] { return w.spaces.waiting() == 1; })) << "the list was not looked up";
        const QUuid firstJob = w.typeAndCreate(c.first);
        std::optional<QCoro::Task<void>> secondFilling;
        if (c.secondBegunBehindTheFirst) {
            secondFilling = w.fill(c.second.filled, QStringLiteral("second.png"));
            EXPECT_EQ(h.state->keptCaptures().size(), 1U) << "the screenshot was not kept for the next task";
            h.state->backgroundActiveSubmit();
        } else {
            h.state->backgroundActiveSubmit();
            secondFilling = w.fill(c.second.filled, QStringLiteral("second.png"));
        }
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 1);
        ASSERT_TRUE(h.state->draft().name().startsWith(w.reading.taskName)) << "the second draft is not the template's";
        const QUuid secondJob = w.typeAndCreate(c.second);
        EXPECT_NE(secondJob, firstJob);
        if (c.secondToTheBackground) {
            h.state->backgroundActiveSubmit();
            EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 2) << "the tray does not count both";
        }
        // Nothing was handed to the queue, which counts a job before it sends anything.
        EXPECT_EQ(h.state->submitQueue().pendingCount(), 0) << "sent before the list was found";
        EXPECT_EQ(w.spaces.waiting(), 1) << "the second look-up did not join the first";

        w.spaces.open();
        runTask(std::move(firstFilling));
        runTask(std::move(*secondFilling));
        // One task a job: the bulk job has one line.
        const std::size_t expected = 2;
        ASSERT_TRUE(spinUntil([&] {
            return h.fake.requestsTo("POST", "list/L9/task").size() == expected
                && h.state->submitQueue().pendingCount() == 0;
        })) << "sent: " << w.namesSentTo("list/L9/task").join(QStringLiteral(", ")).toStdString();
        h.settle();

        EXPECT_EQ(w.namesSentTo("list/L9/task"), (QStringList{second, first}));
        for (const RecordedRequest &request : h.fake.requestsTo("POST", "list/L9/task")) {
            EXPECT_EQ(bodyOf(request).value(QStringLiteral("status")).toString(), w.reading.status);
            EXPECT_EQ(bodyOf(request).value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("field")});
        }
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L1/task").empty()) << "sent to the list shown";
        // Each screenshot with its own task, once (a bulk job takes none).
        std::size_t shots = 0;
        for (const Fill *fill : {&c.first, &c.second}) {
            shots += fill->filled == Filled::screenshot && fill->sent == Sent::single ? 1 : 0;
        }
        EXPECT_EQ(h.fake.requestsTo("POST", "task/t9/attachment").size(), shots);
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0) << "the tray still counts a job that ended";
        if (!c.secondToTheBackground) {
            const auto &shown = h.state->foregroundSubmit();
            ASSERT_TRUE(shown.has_value());
            EXPECT_EQ(shown->jobID, secondJob);
            EXPECT_TRUE(shown->phase.is<ForegroundSubmitPhase::Done>()
                        || shown->phase.is<ForegroundSubmitPhase::BulkDone>())
                << "no result on show";
        }
    }
}

// While the template's list is looked up the user picks "Bugs" in the location picker: the
// template's status and tags go with the list change, and the user chooses the status "open"
// there. The draft no longer waits for the template's list: Create sends the task at once,
// to the list picked, with what the composer shows, and the look-up's end, before or after
// Create, neither switches the list back nor puts the template's values back.
TEST(AppStateWaitingTasks, AListPickedWhileTheTemplatesListIsLookedUpIsWhereTheTaskGoes)
{
    for (const bool sentBeforeTheLookUpEnds : {true, false}) {
        SCOPED_TRACE(sentBeforeTheLookUpEnds ? "sent while the look-up runs" : "sent once the look-up has ended");
        WaitingHarness w;
        AppStateHarness &h = w.h;
        QCoro::Task<void> filling = w.fill(Filled::composersMenu, QString());
        ASSERT_TRUE(spinUntil([&] { return w.spaces.waiting() == 1; })) << "the list was not looked up";

        const std::optional<ListEntry> bugs = h.state->hierarchy().entry(QStringLiteral("L2"));
        ASSERT_TRUE(bugs.has_value());
        h.state->pickLocation(*bugs);
        EXPECT_FALSE(h.state->draft().status().has_value()) << "the status chip kept the template's status";
        h.state->draft().setStatus(QStringLiteral("open"));
        h.state->draft().setName(QStringLiteral("Read: the manual"));
        ASSERT_TRUE(spinUntil([&] { return !h.state->currentContext()->isLoading(); }));
        if (!sentBeforeTheLookUpEnds) {
            w.spaces.open();
            runTask(std::move(filling));
            h.settle();
            EXPECT_EQ(h.selectedListID(), QStringLiteral("L2")) << "the look-up switched the list back";
            EXPECT_EQ(h.state->draft().status(), QStringLiteral("open")) << "the look-up changed the draft";
            EXPECT_TRUE(h.state->draft().tags().empty()) << "the look-up put the template's tags back";
        }

        h.state->submitDraft();
        ASSERT_TRUE(h.state->foregroundSubmit().has_value()) << "nothing was sent";
        EXPECT_FALSE(h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::FindingList>())
            << "it waits for the template's list";
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "list/L2/task").size() == 1; }))
            << "not sent to the list picked";
        const QJsonObject body = bodyOf(h.fake.requestsTo("POST", "list/L2/task").front());
        EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("Read: the manual"));
        EXPECT_EQ(body.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
        EXPECT_FALSE(body.contains(QStringLiteral("tags"))) << "the template's tags were sent";
        EXPECT_TRUE(customFieldIDs(body).isEmpty()) << "the template's custom values were sent";

        w.spaces.open();
        if (sentBeforeTheLookUpEnds) {
            runTask(std::move(filling));
        }
        h.settle();
        EXPECT_EQ(h.selectedListID(), QStringLiteral("L2")) << "the look-up switched the list back";
        EXPECT_FALSE(h.state->templateListError().has_value());
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L9/task").empty()) << "sent to the template's list";
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L1/task").empty());
    }
}

// The app quits while tasks wait for their template's list, one on show and one sent to the
// background: each goes at once, as a look-up that failed would send it (to the template's
// list when the app knows it by then, else to the list shown without what that list can't
// take), each result is told by a notification that says where the task went, and the quit
// waits until each creation is answered and told. A creation still unanswered at the quit's
// deadline is named in one notification, as one that may have been created, and a late
// answer adds none.
TEST(AppStateWaitingTasks, AQuitSendsEveryWaitingTaskAndWaitsForItsAnswer)
{
    enum class Quit { listUnknown, listKnownByThen, createsUnansweredByTheDeadline };
    for (const Quit quit : {Quit::listUnknown, Quit::listKnownByThen, Quit::createsUnansweredByTheDeadline}) {
        SCOPED_TRACE(quit == Quit::listUnknown       ? "the template's list unknown"
                     : quit == Quit::listKnownByThen ? "the template's list known by then"
                                                     : "creations unanswered by the deadline");
        WaitingHarness w;
        AppStateHarness &h = w.h;
        h.notificationCenter->authorized = true;
        Gate likelyWorkspace;
        Gate creations;
        const auto openGates = qScopeGuard([&] {
            likelyWorkspace.open();
            creations.open();
        });
        if (quit == Quit::listKnownByThen) {
            // The look-up searches the remembered workspace first, which is slow to answer,
            // while the user's picker loads the template's list in another.
            h.fake.onHandler("GET", "team/w4/space", likelyWorkspace.holding([](const RecordedRequest &) {
                return FakeReply::json(R"({"spaces":[]})");
            }));
            h.state->settings().mutate([](AppSettings &s) {
                s.lastLocation = SavedLocation{QStringLiteral("w4"), QStringLiteral("L7"), QStringLiteral("Old"),
                                               QStringLiteral("Old")};
            });
        }
        if (quit == Quit::createsUnansweredByTheDeadline) {
            h.fake.onHandler("POST", "list/L1/task",
                             creations.holding([](const RecordedRequest &) { return created("t1"); }));
        }

        QCoro::Task<void> firstFilling = w.fill(Filled::screenshot, QStringLiteral("first.png"));
        w.typeAndCreate({Filled::screenshot, Sent::single, QStringLiteral("Read: the manual")});
        h.state->backgroundActiveSubmit();
        QCoro::Task<void> secondFilling = w.fill(Filled::composersMenu, QString());
        w.typeAndCreate({Filled::composersMenu, Sent::bulk, QStringLiteral("Read the contract\nRead the invoice")});
        const std::string lookedUp = quit == Quit::listKnownByThen ? "team/w4/space" : "team/w3/space";
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("GET", lookedUp).size() == 1; }));
        if (quit == Quit::listKnownByThen) {
            w.spaces.open();
            runTask(h.state->hierarchy().loadEntries(QStringLiteral("w3"), false));
            ASSERT_TRUE(h.state->hierarchy().entry(QStringLiteral("L9")).has_value());
        }

        CancellationToken deadline;
        std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
        ASSERT_TRUE(told.has_value()) << "nothing waited";
        // Asked again, the quit is given what is still under way, and nothing is sent twice.
        EXPECT_TRUE(h.state->quitWork(deadline).has_value());
        const std::string receiving = quit == Quit::listKnownByThen ? "list/L9/task" : "list/L1/task";
        if (quit == Quit::createsUnansweredByTheDeadline) {
            // The task, and the bulk job's first line: its lines go one after the other.
            ASSERT_TRUE(spinUntil([&] { return creations.waiting() == 2; })) << "not every task was sent at once";
            EXPECT_FALSE(told->isReady()) << "the quit did not wait for the answers";
            deadline.cancel();
        } else {
            ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", receiving).size() == 3; }))
                << "not every task was sent at once";
        }
        runTask(std::move(*told));

        QStringList said;
        for (const platform::NotificationRequest &request : h.notificationCenter->requests) {
            said << request.title + QStringLiteral(" | ") + request.body;
        }
        said.sort();
        const QString unreached = QStringLiteral("\nThe template's list “Support › Reports” couldn't be reached.");
        switch (quit) {
        case Quit::listUnknown:
            EXPECT_EQ(said, (QStringList{QStringLiteral("2 tasks created | All tasks created in Kestrik") + unreached,
                                         QStringLiteral("Report | Task created") + unreached}));
            break;
        case Quit::listKnownByThen:
            EXPECT_EQ(said, (QStringList{QStringLiteral("2 tasks created | All tasks created in Kestrik"),
                                         QStringLiteral("Report | Task created")}));
            break;
        case Quit::createsUnansweredByTheDeadline:
            // The service may still create them: not said to be created, nor not. The file the
            // task carried is named.
            EXPECT_EQ(said, (QStringList{QStringLiteral("Task may have been created | Read: the manual: KestrikBar "
                                                        "quit before Kestrik answered. Look in Kestrik before sending "
                                                        "it again.\nNot uploaded: first.png."),
                                         QStringLiteral("Tasks may have been created | 2 tasks: KestrikBar quit "
                                                        "before Kestrik answered. Look in Kestrik before sending them "
                                                        "again.")}));
            break;
        }
        for (const RecordedRequest &request : h.fake.requestsTo("POST", receiving)) {
            const QJsonObject body = bodyOf(request);
            if (quit == Quit::listKnownByThen) {
                EXPECT_EQ(body.value(QStringLiteral("status")).toString(), w.reading.status);
            } else {
                EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "a status the list lacks was sent";
            }
        }
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0);

        // A late answer tells nothing more.
        const std::size_t toldBefore = h.notificationCenter->requests.size();
        creations.open();
        w.spaces.open();
        likelyWorkspace.open();
        runTask(std::move(firstFilling));
        runTask(std::move(secondFilling));
        ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
        h.settle();
        EXPECT_EQ(h.notificationCenter->requests.size(), toldBefore) << "told twice";
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L9/task").size() + h.fake.requestsTo("POST", "list/L1/task").size(),
                  3U)
            << "sent again when the look-up ended";
    }
}
