// The submission engine end to end against the loopback fake: phases, routes, stored
// failed jobs and their retries, file copies, banners and the account a job belongs to.

#include "SubmissionHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using Kind = RecordingSubmissionNotifier::Kind;
using Phase = ForegroundSubmitPhase;

namespace {

// The message expected on each file of a job whose account has no stored token.
const QString notSignedIn = QStringLiteral("You're not signed in. Add your Kestrik API token in Settings.");

// Each test gets its own harness, so stored jobs, fake replies and notifications don't carry over.
// The queue reference is initialised from h and must stay declared after it.
class BackgroundSubmitQueueTest : public ::testing::Test
{
protected:
    SubmissionHarness h;
    BackgroundSubmitQueue &queue = *h.queue;
};

TEST_F(BackgroundSubmitQueueTest, OneTaskWithoutFilesReportsCreatingThenDone)
{
    PhaseLog log;
    // Enqueueing doesn't run the job to its end. The job is counted as pending at once, and
    // h.settle() lets it finish before the phases are checked.
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Fix login")), h.client, QUuid::createUuid(), log.callback());
    EXPECT_EQ(queue.pendingCount(), 1) << "counted before the job starts";
    h.settle();

    const CreatedTask task{QStringLiteral("T1"), QStringLiteral("Fix login"), QStringLiteral("https://app.example/t/T1"),
                           std::nullopt};
    // Without files no uploading phase may appear between the two. The empty list and the missing
    // retry id say that nothing is left to do.
    EXPECT_EQ(log.phases, (std::vector<Phase>{Phase::creating(), Phase::done(task, {}, std::nullopt)}));
    EXPECT_EQ(queue.failedJobCount(), 0);
    EXPECT_TRUE(h.notifier->notifications.empty());
}

TEST_F(BackgroundSubmitQueueTest, OneTaskWithFilesUploadsThemAfterCreationAndDeletesTheCopies)
{
    const auto a = h.file(QStringLiteral("a.png"));
    const auto b = h.file(QStringLiteral("b.txt"));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("With files"), {a, b}), h.client, QUuid::createUuid(),
                  log.callback());
    h.settle();

    // The size is asserted before the phases are indexed, so a shorter log ends the test instead
    // of reading past its end.
    ASSERT_EQ(log.phases.size(), 4u);
    EXPECT_EQ(log.phases[0], Phase::creating());
    EXPECT_EQ(log.phases[1], Phase::uploading(1, 2));
    EXPECT_EQ(log.phases[2], Phase::uploading(2, 2));
    ASSERT_TRUE(log.last().is<Phase::Done>());
    EXPECT_TRUE(log.last().as<Phase::Done>()->failedUploads.empty());
    EXPECT_EQ(h.uploadedNames(), (std::vector<std::string>{"/api/v2/task/T1/attachment a.png",
                                                           "/api/v2/task/T1/attachment b.txt"}));
    // Both uploads succeeded, so the job has no further use for its copies. The failing-upload
    // test shows the opposite for a file that still needs a retry.
    EXPECT_FALSE(SubmissionHarness::exists(a));
    EXPECT_FALSE(SubmissionHarness::exists(b));
}

TEST_F(BackgroundSubmitQueueTest, BulkWithARateLimitInTheMiddleWaitsOnceAndResendsOnce)
{
    std::vector<QString> names;
    for (int i = 1; i <= 25; ++i) {
        names.push_back(QStringLiteral("Line %1").arg(i));
    }
    std::atomic<int> seen{0};
    auto create = h.createReply();
    h.fake.onHandler("POST", "list/L1/task", [&](const RecordedRequest &request) {
        // The count reaches 13 a single time, so the resend counts as 14 and gets a normal reply.
        if (++seen == 13) {
            return FakeReply::json(R"({"err":"slow down"})", 429).withHeader("Retry-After", "2");
        }
        return create(request);
    });
    PhaseLog log;
    queue.enqueueBulk(SubmissionHarness::bulk(names), h.client, QUuid::createUuid(), log.callback());
    h.settle();

    EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 26u);
    // The single wait takes its 2 seconds from the Retry-After header. The harness's sleeper
    // records it, which makes the length of the wait checkable.
    EXPECT_EQ(h.sleeper->waitSeconds(), std::vector<double>{2.0});
    ASSERT_TRUE(log.last().is<Phase::BulkDone>());
    const auto &done = *log.last().as<Phase::BulkDone>();
    ASSERT_EQ(done.created.size(), 25u);
    // Names are compared by position, so a refused line that was put at the end of the run instead
    // of being resent in place would show up here.
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(done.created[i].name, names[i]) << "created in line order";
    }
    EXPECT_TRUE(done.failures.empty());
    EXPECT_EQ(done.retryJobID, std::nullopt);
    ASSERT_EQ(log.phases.size(), 26u);
    EXPECT_EQ(log.phases[0], Phase::bulkCreating(1, 25));
    EXPECT_EQ(log.phases[24], Phase::bulkCreating(25, 25));
    // This walks through all 26 requests, so the resent line must carry the same kind of body as
    // the others.
    for (const auto &request : h.fake.requestsTo("POST", "list/L1/task")) {
        const auto body = nlohmann::json::parse(request.body);
        EXPECT_FALSE(body.contains("markdown_description")) << "bulk lines carry no description";
        EXPECT_EQ(body.at("status"), "open");
    }
}

// A refused line doesn't stop the lines after it: c is created between the failures of b and d.
// The stored job then holds b and d alone, since repeating a and c would create them twice.
TEST_F(BackgroundSubmitQueueTest, PartialBulkFailureKeepsOnlyTheFailedLinesForRetry)
{
    auto create = h.createReply();
    h.fake.onHandler("POST", "list/L1/task", [&](const RecordedRequest &request) {
        const auto name = nlohmann::json::parse(request.body).at("name").get<std::string>();
        // The choice goes by the task name in the body and not by a request count, so the result
        // doesn't depend on the order in which the lines are sent.
        if (name == "b" || name == "d") {
            return serviceError("Rejected " + name, 400);
        }
        return create(request);
    });
    PhaseLog log;
    queue.enqueueBulk(SubmissionHarness::bulk({"a", "b", "c", "d"}), h.client, QUuid::createUuid(), log.callback());
    h.settle();

    ASSERT_TRUE(log.last().is<Phase::BulkDone>());
    const auto &done = *log.last().as<Phase::BulkDone>();
    EXPECT_EQ(done.created.size(), 2u);
    ASSERT_EQ(done.failures.size(), 2u);
    EXPECT_EQ(done.failures[0].line, "b");
    EXPECT_EQ(done.failures[0].message, "Rejected b");
    ASSERT_TRUE(done.retryJobID);
    const auto stored = queue.failedJob(*done.retryJobID);
    ASSERT_TRUE(stored);
    // The pointer refers to the job inside stored, so stored has to live as long as job is used.
    const auto *job = std::get_if<FailedSubmitJob::BulkCreate>(&stored->job);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->payload.taskNames, (std::vector<QString>{"b", "d"}));
    // The template is kept unchanged, so the retried lines get the same fields as the ones that
    // were created.
    EXPECT_EQ(job->payload.fieldTemplate, SubmissionHarness::bulk({}).fieldTemplate);

    // The retry creates only those two lines.
    h.fake.onHandler("POST", "list/L1/task", h.createReply());
    // Clearing the records makes the count below cover the retry alone, without the four requests
    // of the first run.
    h.fake.clearRecords();
    // A second log is used because done refers to an entry inside the first. Appending more phases
    // there could move its entries and leave done dangling.
    PhaseLog again;
    queue.retry(*done.retryJobID, h.client, again.callback(), false);
    h.settle();
    EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 2u);
    ASSERT_TRUE(again.last().is<Phase::BulkDone>());
    EXPECT_EQ(again.last().as<Phase::BulkDone>()->created.size(), 2u);
}

// A 503 reply is tried again within the same job before the file counts as failed. The user's
// retry afterwards is a separate run that starts from the stored job.
TEST_F(BackgroundSubmitQueueTest, UploadFailuresAreRetriedByTheUploaderThenGivenUpAndKeptForRetry)
{
    const auto good = h.file(QStringLiteral("good.png"));
    const auto bad = h.file(QStringLiteral("bad.png"));
    // The expected task id further down is T1 and not att, so the creation is answered by the
    // harness's own route and this handler decides the uploads.
    h.fake.onAnything([](const RecordedRequest &request) {
        if (filenameOf(request) == "bad.png") {
            return serviceError("Storage is unhappy", 503);
        }
        return FakeReply::json(R"({"id":"att"})");
    });
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Uploads"), {good, bad}), h.client, QUuid::createUuid(),
                  log.callback());
    h.settle();

    int badAttempts = 0;
    for (const auto &request : h.fake.requests()) {
        // Counting the requests by file name separates the repeated attempts for bad.png from the
        // single upload of good.png and the creation.
        badAttempts += filenameOf(request) == "bad.png" ? 1 : 0;
    }
    EXPECT_EQ(badAttempts, 5) << "five attempts in all, then given up";
    ASSERT_TRUE(log.last().is<Phase::Done>());
    const auto &done = *log.last().as<Phase::Done>();
    ASSERT_EQ(done.failedUploads.size(), 1u);
    EXPECT_EQ(done.failedUploads[0].attachment, bad);
    ASSERT_TRUE(done.retryJobID);
    EXPECT_FALSE(SubmissionHarness::exists(good)) << "the uploaded copy is deleted";
    EXPECT_TRUE(SubmissionHarness::exists(bad)) << "the failed copy waits for the retry";

    // Retry of the failed upload: only that file goes, to the existing task.
    h.fake.onAnything([](const RecordedRequest &) { return FakeReply::json(R"({"id":"att"})"); });
    h.fake.clearRecords();
    PhaseLog again;
    queue.retry(*done.retryJobID, h.client, again.callback(), false);
    // The first call has already taken the stored job, so the id no longer leads to one. The
    // pending count of 1 confirms that no second run was started.
    queue.retry(*done.retryJobID, h.client, again.callback(), false); // a second click does nothing
    EXPECT_EQ(queue.pendingCount(), 1);
    h.settle();
    // No creation is sent on this retry, so the task in its result has to come from the stored
    // job: id, name and link must match the first run.
    const CreatedTask rebuilt{QStringLiteral("T1"), QStringLiteral("Uploads"), QStringLiteral("https://app.example/t/T1"),
                              std::nullopt};
    // There is no creating phase, and the total is 1 and not 2, because only the failed file
    // belongs to the retry.
    EXPECT_EQ(again.phases, (std::vector<Phase>{Phase::uploading(1, 1), Phase::done(rebuilt, {}, std::nullopt)}));
    EXPECT_EQ(h.uploadedNames(), std::vector<std::string>{"/api/v2/task/T1/attachment bad.png"});
    EXPECT_FALSE(SubmissionHarness::exists(bad));
    EXPECT_EQ(queue.failedJobCount(), 0);
}

TEST_F(BackgroundSubmitQueueTest, RetryOfAFailedCreationRunsTheWholeJobAgainWithoutAPastReminder)
{
    const auto a = h.file(QStringLiteral("a.png"));
    auto payload = SubmissionHarness::payload(QStringLiteral("Later"), {a});
    // The reminder is set relative to the harness's clock h.now, which the test moves by hand. It
    // lies 600 seconds ahead when the job is first queued.
    payload.reminderFireDate = h.now.addingSeconds(600);
    h.fake.on("POST", "list/L1/task", serviceError("List is locked", 403));
    PhaseLog log;
    queue.enqueue(payload, h.client, QUuid::createUuid(), log.callback());
    h.settle();

    // A refused creation ends in Failed and not in Done, since there is no task to report. The
    // retry id then stands for the whole job, including its files and reminder.
    ASSERT_TRUE(log.last().is<Phase::Failed>());
    const auto retryID = log.last().as<Phase::Failed>()->retryJobID;
    ASSERT_TRUE(retryID);
    EXPECT_EQ(log.last().as<Phase::Failed>()->message, "List is locked");
    EXPECT_TRUE(h.uploadedNames().empty()) << "no upload without a task";
    // The copy must survive the failed creation, because the retry has to upload it after creating
    // the task.
    EXPECT_TRUE(SubmissionHarness::exists(a));
    EXPECT_TRUE(h.notifier->reminders.empty());

    // Time passes beyond the reminder before the user retries.
    h.now = h.now.addingSeconds(3600);
    h.fake.onHandler("POST", "list/L1/task", h.createReply());
    PhaseLog again;
    queue.retry(*retryID, h.client, again.callback(), false);
    h.settle();
    ASSERT_TRUE(again.last().is<Phase::Done>());
    EXPECT_EQ(h.uploadedNames().size(), 1u);
    EXPECT_FALSE(SubmissionHarness::exists(a));
    EXPECT_TRUE(h.notifier->reminders.empty()) << "a reminder whose time has passed is not scheduled";
}

TEST_F(BackgroundSubmitQueueTest, ReminderIsScheduledWithTheNameTheServiceReplied)
{
    // The reply gives another name than the payload and leaves out the link. The reminder must
    // follow the reply in both: the new name and no URL.
    h.fake.on("POST", "list/L1/task",
              FakeReply::json(R"({"id":"T9","name":"Renamed by the service"})"));
    auto payload = SubmissionHarness::payload(QStringLiteral("Typed name"));
    payload.reminderFireDate = h.now.addingSeconds(600);
    // A null callback is allowed. The job then runs without reporting phases, and the reminder is
    // checked through the notifier.
    queue.enqueue(payload, h.client, QUuid::createUuid(), nullptr);
    h.settle();
    ASSERT_EQ(h.notifier->reminders.size(), 1u);
    EXPECT_EQ(h.notifier->reminders[0].taskName, "Renamed by the service");
    EXPECT_EQ(h.notifier->reminders[0].taskURL, std::nullopt);
    EXPECT_EQ(h.notifier->reminders[0].fireDate, *payload.reminderFireDate);
}

TEST_F(BackgroundSubmitQueueTest, JobSentToTheBackgroundMidRunEndsInANotificationAndClearsTheBadge)
{
    // The gate holds back the reply to the creation, so the job is certain to be still running
    // when it's sent to the background.
    h.fake.onHandler("POST", "list/L1/task", h.gate.holding(FakeReply::json(R"({"id":"T1","name":"Bg"})")));
    PhaseLog log;
    const QUuid jobID = QUuid::createUuid();
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Bg")), h.client, jobID, log.callback());
    // Waiting for the request to arrive makes sure the creating phase belongs to the time before
    // the job was marked.
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestCount() == 1; }));
    queue.markBackgrounded(jobID);
    EXPECT_EQ(queue.backgroundedCount(), 1);
    h.gate.open();
    h.settle();

    // The phase sent before marking stays in the log. The outcome goes to the notifier instead, so
    // the same result isn't reported twice.
    EXPECT_EQ(log.phases, std::vector<Phase>{Phase::creating()}) << "no final phase for a backgrounded job";
    ASSERT_EQ(h.notifier->notifications.size(), 1u);
    EXPECT_EQ(h.notifier->notifications[0].kind, Kind::TaskCreated);
    EXPECT_EQ(h.notifier->notifications[0].taskName, "Bg");
    EXPECT_EQ(queue.backgroundedCount(), 0);
    EXPECT_EQ(h.badgeCalls, 2) << "once on marking, once on ending";
    EXPECT_EQ(h.banner, std::nullopt) << "a posted notification leaves no banner";
}

// Both creations wait at one gate, so the two jobs overlap for certain. Marking goes by job id,
// which means the first job must still end in its own callback with Done.
TEST_F(BackgroundSubmitQueueTest, TwoJobsRunSideBySideAndOnlyTheBackgroundedOneNotifies)
{
    h.fake.onHandler("POST", "list/L1/task", h.gate.holding(FakeReply::json(R"({"id":"T1","name":"x"})")));
    PhaseLog first;
    PhaseLog second;
    const QUuid secondID = QUuid::createUuid();
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("one")), h.client, QUuid::createUuid(), first.callback());
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("two")), h.client, secondID, second.callback());
    EXPECT_EQ(queue.pendingCount(), 2);
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestCount() == 2; })) << "both creations in flight at once";
    queue.markBackgrounded(secondID);
    h.gate.open();
    h.settle();
    EXPECT_TRUE(first.last().is<Phase::Done>());
    // The second log stops at creating, which together with the single notification shows that the
    // outcome was sent by one way only.
    EXPECT_EQ(second.phases, std::vector<Phase>{Phase::creating()});
    EXPECT_EQ(h.notifier->notifications.size(), 1u);
}

// Whenever a background result's notification is not delivered, the banner shows it: for
// jobs sent to the background and for every retry started from the banner, whatever its
// kind and outcome. A failed job behind a banner is offered by it and stored.
struct BannerCase
{
    const char *name;
    // Has to leave the queue with a job whose result is due in the background, either under a
    // marked id or through a retry with the last argument true. The test body settles it
    // afterwards.
    std::function<void(SubmissionHarness &)> start;
    // Gets the banner as it stands after settling and the queue, so a case can check that the
    // retry id offered is also stored.
    std::function<void(const std::optional<BackgroundJobResult> &, const BackgroundSubmitQueue &)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in reports. Without
// it the struct would be printed as raw bytes.
void PrintTo(const BannerCase &c, std::ostream *out)
{
    *out << c.name;
}

// Starts a job under an id already sent to the background.
QUuid backgrounded(SubmissionHarness &h)
{
    const QUuid jobID = QUuid::createUuid();
    // Marking comes before enqueueing, as arguments are evaluated before the call they belong to.
    // The job is therefore in the background from its first step and can't finish in the popover.
    h.queue->markBackgrounded(jobID);
    return jobID;
}

// A task created in the popover whose file the service refused; gives the retry id.
QUuid failedUploadJob(SubmissionHarness &h)
{
    // This handler stays installed after the function returns. A caller that wants the retry to
    // succeed has to replace it, while the case that fails again relies on it.
    h.fake.onAnything([](const RecordedRequest &) { return serviceError("quota", 400); });
    PhaseLog log;
    h.queue->enqueue(SubmissionHarness::payload("Banner task", {h.file("a.png")}), h.client, QUuid::createUuid(),
                     log.callback());
    // The job must be finished before the function returns, because its callback writes to the
    // local log.
    h.settle();
    return *log.last().as<Phase::Done>()->retryJobID;
}

// The service refuses the bulk line "b" and creates the others.
void refuseLineB(SubmissionHarness &h)
{
    // The reply function is captured by value in the handler, which outlives this function.
    auto create = h.createReply();
    h.fake.onHandler("POST", "list/L1/task", [create](const RecordedRequest &r) {
        // The quotes are part of the search, so only a JSON string that is exactly b matches and
        // not some other word in the body with that letter in it.
        return r.body.find("\"b\"") != std::string::npos ? serviceError("no", 400) : create(r);
    });
}

// A bulk job in the popover whose line "b" the service refused; gives the retry id.
QUuid failedBulkLines(SubmissionHarness &h)
{
    refuseLineB(h);
    PhaseLog log;
    h.queue->enqueueBulk(SubmissionHarness::bulk({"a", "b"}), h.client, QUuid::createUuid(), log.callback());
    h.settle();
    // The stored job holds line b alone. The refusing handler is still active, so a retry fails
    // again unless the caller installs another reply.
    return *log.last().as<Phase::BulkDone>()->retryJobID;
}

// The banner's retry id, stored as the queue's only failed job.
void expectOnlyStoredJob(const std::optional<QUuid> &retryID, const BackgroundSubmitQueue &queue)
{
    // A failed ASSERT leaves only this helper, not the test that called it. It's needed before the
    // id is dereferenced in the next line.
    ASSERT_TRUE(retryID);
    EXPECT_TRUE(queue.failedJob(*retryID));
    // A count of 1 after a retry also shows that the earlier stored job is gone and hasn't been
    // left beside the new one.
    EXPECT_EQ(queue.failedJobCount(), 1);
}

void expectBulkPartial(const std::optional<BackgroundJobResult> &banner, const BackgroundSubmitQueue &queue,
                       int createdCount, int failureCount)
{
    ASSERT_TRUE(banner);
    // A run that created nothing is also a BulkPartial, with a created count of 0. There is a
    // retry id in each case checked here.
    const auto *partial = std::get_if<BackgroundJobResult::BulkPartial>(&banner->outcome);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->createdCount, createdCount);
    EXPECT_EQ(partial->failureCount, failureCount);
    expectOnlyStoredJob(partial->retryJobID, queue);
}

class BannerWhenNotificationsAreRefused : public ::testing::TestWithParam<BannerCase>
{
};

TEST_P(BannerWhenNotificationsAreRefused, ShowsTheOutcome)
{
    SubmissionHarness h;
    // Refused notifications are still recorded by the notifier, so the test can tell a
    // notification that was refused from one that was not even attempted.
    h.notifier->allowed = false;
    GetParam().start(h);
    h.settle();
    ASSERT_FALSE(h.notifier->notifications.empty()) << "the notification was asked for first";
    GetParam().check(h.banner, *h.queue);
    // A refused notification must not keep the job in the badge count: showing the banner ends it
    // just as a delivered notification does.
    EXPECT_EQ(h.queue->backgroundedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, BannerWhenNotificationsAreRefused,
    ::testing::Values(
        BannerCase{"success",
                   [](SubmissionHarness &h) {
                       h.queue->enqueue(SubmissionHarness::payload("Banner task"), h.client, backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &) {
                       ASSERT_TRUE(banner);
                       // The expected Success is wrapped in Outcome so that the whole variant is
                       // compared, which checks its kind and its values in one step.
                       EXPECT_EQ(banner->outcome, BackgroundJobResult::Outcome(BackgroundJobResult::Success{
                                                      "Banner task", QStringLiteral("https://app.example/t/T1")}));
                   }},
        BannerCase{"createFailed",
                   [](SubmissionHarness &h) {
                       h.fake.on("POST", "list/L1/task", serviceError("Nope", 400));
                       h.queue->enqueue(SubmissionHarness::payload("Banner task"), h.client, backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &queue) {
                       ASSERT_TRUE(banner);
                       const auto *failed = std::get_if<BackgroundJobResult::CreateFailed>(&banner->outcome);
                       ASSERT_TRUE(failed);
                       EXPECT_EQ(failed->taskName, "Banner task");
                       EXPECT_EQ(failed->message, "Nope");
                       expectOnlyStoredJob(failed->retryJobID, queue);
                   }},
        BannerCase{"uploadPartialFailure",
                   [](SubmissionHarness &h) {
                       auto gone = h.file("gone.png");
                       // The file is removed and its recorded size cleared, so the upload fails at
                       // the presence check with a fixed message and without a refused request.
                       // The other file, ok.png, goes through, which leaves a failure count of 1.
                       QFile::remove(gone.fileURL.toLocalFile());
                       gone.fileSizeBytes.reset();
                       h.queue->enqueue(SubmissionHarness::payload("Banner task", {h.file("ok.png"), gone}), h.client,
                                        backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &queue) {
                       ASSERT_TRUE(banner);
                       const auto *partial = std::get_if<BackgroundJobResult::UploadPartialFailure>(&banner->outcome);
                       ASSERT_TRUE(partial);
                       EXPECT_EQ(partial->failureCount, 1);
                       // The summary puts the file name in front of the uploader's message, here
                       // "gone.png: " and the text for a missing file.
                       EXPECT_EQ(partial->failureMessage, "gone.png: Attachment file not found on disk.");
                       expectOnlyStoredJob(partial->retryJobID, queue);
                   }},
        BannerCase{"bulkSuccess",
                   [](SubmissionHarness &h) {
                       h.queue->enqueueBulk(SubmissionHarness::bulk({"a", "b"}), h.client, backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &) {
                       ASSERT_TRUE(banner);
                       EXPECT_EQ(banner->outcome, BackgroundJobResult::Outcome(BackgroundJobResult::BulkSuccess{2}));
                   }},
        BannerCase{"bulkPartial",
                   [](SubmissionHarness &h) {
                       refuseLineB(h);
                       // Lines a and c are created and b is refused, which gives the counts 2 and
                       // 1 in the check.
                       h.queue->enqueueBulk(SubmissionHarness::bulk({"a", "b", "c"}), h.client, backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &queue) { expectBulkPartial(banner, queue, 2, 1); }},
        BannerCase{"bulk that created nothing",
                   [](SubmissionHarness &h) {
                       h.fake.on("POST", "list/L1/task", serviceError("down", 400));
                       h.queue->enqueueBulk(SubmissionHarness::bulk({"a", "b"}), h.client, backgrounded(h), nullptr);
                   },
                   [](const auto &banner, const auto &queue) { expectBulkPartial(banner, queue, 0, 2); }},
        BannerCase{"banner retry of failed uploads that arrive",
                   [](SubmissionHarness &h) {
                       const QUuid retryID = failedUploadJob(h);
                       // The reply is replaced after the first run has failed and before the retry
                       // starts. Set earlier, it would let the first upload succeed and leave no
                       // job to retry.
                       h.fake.onAnything([](const RecordedRequest &) { return FakeReply::json(R"({"id":"att"})"); });
                       h.queue->retry(retryID, h.client, nullptr, true);
                   },
                   [](const auto &banner, const auto &queue) {
                       ASSERT_TRUE(banner);
                       EXPECT_EQ(banner->outcome, BackgroundJobResult::Outcome(BackgroundJobResult::Success{
                                                      "Banner task", QStringLiteral("https://app.example/t/T1")}));
                       // Once the files have arrived the stored job must be gone, or the finished
                       // upload could be started again.
                       EXPECT_EQ(queue.failedJobCount(), 0);
                   }},
        BannerCase{"banner retry of failed uploads that fail again",
                   [](SubmissionHarness &h) { h.queue->retry(failedUploadJob(h), h.client, nullptr, true); },
                   [](const auto &banner, const auto &queue) {
                       ASSERT_TRUE(banner);
                       const auto *partial = std::get_if<BackgroundJobResult::UploadPartialFailure>(&banner->outcome);
                       ASSERT_TRUE(partial);
                       EXPECT_EQ(partial->taskName, "Banner task");
                       EXPECT_EQ(partial->failureCount, 1);
                       EXPECT_EQ(partial->failureMessage, "a.png: quota");
                       expectOnlyStoredJob(partial->retryJobID, queue);
                   }},
        BannerCase{"banner retry of failed uploads for a signed-out account",
                   [](SubmissionHarness &h) {
                       const QUuid retryID = failedUploadJob(h);
                       // Removing account 1's token and making account 2 active leaves the job's
                       // own account without a token while another is signed in. The retry must
                       // fail and must not use account 2.
                       h.storedTokens.erase(1);
                       h.settings.activeAccountID = 2;
                       h.queue->retry(retryID, h.client, nullptr, true);
                   },
                   [](const auto &banner, const auto &queue) {
                       ASSERT_TRUE(banner);
                       const auto *partial = std::get_if<BackgroundJobResult::UploadPartialFailure>(&banner->outcome);
                       ASSERT_TRUE(partial) << "the task exists: its files failed, not its creation";
                       EXPECT_EQ(partial->failureMessage, "a.png: " + notSignedIn);
                       expectOnlyStoredJob(partial->retryJobID, queue);
                   }},
        BannerCase{"banner retry of bulk lines that all fail again",
                   [](SubmissionHarness &h) {
                       const QUuid retryID = failedBulkLines(h);
                       // All creations are refused now. The retry holds line b alone, so the
                       // result is 0 created and 1 failed, without the line a created earlier.
                       h.fake.on("POST", "list/L1/task", serviceError("down", 400));
                       h.queue->retry(retryID, h.client, nullptr, true);
                   },
                   [](const auto &banner, const auto &queue) { expectBulkPartial(banner, queue, 0, 1); }}),
    [](const auto &info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "bulk that
        // created nothing" becomes "bulk_that_created_nothing". The cast is needed because
        // std::isalnum is undefined for negative char values.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// A retry started with the last argument true may still have a callback. It gets the progress
// phases, but the end result goes to the notifier, so the Done phase is absent from the log.
TEST_F(BackgroundSubmitQueueTest, ForceNotifyStillShowsIntermediatePhasesButNotTheFinalOne)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.fake.on("POST", "list/L1/task", serviceError("Nope", 400));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("x"), {a}), h.client, QUuid::createUuid(), log.callback());
    h.settle();
    // The id is copied out of the log, and the retry writes to a second log, so the phases of the
    // two runs can be checked apart.
    const auto retryID = *log.last().as<Phase::Failed>()->retryJobID;

    h.fake.onHandler("POST", "list/L1/task", h.createReply());
    PhaseLog forced;
    queue.retry(retryID, h.client, forced.callback(), true);
    h.settle();
    EXPECT_EQ(forced.phases, (std::vector<Phase>{Phase::creating(), Phase::uploading(1, 1)}));
    ASSERT_EQ(h.notifier->notifications.size(), 1u);
    EXPECT_EQ(h.notifier->notifications[0].kind, Kind::TaskCreated);
}

TEST_F(BackgroundSubmitQueueTest, RetryFromTheBannerWithNotificationsRefusedSetsANewBanner)
{
    h.fake.on("POST", "list/L1/task", serviceError("Nope", 400));
    h.notifier->allowed = false;
    const QUuid jobID = QUuid::createUuid();
    queue.markBackgrounded(jobID);
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Banner")), h.client, jobID, nullptr);
    h.settle();
    ASSERT_TRUE(h.banner);
    // The id is copied before the retry, because the next outcome replaces the banner it was read
    // from.
    const QUuid firstRetry = *h.banner->retryJobID();

    queue.retry(firstRetry, h.client, nullptr, true);
    h.settle();
    // One write for each of the two outcomes. Reading the banner again without this check could
    // pick up the old one.
    ASSERT_EQ(h.bannerWrites, 2);
    const QUuid secondRetry = *h.banner->retryJobID();
    EXPECT_NE(secondRetry, firstRetry) << "a job that fails again gets a new retry id";
    // The first id is used up by the retry, and only the new one leads to a stored job. A stale
    // banner can't start the same job twice.
    EXPECT_FALSE(queue.failedJob(firstRetry));
    EXPECT_TRUE(queue.failedJob(secondRetry));
}

// A retry normally runs in view. Passing the session's job id ties it to the popover, so
// markBackgrounded with that id must find the running retry.
TEST_F(BackgroundSubmitQueueTest, RetrySentToTheBackgroundIsReportedLikeAnyBackgroundJob)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.fake.onAnything([](const RecordedRequest &) { return serviceError("quota", 400); });
    PhaseLog log;
    const QUuid sessionJob = QUuid::createUuid();
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("R"), {a}), h.client, sessionJob, log.callback());
    h.settle();
    const auto retryID = *log.last().as<Phase::Done>()->retryJobID;

    // The popover retries under its session's job id, then the user sends it away.
    h.fake.onAnything(h.gate.holding(FakeReply::json(R"({"id":"att"})")));
    h.notifier->allowed = false;
    // The badge calls are compared with this starting value, so the two expected calls, one on
    // marking and one on ending, belong to the retry alone.
    const int badgeBefore = h.badgeCalls;
    // The first run's requests are dropped here, so that a request count of 1 below means that the
    // retry's upload has reached the fake.
    h.fake.clearRecords();
    queue.retry(retryID, h.client, log.callback(), false, sessionJob);
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestCount() == 1; })) << "the upload is in flight";
    queue.markBackgrounded(sessionJob);
    EXPECT_EQ(queue.backgroundedCount(), 1);
    h.gate.open();
    h.settle();

    EXPECT_EQ(queue.backgroundedCount(), 0) << "the badge count returns to zero";
    EXPECT_EQ(h.badgeCalls, badgeBefore + 2);
    ASSERT_EQ(h.notifier->notifications.size(), 1u);
    // This retry only uploads a file, yet its success is reported for the whole task: no failures
    // in the notification and a Success with name and link in the banner.
    EXPECT_EQ(h.notifier->notifications[0].failureCount, 0);
    ASSERT_TRUE(h.banner) << "refused notification: the banner shows it";
    EXPECT_EQ(h.banner->outcome, BackgroundJobResult::Outcome(BackgroundJobResult::Success{
                                     "R", QStringLiteral("https://app.example/t/T1")}));
}

TEST_F(BackgroundSubmitQueueTest, DiscardingAFailedJobRemovesItsRecordAndItsCopies)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.fake.on("POST", "list/L1/task", serviceError("Nope", 400));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("x"), {a}), h.client, QUuid::createUuid(), log.callback());
    h.settle();
    const auto retryID = *log.last().as<Phase::Failed>()->retryJobID;
    ASSERT_TRUE(SubmissionHarness::exists(a));

    // The spy has to exist before the discard, since it records only signals sent after its
    // creation. One discard must give exactly one signal.
    QSignalSpy changed(&queue, &BackgroundSubmitQueue::failedJobsChanged);
    queue.discardFailed(retryID);
    EXPECT_FALSE(SubmissionHarness::exists(a));
    EXPECT_FALSE(queue.failedJob(retryID));
    EXPECT_EQ(changed.count(), 1);
    // The id leads to no stored job any more, so the retry must return without starting anything,
    // and the pending count stays 0.
    queue.retry(retryID, h.client, log.callback(), false);
    EXPECT_EQ(queue.pendingCount(), 0) << "a discarded job cannot be retried";
}

TEST_F(BackgroundSubmitQueueTest, AJobKeepsItsAccountsTokenWhenTheUserSwitchesAccounts)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.fake.onHandler("POST", "list/L1/task",
                     h.gate.holding(FakeReply::json(R"({"id":"T1","name":"Mine","url":"https://app.example/t/T1"})")));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Mine"), {a}), h.client, QUuid::createUuid(), log.callback());
    // The creation has to be in flight before the switch. Otherwise the test couldn't tell a token
    // chosen at the start from one read later.
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestCount() == 1; }));

    // Switch to account 2 while the creation is in flight.
    h.settings.activeAccountID = 2;
    h.activeAuth->set(QStringLiteral("token-two"));
    h.gate.open();
    h.settle();

    ASSERT_TRUE(log.last().is<Phase::Done>());
    // The creation went out before the switch and the upload follows after it. Both must carry
    // token-one, although the active token is token-two by then.
    for (const auto &request : h.fake.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::optional<std::string>("token-one")) << request.path;
    }
}

TEST_F(BackgroundSubmitQueueTest, SigningTheAccountOutFailsTheFilesOfItsTaskUntilItSignsInAgain)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.fake.onHandler("POST", "list/L1/task",
                     h.gate.holding(FakeReply::json(R"({"id":"T1","name":"Mine","url":"https://app.example/t/T1"})")));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Mine"), {a}), h.client, QUuid::createUuid(), log.callback());
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestCount() == 1; }));

    // Account 1 is signed out; account 2 becomes active.
    h.storedTokens.erase(1);
    queue.accountSignedOut(1);
    h.settings.activeAccountID = 2;
    h.activeAuth->set(QStringLiteral("token-two"));
    h.gate.open();
    h.settle();

    // The creation had reached the service before the sign-out, so the job ends in Done with a
    // failed file and not in Failed.
    ASSERT_TRUE(log.last().is<Phase::Done>());
    const auto &done = *log.last().as<Phase::Done>();
    ASSERT_EQ(done.failedUploads.size(), 1u);
    EXPECT_EQ(done.failedUploads[0].message, notSignedIn);
    EXPECT_TRUE(h.uploadedNames().empty()) << "nothing was sent with another account's token";
    const QUuid retryID = *done.retryJobID;

    // Retrying while the account is still signed out: the task exists, so the result is
    // that of an upload retry whose file failed, never a failed creation.
    h.fake.clearRecords();
    PhaseLog again;
    queue.retry(retryID, h.client, again.callback(), false);
    // Nothing is settled between the retry and this check. Without a token the retry reports its
    // result before it returns, and there is no uploading phase.
    ASSERT_EQ(again.phases.size(), 1u);
    const auto *waiting = again.last().as<Phase::Done>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->task, (CreatedTask{QStringLiteral("T1"), QStringLiteral("Mine"),
                                          QStringLiteral("https://app.example/t/T1"), std::nullopt}));
    ASSERT_EQ(waiting->failedUploads.size(), 1u);
    EXPECT_EQ(waiting->failedUploads[0].attachment, a);
    EXPECT_EQ(waiting->failedUploads[0].message, notSignedIn);
    ASSERT_TRUE(waiting->retryJobID);
    const QUuid newRetryID = *waiting->retryJobID;
    EXPECT_NE(newRetryID, retryID) << "a retry id works once";
    EXPECT_FALSE(queue.failedJob(retryID));
    EXPECT_TRUE(queue.failedJob(newRetryID));
    EXPECT_TRUE(SubmissionHarness::exists(a)) << "the file waits for the next retry";
    EXPECT_EQ(queue.pendingCount(), 0);
    // No request may leave at all, neither without a token nor with the one of account 2.
    EXPECT_EQ(h.fake.requestCount(), 0u);

    // Signed in again (with a new token): the retry runs under account 1, not the active one.
    h.storedTokens[1] = QStringLiteral("token-one-new");
    queue.retry(newRetryID, h.client, again.callback(), false);
    h.settle();
    ASSERT_TRUE(again.last().is<Phase::Done>());
    EXPECT_TRUE(again.last().as<Phase::Done>()->failedUploads.empty());
    // The single request is the upload. A second one would mean that the task had been created
    // again.
    ASSERT_EQ(h.fake.requests().size(), 1u);
    EXPECT_EQ(h.fake.requests()[0].header("Authorization"), std::optional<std::string>("token-one-new"));
    EXPECT_FALSE(SubmissionHarness::exists(a));
}

// Once the service has created the task, nothing that fails afterwards makes the job a
// failed creation, whose retry would create the task a second time.
TEST(SubmissionAfterCreation, NothingThatFailsLaterTurnsTheJobIntoAFailedCreation)
{
    struct Case
    {
        const char *name;
        bool bulk;
        bool failReminder;
        // Chooses the phase at which the callback throws. It picks moments when at least one task
        // already exists, because only there would a repeated creation make a duplicate.
        std::function<bool(const Phase &)> callbackThrowsAt;
    };
    const auto never = [](const Phase &) { return false; };
    const std::vector<Case> cases{
        {"the reminder cannot be scheduled", false, true, never},
        {"the phase callback throws on the first upload", false, false,
         [](const Phase &p) { return p == Phase::uploading(1, 1); }},
        {"the phase callback throws on the second bulk line", true, false,
         [](const Phase &p) { return p == Phase::bulkCreating(2, 2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SubmissionHarness h;
        h.notifier->failReminders = c.failReminder;
        std::vector<Phase> phases;
        const PhaseCallback onPhase = [&](const Phase &phase) {
            // The phase is stored before the throw, so the log stays complete and its last entry
            // is still the job's real outcome.
            phases.push_back(phase);
            if (c.callbackThrowsAt(phase)) {
                throw std::runtime_error("the view is gone");
            }
        };
        const auto a = h.file(QStringLiteral("a.png"));
        if (c.bulk) {
            h.queue->enqueueBulk(SubmissionHarness::bulk({"one", "two"}), h.client, QUuid::createUuid(), onPhase);
        } else {
            auto payload = SubmissionHarness::payload(QStringLiteral("Once"), {a});
            // Each single-task case carries a reminder, but scheduling fails only where
            // failReminder is set. The upload case therefore tests the throwing callback alone.
            payload.reminderFireDate = h.now.addingSeconds(600);
            h.queue->enqueue(payload, h.client, QUuid::createUuid(), onPhase);
        }
        h.settle();

        // The number of creations is the main point: one for the single task and two for the bulk
        // lines, with none repeated after the error.
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), c.bulk ? 2u : 1u);
        ASSERT_FALSE(phases.empty());
        if (c.bulk) {
            ASSERT_TRUE(phases.back().is<Phase::BulkDone>());
            // Line two was created although the report for it threw, so a broken callback costs
            // neither the line nor the final phase.
            EXPECT_EQ(phases.back().as<Phase::BulkDone>()->created.size(), 2u);
        } else {
            ASSERT_TRUE(phases.back().is<Phase::Done>()) << "not reported as a failed creation";
            EXPECT_TRUE(phases.back().as<Phase::Done>()->failedUploads.empty());
            EXPECT_EQ(h.uploadedNames(), std::vector<std::string>{"/api/v2/task/T1/attachment a.png"});
            EXPECT_FALSE(SubmissionHarness::exists(a));
        }
        EXPECT_EQ(h.queue->failedJobCount(), 0) << "nothing to retry";
    }
}

TEST(UploadFailureSummary, NamesOnlyTheFirstFailure)
{
    // Fills in only the file name and the message, the two parts the summary shows. The ids are
    // random and take no part in the comparison.
    auto failure = [](const char *name, const char *message) {
        return AttachmentUploadFailure{QUuid::createUuid(), StagedAttachment{QUuid::createUuid(), {}, name, false, false, std::nullopt, std::nullopt, false}, message};
    };
    // Without failures there is no summary at all, not an empty text. A single failure gives
    // "name: message", and only several put the count in front, with the first file in the list
    // standing for the rest.
    EXPECT_EQ(BackgroundSubmitQueue::uploadFailureSummary({}), std::nullopt);
    EXPECT_EQ(BackgroundSubmitQueue::uploadFailureSummary({failure("a.png", "too big")}), "a.png: too big");
    EXPECT_EQ(BackgroundSubmitQueue::uploadFailureSummary(
                  {failure("a.png", "too big"), failure("b.png", "x"), failure("c.png", "y")}),
              "3 attachments failed. a.png: too big");
}

} // namespace
