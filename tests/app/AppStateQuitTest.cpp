// The state's part of a quit: what it says of each task it sent (in a notification, and in
// the session's log, which a desktop without a notification service still keeps), a task sent
// while the quit holds, and the reminders' list, which is on disk before the quit goes on.
// With the real submission queue and notification scheduler against the loopback fake.

#include "TemplateListWaitService.h"

#include "features/reminders/ReminderFile.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// The state with a notification service that answers (or none), the session's log kept, and
// the template whose list is looked up behind `spaces`.
struct QuitHarness
{
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    QStringList logged;
    std::unique_ptr<AppStateHarness> harness;
    Gate spaces;
    TaskTemplate reading = readingTemplate();

    explicit QuitHarness(bool service, const QString &remindersFile = {})
    {
        center->authorized = service;
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = remindersFile;
        deps.log = [this](const QString &line) { logged << line; };
        harness = std::make_unique<AppStateHarness>(std::make_shared<NotificationScheduler>(std::move(deps)));
        AppStateHarness &h = *harness;
        scriptTemplateListService(h, spaces, LookUp::finds);
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.state->settings().mutate([&](AppSettings &s) { s.templates = {reading}; });
    }
    ~QuitHarness()
    {
        spaces.open();
        harness.reset();
    }

    // A screenshot with the template, typed and sent while its list is looked up: it waits.
    // Gives the filling, which ends with the look-up.
    QCoro::Task<void> sendAScreenshotsTask(const QString &name)
    {
        AppState &state = *harness->state;
        const StagedAttachment shot = stagedFile(harness->folders.tempDir(), QStringLiteral("shot.png"));
        QCoro::Task<void> filling =
            state.takeCapture(DraftCapture{shot, DraftCapture::Kind::screenshot, true, reading.id});
        state.draft().setName(name);
        state.submitDraft();
        return filling;
    }

    [[nodiscard]] QStringList shown() const
    {
        QStringList said;
        for (const platform::NotificationRequest &request : center->requests) {
            said << request.title + QStringLiteral(" | ") + request.body;
            EXPECT_TRUE(request.actions.empty() && request.userInfo.empty())
                << request.title.toStdString() << ": it offers what the ended app could not do";
        }
        return said;
    }
};

const QString unreached = QStringLiteral("The template's list “Support › Reports” couldn't be reached.");

} // namespace

// The quit sends a task that waits for its template's list, and says what became of it: created
// (with its screenshot, or with the screenshot still on its way when the quit's time is up), not
// created (the service failed it), or not known (the service had not answered). A task the
// service created is said to be created; one whose creation was not answered, that it may have
// been; a failure offers no Retry, nor any other button the ended app would have to run. Each
// result is written to the session's log too, so that it is heard without a notification
// service.
TEST(AppStateQuit, WhatTheQuitSaysOfEachTaskItSentIsTrueAndLogged)
{
    enum class Service { creates, createsButTheUploadOutlastsTheQuit, neverAnswers, fails };
    struct Case
    {
        const char *name;
        Service service;
        QString title;
        QString body;
    };
    const QString name = QStringLiteral("Read: the manual");
    const std::vector<Case> cases{
        {"created", Service::creates, QStringLiteral("Report"), QStringLiteral("Task created\n") + unreached},
        {"created, its screenshot still uploading at the deadline", Service::createsButTheUploadOutlastsTheQuit,
         QStringLiteral("Report"),
         QStringLiteral("KestrikBar quit before its attachments were uploaded: some may be missing.")},
        {"unanswered at the deadline", Service::neverAnswers, QStringLiteral("Task may have been created"),
         name + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before sending it again.")},
        {"failed", Service::fails, QStringLiteral("Couldn't create task"),
         name + QStringLiteral(": Internal error\n") + unreached},
    };
    for (const Case &c : cases) {
        for (const bool service : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (service ? ", told by a notification service" : ", without one"));
            QuitHarness q(service);
            AppStateHarness &h = *q.harness;
            Gate held;
            const auto openGates = qScopeGuard([&] { held.open(); });
            if (c.service == Service::neverAnswers) {
                h.fake.onHandler("POST", "list/L1/task", held.holding([](const RecordedRequest &) { return created("t1"); }));
            } else if (c.service == Service::fails) {
                h.fake.onHandler("POST", "list/L1/task",
                                 [](const RecordedRequest &) { return serviceError("Internal error", 500); });
            } else if (c.service == Service::createsButTheUploadOutlastsTheQuit) {
                h.fake.onHandler("POST", "task/t1/attachment", held.holding([](const RecordedRequest &) {
                    return FakeReply::json(R"({"id":"a1","title":"capture"})");
                }));
            }
            QCoro::Task<void> filling = q.sendAScreenshotsTask(name);

            CancellationToken deadline;
            std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
            ASSERT_TRUE(told.has_value());
            if (c.service == Service::neverAnswers || c.service == Service::createsButTheUploadOutlastsTheQuit) {
                ASSERT_TRUE(spinUntil([&] { return held.waiting() == 1; }));
                EXPECT_FALSE(told->isReady()) << "the quit did not wait";
                deadline.cancel();
            }
            runTask(std::move(*told));

            const QString line = QStringLiteral("KestrikBar: ") + c.title + QStringLiteral(" — ")
                                 + QString(c.body).replace(QLatin1Char('\n'), QStringLiteral(" — "));
            EXPECT_EQ(q.logged, QStringList{line});
            EXPECT_EQ(q.shown(), service ? QStringList{c.title + QStringLiteral(" | ") + c.body} : QStringList());
            EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 1U);
            held.open();
            q.spaces.open();
            runTask(std::move(filling));
            ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
            h.settle();
        }
    }
}

// Once the quit has begun (the tasks that waited sent and answered, a recording still being
// saved), a task sent from the popover goes at once and the quit waits for its answer: a
// template's task does not wait for its list (still looked up), as those sent at the quit did
// not, and a task of the list shown goes as it always does; so does the Retry of a failed
// result on show. Its result is told as theirs are.
TEST(AppStateQuit, ATaskSentWhileTheQuitHoldsGoesAtOnceAndIsWaitedFor)
{
    enum class Sent { templatesTask, templatesBulkTask, plainTask, retry };
    struct Case
    {
        const char *name;
        Sent sent;
        QString said;
    };
    const std::vector<Case> cases{
        {"a screenshot's task with the template", Sent::templatesTask,
         QStringLiteral("Report | Task created\n") + unreached},
        {"a bulk job with the template", Sent::templatesBulkTask,
         QStringLiteral("2 tasks created | All tasks created in Kestrik\n") + unreached},
        {"a task of the list shown", Sent::plainTask, QStringLiteral("Report | Task created")},
        {"the Retry of a task that failed before the quit", Sent::retry, QStringLiteral("Report | Task created")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuitHarness q(true);
        AppStateHarness &h = *q.harness;
        Gate creations;
        const auto openGates = qScopeGuard([&] { creations.open(); });
        std::atomic<int> posts{0};
        const bool failFirst = c.sent == Sent::retry;
        h.fake.onHandler("POST", "list/L1/task", creations.holding([&posts, failFirst](const RecordedRequest &) {
            return failFirst && posts++ == 0 ? serviceError("Internal error", 500) : created("t1");
        }));
        int sentBefore = 0;
        if (c.sent == Sent::retry) {
            h.state->draft().setName(QStringLiteral("Plain"));
            h.state->submitDraft();
            creations.open();
            ASSERT_TRUE(spinUntil([&] {
                const auto &shown = h.state->foregroundSubmit();
                return shown && shown->phase.is<ForegroundSubmitPhase::Failed>();
            }));
            creations.close();
            sentBefore = 1;
        }

        CancellationToken deadline;
        EXPECT_FALSE(h.state->quitWork(deadline).has_value()) << "nothing was under way at the quit";

        std::optional<QCoro::Task<void>> filling;
        switch (c.sent) {
        case Sent::templatesTask:
            filling = q.sendAScreenshotsTask(QStringLiteral("Read: the manual"));
            break;
        case Sent::templatesBulkTask:
            filling = h.state->applyTemplate(q.reading);
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(QStringLiteral("Read the contract\nRead the invoice"));
            h.state->submitDraft();
            break;
        case Sent::plainTask:
            h.state->draft().setName(QStringLiteral("Plain"));
            h.state->submitDraft();
            break;
        case Sent::retry:
            h.state->retryForegroundSubmit(*h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID);
            break;
        }
        // The template's list is still looked up, behind its gate.
        ASSERT_TRUE(spinUntil([&] { return creations.waiting() == sentBefore + 1; })) << "it was not sent at once";
        std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
        ASSERT_TRUE(told.has_value()) << "the quit does not wait for it";
        QCoreApplication::processEvents();
        EXPECT_FALSE(told->isReady());
        creations.open();
        runTask(std::move(*told));
        EXPECT_EQ(q.shown(), QStringList{c.said});
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0);
        EXPECT_FALSE(h.state->quitWork(deadline).has_value());

        q.spaces.open();
        if (filling) {
            runTask(std::move(*filling));
        }
        h.settle();
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(),
                  std::size_t(sentBefore + (c.sent == Sent::templatesBulkTask ? 2 : 1)))
            << "sent again when the look-up ended";
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L9/task").empty());
    }
}

// A reminder set just before the quit, whose long list is still being written (the writer
// held at its gate): the quit waits until the list is on disk, and the file then keeps it.
TEST(AppStateQuit, TheQuitWaitsForTheRemindersListToBeOnDisk)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("reminders.json"));
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(2);
    {
        std::vector<PendingReminder> many;
        for (std::size_t i = 0; i < ReminderFile::writtenAsideFrom; ++i) {
            many.push_back(PendingReminder::make(QStringLiteral("Kept %1").arg(i), std::nullopt, later, QTimeZone::utc()));
        }
        ReminderFile(file).write(std::move(many), 1);
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool writing = false;
    ReminderFile::setBeforeWriteForTesting([&] {
        std::unique_lock lock(mutex);
        writing = true;
        opened.wait(lock, [&] { return open; });
    });
    const auto letGo = [&] {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    };

    QuitHarness q(true, file);
    // Before the state goes: its file waits for the write under way.
    const auto unhook = qScopeGuard([&] {
        letGo();
        ReminderFile::setBeforeWriteForTesting({});
    });
    AppStateHarness &h = *q.harness;
    h.state->notifications().startReminders();
    h.state->notifications().scheduleReminder(QStringLiteral("Call the plumber"), std::nullopt,
                                              PointInTime::fromDateTime(later));
    ASSERT_TRUE(spinUntil([&] {
        const std::lock_guard lock(mutex);
        return writing;
    })) << "the list was not written";

    CancellationToken deadline;
    std::optional<QCoro::Task<void>> work = h.state->quitWork(deadline);
    ASSERT_TRUE(work.has_value()) << "the quit does not wait for the list being written";
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(work->isReady());
    letGo();
    runTask(std::move(*work));

    ReminderFile reread(file);
    const std::vector<PendingReminder> kept = reread.read();
    EXPECT_EQ(kept.size(), ReminderFile::writtenAsideFrom + 1);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const PendingReminder &reminder) {
        return reminder.taskName == QStringLiteral("Call the plumber");
    }));
}
