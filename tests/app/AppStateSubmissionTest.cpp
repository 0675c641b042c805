// List selection and the entry of submissions, with the real submission queue against the
// loopback fake.

#include "AppStateHarness.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const std::string createdTask = R"({"id":"t1","name":"Write docs","url":"https://app.example/t/t1"})";

class AppStateSubmissionTest : public ::testing::Test
{
protected:
    AppStateHarness h;

    void SetUp() override
    {
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    }

    const ForegroundSubmitPhase &phase() const { return h.state->foregroundSubmit()->phase; }

    // Every shown session in the order it was announced: the queue may report its first
    // phase before submitDraft() returns.
    void recordShown()
    {
        shown.clear();
        QObject::connect(h.state.get(), &AppState::foregroundSubmitChanged, h.state.get(), [this] {
            if (h.state->foregroundSubmit()) {
                shown.push_back(*h.state->foregroundSubmit());
            }
        });
    }
    std::vector<ForegroundSubmitSession> shown;

    bool ended() const
    {
        const auto &shown = h.state->foregroundSubmit();
        return shown
            && (shown->phase.is<ForegroundSubmitPhase::Done>() || shown->phase.is<ForegroundSubmitPhase::Failed>()
                || shown->phase.is<ForegroundSubmitPhase::BulkDone>());
    }
};

} // namespace

TEST_F(AppStateSubmissionTest, SelectingTheSelectedListOnlyRemembersIt)
{
    ListContext *first = h.state->currentContext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->statuses().size(), 1u) << "the space's statuses before loading ends";
    h.state->draft().setStatus(QStringLiteral("open"));
    h.state->draft().setTags({QStringLiteral("ui")});
    h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("elsewhere"); });

    QSignalSpy contextChanges(h.state.get(), &AppState::currentContextChanged);
    QSignalSpy writes(&h.state->settings(), &SettingsStore::settingsChanged);
    h.state->selectLocation(*h.state->hierarchy().entry(QStringLiteral("L1")));
    EXPECT_EQ(h.state->currentContext(), first);
    EXPECT_EQ(contextChanges.count(), 0);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));
    EXPECT_EQ(h.state->draft().status(), QStringLiteral("open"));
    EXPECT_EQ(h.state->draft().tags().size(), 1u);

    h.state->selectLocation(*h.state->hierarchy().entry(QStringLiteral("A")));
    EXPECT_NE(h.state->currentContext(), first);
    EXPECT_EQ(contextChanges.count(), 1);
    EXPECT_FALSE(h.state->draft().status().has_value());
    EXPECT_TRUE(h.state->draft().tags().empty());
    const SavedLocation saved = *h.settings().lastLocation;
    EXPECT_EQ(saved.listID, QStringLiteral("A"));
    EXPECT_EQ(saved.listName, QStringLiteral("Q1"));
    EXPECT_EQ(saved.pathDescription, QStringLiteral("Product › Roadmap"));
}

TEST(AppStateSubmitRefusals, RefusedSubmissionsLeaveEverythingAsItWas)
{
    struct Case
    {
        const char *name;
        std::function<void(AppStateHarness &)> arrange;
    };
    const std::vector<Case> cases = {
        {"no selected list", [](AppStateHarness &h) { h.state->draft().setName(QStringLiteral("Task")); }},
        {"a submission already shown",
         [](AppStateHarness &h) {
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
             h.state->draft().setName(QStringLiteral("Task"));
             h.state->setForegroundSubmit(ForegroundSubmitSession{QUuid::createUuid(), QStringLiteral("Earlier"),
                                                                  ForegroundSubmitPhase::failed("x", std::nullopt)});
         }},
        {"a name of spaces and tabs",
         [](AppStateHarness &h) {
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
             h.state->draft().setName(QStringLiteral("  \t "));
         }},
        {"a name of line breaks",
         [](AppStateHarness &h) {
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
             h.state->draft().setName(QStringLiteral("\n \r\n"));
         }},
        {"bulk lines without text",
         [](AppStateHarness &h) {
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
             h.state->setIsBulkMode(true);
             h.state->setBulkLines(QStringLiteral("\n   \n\t"));
         }},
        {"an attachment whose file is gone",
         [](AppStateHarness &h) {
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
             h.state->draft().setName(QStringLiteral("Task"));
             StagedAttachment gone = stagedFile(h.folders.tempDir(), QStringLiteral("gone.txt"));
             QFile::remove(gone.fileURL.toLocalFile());
             h.state->draft().setAttachments({gone});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        h.signIn(QStringLiteral("ks_alpha"));
        c.arrange(h);
        const auto shownBefore = h.state->foregroundSubmit();
        const QString nameBefore = h.state->draft().name();

        h.state->submitDraft();
        QCoreApplication::processEvents();
        EXPECT_EQ(h.state->foregroundSubmit(), shownBefore);
        EXPECT_EQ(h.state->submitQueue().pendingCount(), 0);
        EXPECT_EQ(h.state->draft().name(), nameBefore);
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L1/task").empty());
    }
}

TEST_F(AppStateSubmissionTest, ASingleTaskIsShownUntilItEndsAndTheDraftStays)
{
    h.fake.on("POST", "list/L1/task", FakeReply::json(createdTask));
    h.state->draft().setName(QStringLiteral("  Write docs\n"));

    h.state->submitDraft();
    h.state->submitDraft(); // a second click finds the shown session
    ASSERT_TRUE(h.state->foregroundSubmit().has_value());
    EXPECT_EQ(h.state->foregroundSubmit()->taskName, QStringLiteral("Write docs"));
    EXPECT_TRUE(phase().is<ForegroundSubmitPhase::Creating>());
    EXPECT_EQ(h.state->submitQueue().pendingCount(), 1);

    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    ASSERT_TRUE(phase().is<ForegroundSubmitPhase::Done>());
    EXPECT_EQ(phase().as<ForegroundSubmitPhase::Done>()->task.id, QStringLiteral("t1"));
    EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 1u);
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("  Write docs\n"));

    h.state->dismissForegroundSubmit();
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_TRUE(h.state->draft().name().isEmpty());
}

// What the ways to a new task find: a created task with nothing left to retry gives way to
// an empty composer, and anything else the user may still want stays as it is; keys typed on
// a created task's result also set aside one that offers a retry, which the banner offers
// from then on, after any other retry it offers already.
TEST_F(AppStateSubmissionTest, OnlyACreatedResultWithNothingToRetryGivesWayToANewTask)
{
    const CreatedTask task{QStringLiteral("t1"), QStringLiteral("Write docs"),
                           QStringLiteral("https://app.example/t/t1"), std::nullopt};
    const QUuid retry = QUuid::createUuid();
    StagedAttachment file;
    file.filename = QStringLiteral("a.png");
    const auto uploadsToRetry =
        ForegroundSubmitPhase::done(task, {AttachmentUploadFailure{QUuid::createUuid(), file, "Too big"}}, retry);
    const BackgroundJobResult otherRetry{
        BackgroundJobResult::CreateFailed{QStringLiteral("Other"), QStringLiteral("x"), QUuid::createUuid()}};
    struct Case
    {
        const char *name;
        PopoverTab tab;
        ForegroundSubmitPhase phase;
        bool dismissed;
        bool setAside;
        std::optional<BackgroundJobResult> bannerBefore;
        std::optional<BackgroundJobResult> bannerAfter;
    };
    const std::vector<Case> cases = {
        {"task created", PopoverTab::compose, ForegroundSubmitPhase::done(task, {}, std::nullopt), true, true, {}, {}},
        {"bulk created", PopoverTab::compose, ForegroundSubmitPhase::bulkDone({task}, {}, std::nullopt), true, true,
         {}, {}},
        {"uploads to retry", PopoverTab::compose, uploadsToRetry, false, true, {},
         BackgroundJobResult{BackgroundJobResult::UploadPartialFailure{task.name, task.url, 1,
                                                                       QStringLiteral("a.png: Too big"), retry}}},
        {"bulk lines to retry", PopoverTab::compose,
         ForegroundSubmitPhase::bulkDone({task}, {BulkFailure{QUuid::createUuid(), QStringLiteral("b"), "x"}}, retry),
         false, true, {}, BackgroundJobResult{BackgroundJobResult::BulkPartial{1, 1, retry}}},
        // Set aside behind the retry the banner offers, which stays until it is answered.
        {"uploads to retry, another retry in the banner", PopoverTab::compose, uploadsToRetry, false, true,
         otherRetry, otherRetry},
        {"creation failed, its job no longer kept", PopoverTab::compose, ForegroundSubmitPhase::failed("x", retry),
         false, false, {}, {}},
        {"still creating", PopoverTab::compose, ForegroundSubmitPhase::creating(), false, false, {}, {}},
        {"result behind the Tasks tab", PopoverTab::myDay, ForegroundSubmitPhase::done(task, {}, std::nullopt), false,
         false, {}, {}},
    };
    for (const auto &c : cases) {
        for (const bool keys : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (keys ? ", keys typed" : ", a way to a new task"));
            h.state->draft().setName(QStringLiteral("Write docs"));
            h.state->setActiveTab(c.tab);
            h.state->setLastBackgroundJobResult(c.bannerBefore);
            h.state->setForegroundSubmit(
                ForegroundSubmitSession{QUuid::createUuid(), QStringLiteral("Write docs"), c.phase});

            const bool ended = keys ? h.state->setFinishedSubmitAside() : h.state->dismissFinishedSubmit();
            const bool expected = keys ? c.setAside : c.dismissed;
            EXPECT_EQ(ended, expected);
            EXPECT_EQ(!h.state->foregroundSubmit().has_value(), expected);
            EXPECT_EQ(h.state->draft().name().isEmpty(), expected);
            EXPECT_EQ(h.state->activeTab(), c.tab);
            EXPECT_TRUE(h.state->lastBackgroundJobResult() == (keys ? c.bannerAfter : c.bannerBefore));
            h.state->setForegroundSubmit(std::nullopt);
        }
    }
}

// The service creates the task, then the connection ends before any byte of its reply: the
// create goes out once, and the user is told the connection was lost.
TEST_F(AppStateSubmissionTest, ACreateWhoseReplyNeverComesIsSentOnceAndFailsAsANetworkError)
{
    h.fake.on("POST", "list/L1/task", FakeReply::hangingUp(Hangup::Close));
    h.state->draft().setName(QStringLiteral("Write docs"));
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    const auto *failed = phase().as<ForegroundSubmitPhase::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, QStringLiteral("Couldn't reach Kestrik. Check your connection."));
    EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 1u);
}

// When a file cannot be copied aside for the job, nothing is sent, the draft stays, and the
// composer's error line says which file and why, until the files change or Create is
// pressed again.
TEST(AppStateSubmitRefusals, AFileThatCannotBeCopiedIsNamedWithTheReason)
{
    struct Case
    {
        const char *name;
        std::function<void(AppStateHarness &, const StagedAttachment &)> spoil;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"the file was deleted before Create",
         [](AppStateHarness &, const StagedAttachment &file) { QFile::remove(file.fileURL.toLocalFile()); },
         QStringLiteral("The file is no longer there.")},
        {"the private temporary folder is taken",
         [](AppStateHarness &h, const StagedAttachment &) {
             const QString privateFolder =
                 h.folders.tempDir() + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
             QDir(privateFolder).removeRecursively();
             QFile taken(privateFolder);
             ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
         },
         QStringLiteral("Couldn't prepare a private temporary folder: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.state->draft().setName(QStringLiteral("Task"));
        const StagedAttachment kept = stagedFile(h.folders.tempDir(), QStringLiteral("kept.txt"));
        const StagedAttachment spoiled = stagedFile(h.folders.tempDir(), QStringLiteral("report.pdf"));
        h.state->draft().setAttachments({spoiled, kept});
        c.spoil(h, spoiled);

        h.state->submitDraft();
        QCoreApplication::processEvents();
        EXPECT_FALSE(h.state->foregroundSubmit().has_value());
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L1/task").empty());
        EXPECT_EQ(h.state->draft().name(), QStringLiteral("Task"));
        EXPECT_EQ(h.state->draft().attachments().size(), 2u);
        const QString text = h.state->submitError().value_or(QString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Nothing was sent: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("“report.pdf”"))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason, Qt::CaseInsensitive)) << text.toStdString();

        h.state->draft().setAttachments({kept});
        EXPECT_FALSE(h.state->submitError().has_value()) << "the files changed";
    }
}

TEST_F(AppStateSubmissionTest, BulkSessionsAreNamedByTheirTaskCount)
{
    h.fake.on("POST", "list/L1/task", FakeReply::json(createdTask));
    recordShown();
    for (const auto &[lines, name, count] : std::vector<std::tuple<QString, QString, int>>{
             {QStringLiteral("one\n\ntwo\n three "), QStringLiteral("3 tasks"), 3},
             {QStringLiteral("\n only \n"), QStringLiteral("1 tasks"), 1},
         }) {
        SCOPED_TRACE(name.toStdString());
        h.state->setIsBulkMode(true);
        h.state->setBulkLines(lines);
        shown.clear();
        h.state->submitDraft();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().taskName, name);
        EXPECT_EQ(shown.front().phase, ForegroundSubmitPhase::bulkCreating(0, count));
        ASSERT_TRUE(spinUntil([&] { return ended(); }));
        EXPECT_TRUE(phase().is<ForegroundSubmitPhase::BulkDone>());
        EXPECT_EQ(h.state->bulkLines(), lines) << "kept while the result is shown";
        h.state->dismissForegroundSubmit();
        EXPECT_FALSE(h.state->isBulkMode());
        EXPECT_TRUE(h.state->bulkLines().isEmpty());
    }
}

TEST_F(AppStateSubmissionTest, ABackgroundedJobNoLongerTouchesTheShownSession)
{
    Gate creation;
    h.fake.onHandler("POST", "list/L1/task",
                     creation.holding([](const RecordedRequest &) { return FakeReply::json(createdTask); }));
    h.state->draft().setName(QStringLiteral("First"));
    h.state->submitDraft();
    const QUuid first = h.state->foregroundSubmit()->jobID;

    h.state->backgroundActiveSubmit();
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_EQ(h.notificationCenter->authorizationRequests, 1);
    EXPECT_TRUE(h.state->submitQueue().backgroundedJobIDs().contains(first));

    h.state->draft().setName(QStringLiteral("Second"));
    h.state->submitDraft();
    ASSERT_TRUE(h.state->foregroundSubmit().has_value());
    const QUuid second = h.state->foregroundSubmit()->jobID;
    EXPECT_NE(first, second);

    creation.open();
    ASSERT_TRUE(spinUntil([&] { return ended() && h.state->submitQueue().pendingCount() == 0; }));
    EXPECT_EQ(h.state->foregroundSubmit()->jobID, second);
    EXPECT_TRUE(phase().is<ForegroundSubmitPhase::Done>());
}

// A job that has ended by the time it is sent to the background (its reply came before the
// call) stays where it is: its result on show, with its Retry, the draft as it was, nothing
// counted as running in the background and nothing on the banner. Sent there, its result
// would go nowhere.
TEST_F(AppStateSubmissionTest, AJobThatHasEndedStaysOnShowWhenSentToTheBackground)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "created");
        h.fake.on("POST", "list/L1/task", fails ? serviceError("List is locked", 500) : FakeReply::json(createdTask));
        h.state->draft().setName(QStringLiteral("Write docs"));
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] { return ended() && h.state->submitQueue().pendingCount() == 0; }));
        const ForegroundSubmitSession result = *h.state->foregroundSubmit();

        h.state->backgroundActiveSubmit();
        EXPECT_EQ(h.state->foregroundSubmit(), result);
        EXPECT_EQ(h.state->draft().name(), QStringLiteral("Write docs"));
        EXPECT_TRUE(h.state->submitQueue().backgroundedJobIDs().isEmpty());
        EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value());
        EXPECT_EQ(h.state->submitQueue().failedJobCount(), fails ? 1 : 0);
        h.state->dismissForegroundSubmit();
    }
}

TEST_F(AppStateSubmissionTest, RetryRunsTheFailedJobUnderTheShownSession)
{
    h.fake.onSequence("POST", "list/L1/task",
                      {serviceError("List is locked", 500), FakeReply::json(createdTask)});
    h.state->draft().setName(QStringLiteral("Write docs"));
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    const auto *failed = phase().as<ForegroundSubmitPhase::Failed>();
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(failed->retryJobID.has_value());
    const QUuid jobID = h.state->foregroundSubmit()->jobID;

    recordShown();
    h.state->retryForegroundSubmit(*failed->retryJobID);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().jobID, jobID);
    EXPECT_TRUE(shown.front().phase.is<ForegroundSubmitPhase::Creating>());
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_TRUE(phase().is<ForegroundSubmitPhase::Done>());
    EXPECT_EQ(h.state->foregroundSubmit()->jobID, jobID);
}

TEST_F(AppStateSubmissionTest, RetryingAJobTheQueueNoLongerHoldsEndsTheSessionAsFailed)
{
    h.fake.on("POST", "list/L1/task", serviceError("List is locked", 500));
    h.state->draft().setName(QStringLiteral("Write docs"));
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    const QUuid retryID = *phase().as<ForegroundSubmitPhase::Failed>()->retryJobID;

    // Retried meanwhile from elsewhere (a notification's action).
    h.state->submitQueue().retry(retryID, h.state->client(), {}, true);
    ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));

    h.state->retryForegroundSubmit(retryID);
    EXPECT_EQ(phase(), ForegroundSubmitPhase::failed(AppState::retryUnavailableText(), std::nullopt));
}

TEST_F(AppStateSubmissionTest, RetryingABulkSessionShowsOneTaskBeingCreated)
{
    h.fake.on("POST", "list/L1/task", serviceError("List is locked", 500));
    h.state->setIsBulkMode(true);
    h.state->setBulkLines(QStringLiteral("a\nb"));
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    std::optional<QUuid> retryID;
    if (const auto *failed = phase().as<ForegroundSubmitPhase::Failed>()) {
        retryID = failed->retryJobID;
    } else if (const auto *done = phase().as<ForegroundSubmitPhase::BulkDone>()) {
        retryID = done->retryJobID;
    }
    ASSERT_TRUE(retryID.has_value());

    recordShown();
    h.state->retryForegroundSubmit(*retryID);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().phase, ForegroundSubmitPhase::bulkCreating(0, 1));
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
}

TEST_F(AppStateSubmissionTest, DismissingAFailureLetsTheQueueDropTheFailedJob)
{
    h.fake.on("POST", "list/L1/task", serviceError("List is locked", 500));
    h.state->draft().setName(QStringLiteral("Write docs"));
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 1);

    h.state->dismissForegroundSubmit();
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 0);

    // Without a shown session a retry does nothing.
    h.state->retryForegroundSubmit(QUuid::createUuid());
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
}

// A failed task set aside by a typed key is offered by the banner alone: the draft that held
// it is gone. The next task, sent to the background while the service is still down, fails
// too with no notification service to take its result: the first stays kept, files and all,
// and the banner keeps offering it.
TEST_F(AppStateSubmissionTest, AFailureSetAsideStaysOfferedWhenTheNextTaskFailsInTheBackground)
{
    h.fake.on("POST", "list/L1/task", serviceError("Service unavailable", 500));
    h.state->draft().setName(QStringLiteral("First"));
    h.state->draft().setAttachments({stagedFile(h.folders.tempDir(), QStringLiteral("plan.pdf"))});
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    const auto *failed = phase().as<ForegroundSubmitPhase::Failed>();
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(failed->retryJobID.has_value());
    const QUuid first = *failed->retryJobID;
    ASSERT_TRUE(h.state->setFinishedSubmitAside());
    EXPECT_TRUE(h.state->draft().name().isEmpty());

    ASSERT_NO_FATAL_FAILURE(h.submitInTheBackground(QStringLiteral("Second")));
    EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 2u);

    const std::optional<FailedSubmitJob> kept = h.state->submitQueue().failedJob(first);
    ASSERT_TRUE(kept.has_value()) << "the first task is gone";
    const auto *create = std::get_if<FailedSubmitJob::CreateTask>(&kept->job);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->payload.taskName, QStringLiteral("First"));
    ASSERT_EQ(create->payload.attachments.size(), 1u);
    EXPECT_TRUE(QFile::exists(create->payload.attachments.front().fileURL.toLocalFile())) << "its file is gone";
    ASSERT_TRUE(h.state->lastBackgroundJobResult().has_value());
    EXPECT_EQ(h.state->lastBackgroundJobResult()->retryJobID(), first) << "the banner no longer offers it";
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 2);

    // Once the first is answered, the second shows with its own retry.
    h.state->answerBackgroundJobResult();
    ASSERT_TRUE(h.state->lastBackgroundJobResult().has_value());
    const auto *second = std::get_if<BackgroundJobResult::CreateFailed>(&h.state->lastBackgroundJobResult()->outcome);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->taskName, QStringLiteral("Second"));
    EXPECT_TRUE(h.state->submitQueue().failedJob(second->retryJobID).has_value());
}

// A banner that offers a retry stays until it is answered (its Retry, or dismissed); newer
// results wait behind it and come in order, a result that offers nothing giving way to a
// newer one. Nothing offered is let go before the user has answered it.
TEST_F(AppStateSubmissionTest, ABannerThatOffersRetryStaysUntilItIsAnsweredAndNewerResultsWaitBehindIt)
{
    // No notification service: every background result goes to the banner.
    h.fake.onSequence("POST", "list/L1/task",
                      {serviceError("List is locked", 500), FakeReply::json(createdTask),
                       serviceError("Still locked", 500), FakeReply::json(createdTask)});
    const auto shownRetryID = [&] {
        const auto &banner = h.state->lastBackgroundJobResult();
        return banner ? banner->retryJobID() : std::nullopt;
    };
    // Of the account signed in (user 1), whose session shows it.
    const BackgroundJobResult created{
        BackgroundJobResult::Success{QStringLiteral("Write docs"), QStringLiteral("https://app.example/t/t1")}, 1};

    h.submitInTheBackground(QStringLiteral("First"));
    const auto first = shownRetryID();
    ASSERT_TRUE(first.has_value()) << "the failed creation is offered for retry";

    // A success and a newer failure wait: the first failure stays on show, and retryable.
    h.submitInTheBackground(QStringLiteral("Second"));
    h.submitInTheBackground(QStringLiteral("Third"));
    h.submitInTheBackground(QStringLiteral("Fourth"));
    EXPECT_EQ(shownRetryID(), first);
    EXPECT_TRUE(h.state->submitQueue().failedJob(*first));
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 2);

    // Answered: the waiting failure comes next (the success before it gives way), then the
    // newest success.
    h.state->answerBackgroundJobResult();
    const auto third = shownRetryID();
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third, first);
    EXPECT_TRUE(h.state->submitQueue().failedJob(*third));
    EXPECT_TRUE(h.state->submitQueue().failedJob(*first)) << "answering is the banner's Retry or dismiss to do";
    h.state->answerBackgroundJobResult();
    EXPECT_EQ(h.state->lastBackgroundJobResult(), created);
    h.state->answerBackgroundJobResult();
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value());

    // A success on show gives way to a newer result at once.
    h.fake.on("POST", "list/L1/task", FakeReply::json(createdTask));
    h.submitInTheBackground(QStringLiteral("Fifth"));
    EXPECT_EQ(h.state->lastBackgroundJobResult(), created);
    h.fake.on("POST", "list/L1/task", serviceError("Locked again", 500));
    h.submitInTheBackground(QStringLiteral("Sixth"));
    ASSERT_TRUE(shownRetryID().has_value());
}

namespace {

// How the account whose failure is on the banner gives way to the other, and comes back.
struct AccountAway
{
    const char *name;
    std::function<void(AppStateHarness &)> away;
    std::function<void(AppStateHarness &)> back;
    // The account goes while the task is still being created: its failure comes after,
    // and `thenIn` signs the other account in.
    bool whileItRuns = false;
    std::function<void(AppStateHarness &)> thenIn = [](AppStateHarness &) {};
};

void PrintTo(const AccountAway &road, std::ostream *out)
{
    *out << road.name;
}

class ABannerAcrossAccounts : public ::testing::TestWithParam<AccountAway>
{
};

} // namespace

// A task sent to the background fails with no notification service: the banner offers it
// with its Retry. While another account is signed in, the banner offers nothing of the
// first account's (also when the failure comes after the account went), and that account's
// own failure shows alone. Once the first account is back, the banner offers its failure
// again, and its Retry sends it once, with that account's token.
TEST_P(ABannerAcrossAccounts, AFailureIsOfferedOnlyInItsOwnAccountsSession)
{
    // Outlive the fake, whose threads use them.
    Gate creation;
    std::atomic<int> creations{0};
    AppStateHarness h;
    const auto openCreation = qScopeGuard([&] { creation.open(); });
    if (!GetParam().whileItRuns) {
        creation.open();
    }
    h.fake.onHandler("POST", "list/L1/task", creation.holding([&](const RecordedRequest &) {
        return ++creations == 1 ? serviceError("List is locked", 500) : FakeReply::json(createdTask);
    }));
    h.fake.on("POST", "list/L3/task", serviceError("Ideas are frozen", 500));
    h.signIn(QStringLiteral("ks_beta"));
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));

    if (GetParam().whileItRuns) {
        h.state->draft().setName(QStringLiteral("Write docs"));
        h.state->submitDraft();
        h.state->backgroundActiveSubmit();
        ASSERT_TRUE(spinUntil([&] { return creation.waiting() == 1; }));
        GetParam().away(h);
        creation.open();
        ASSERT_NO_FATAL_FAILURE(h.waitForBackgroundResults());
        EXPECT_EQ(h.state->submitQueue().failedJobCount(), 1);
        GetParam().thenIn(h);
    } else {
        h.submitInTheBackground(QStringLiteral("Write docs"));
        ASSERT_EQ(h.failedTaskOnTheBanner(), "Write docs");
        GetParam().away(h);
    }
    ASSERT_EQ(h.signedInUser(), 2);
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "the other account's failure is offered";
    h.select(QStringLiteral("w2"), QStringLiteral("L3"));
    h.submitInTheBackground(QStringLiteral("Sketch the logo"));
    EXPECT_EQ(h.failedTaskOnTheBanner(), "Sketch the logo");

    GetParam().back(h);
    ASSERT_EQ(h.signedInUser(), 1);
    ASSERT_EQ(h.failedTaskOnTheBanner(), "Write docs") << "the failure did not come back with its account";
    h.state->retryBackgroundJobResult();
    ASSERT_NO_FATAL_FAILURE(h.waitForBackgroundResults());
    const std::vector<RecordedRequest> sent = h.fake.requestsTo("POST", "list/L1/task");
    ASSERT_EQ(sent.size(), 2u) << "the banner's Retry sent nothing";
    EXPECT_EQ(AppStateHarness::token(sent.back()), "ks_alpha");
    // Its result, with no notification service; the other account's failure still waits.
    ASSERT_TRUE(h.state->lastBackgroundJobResult().has_value());
    EXPECT_TRUE(std::holds_alternative<BackgroundJobResult::Success>(h.state->lastBackgroundJobResult()->outcome));
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ABannerAcrossAccounts,
    ::testing::Values(
        AccountAway{"SwitchedToTheOtherAndBack",
                    [](AppStateHarness &h) { runTask(h.state->switchAccount(2, false)); },
                    [](AppStateHarness &h) { runTask(h.state->switchAccount(1, false)); }},
        AccountAway{"SignedOutInAsTheOtherAndInAgain",
                    [](AppStateHarness &h) {
                        h.state->signOut();
                        h.signIn(QStringLiteral("ks_beta"));
                    },
                    [](AppStateHarness &h) { h.signIn(QStringLiteral("ks_alpha")); }},
        AccountAway{"RemovedAndAddedAgain", [](AppStateHarness &h) { runTask(h.state->removeAccount(1)); },
                    [](AppStateHarness &h) { h.signIn(QStringLiteral("ks_alpha")); }},
        AccountAway{"SwitchedWhileItRunsAndBack",
                    [](AppStateHarness &h) { runTask(h.state->switchAccount(2, false)); },
                    [](AppStateHarness &h) { runTask(h.state->switchAccount(1, false)); }, true},
        AccountAway{"SignedOutWhileItRunsInAsTheOtherAndInAgain", [](AppStateHarness &h) { h.state->signOut(); },
                    [](AppStateHarness &h) { h.signIn(QStringLiteral("ks_alpha")); }, true,
                    [](AppStateHarness &h) { h.signIn(QStringLiteral("ks_beta")); }}),
    [](const ::testing::TestParamInfo<AccountAway> &info) { return std::string(info.param.name); });
