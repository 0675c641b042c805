// Jobs whose files go to an external store, the links written for them, and upload
// retries that change between the store and the service.

#include "SubmissionHarness.h"
#include "features/capture/attachments/AttachmentLinkFormatter.h"
#include "features/storage/StorageProviderRegistry.h"
#include "platform/InMemorySecretStore.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using Phase = ForegroundSubmitPhase;

namespace {

// Exercises the path from staged files to a store, then to links in the task description or a
// comment. A test picks a provider in `h.settings`, enqueues or retries a job, waits for it to
// finish, and then checks the phases reported, the requests the fake service recorded, and which
// staged copies still exist. The harness queue works with an in-memory store that fails the names
// put in `failing`; two tests build a separate queue over the real registry instead.
class ExternalStoreSubmissionTest : public ::testing::Test
{
protected:
    SubmissionHarness h;
    // A reference into `h`, so `h` must be declared first: members are initialised in declaration
    // order. It is not the queue that `queueWithCloudinary` returns.
    BackgroundSubmitQueue &queue = *h.queue;

    // Only the starting choice. The retry tests change this setting between the first run and the
    // retry.
    void SetUp() override { h.settings.storageProvider = StorageProviderKind::cloudinary; }

    std::string createdDescription() const
    {
        // `at(0)` throws when no task was created, so a missing creation request fails the test
        // here.
        const auto body = nlohmann::json::parse(h.fake.requestsTo("POST", "list/L1/task").at(0).body);
        // The marker separates a request without the key from one that sends an empty description.
        return body.value("markdown_description", std::string("<absent>"));
    }

    // A queue with the real registry and a real store in place of the in-memory one:
    // Cloudinary, its upload API played by `cloudinary`.
    std::unique_ptr<BackgroundSubmitQueue> queueWithCloudinary(const FakeKestrikService &cloudinary)
    {
        auto secrets = std::make_shared<platform::InMemorySecretStore>();
        BackgroundSubmitQueue::Dependencies deps;
        // Captures the fixture and reads the settings at each call, so the Cloudinary values set
        // further down and any later change are seen. The returned queue must not outlive the
        // fixture.
        deps.settings = [this] { return h.settings; };
        deps.showBackgroundJobResult = [](BackgroundJobResult) {};
        deps.notifier = h.notifier;
        // Both Cloudinary origins point at the local fake, so whichever one a request uses, it is
        // recorded there.
        deps.makeStorageProvider = StorageProviderRegistry::factory(
            StorageServices::make(std::make_shared<StorageCredentialStore>(QStringLiteral("test.kestrikbar"), secrets),
                                  std::make_shared<HttpSession>(), {cloudinary.origin(), cloudinary.origin()}));
        deps.uploadQueue = &h.uploadQueue;
        // The spaces are deliberate: the upload path is later expected to be
        // `/v1_1/demo/auto/upload`, which holds only if the name is trimmed.
        h.settings.cloudinaryCloudName = QStringLiteral(" demo ");
        h.settings.cloudinaryUploadPreset = QStringLiteral("kb");
        return std::make_unique<BackgroundSubmitQueue>(std::move(deps));
    }
};

TEST_F(ExternalStoreSubmissionTest, FilesGoToTheStoreBeforeCreationAndFailedOnesAreKept)
{
    const auto first = h.file(QStringLiteral("shot.png"));
    const auto second = h.file(QStringLiteral("demo.mov"));
    // One file succeeds and one fails in the same job, so both outcomes can be checked side by
    // side.
    h.store->failing.insert(QStringLiteral("demo.mov"));
    auto payload = SubmissionHarness::payload(QStringLiteral("Ext"), {first, second});
    payload.request.markdownDescription = QStringLiteral("  Fix login \n");
    PhaseLog log;
    queue.enqueue(payload, h.client, QUuid::createUuid(), log.callback());
    h.settle();

    // Three upload steps for two files (0, 1 and 2 of 2), then creation, then the end. The count
    // also advances for the rejected `demo.mov`; otherwise 2 of 2 would not be reached.
    ASSERT_EQ(log.phases.size(), 5u);
    EXPECT_EQ(log.phases[0], Phase::uploading(0, 2));
    EXPECT_EQ(log.phases[1], Phase::uploading(1, 2));
    EXPECT_EQ(log.phases[2], Phase::uploading(2, 2));
    EXPECT_EQ(log.phases[3], Phase::creating());
    ASSERT_TRUE(log.last().is<Phase::Done>());
    const auto &done = *log.last().as<Phase::Done>();
    ASSERT_EQ(done.failedUploads.size(), 1u);
    EXPECT_EQ(done.failedUploads[0].message, "Upload rejected by the store.");
    // The typed text is trimmed before the rule is added, and only the file the store accepted
    // gets a link.
    EXPECT_EQ(createdDescription(), "Fix login\n\n---\n\n[shot.png](https://files.example/shot.png)");
    EXPECT_TRUE(h.uploadedNames().empty()) << "no file of the job goes to the service";
    // A staged copy is deleted once its file has arrived. The failed one stays because a retry has
    // to read it again.
    EXPECT_FALSE(SubmissionHarness::exists(first));
    EXPECT_TRUE(SubmissionHarness::exists(second));
}

TEST_F(ExternalStoreSubmissionTest, WithoutFilesTheStoreIsNotUsed)
{
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Plain")), h.client, QUuid::createUuid(), log.callback());
    h.settle();
    // With nothing to upload, creation is the first phase; there is no "0 of 0" step before it.
    EXPECT_EQ(log.phases.front(), Phase::creating());
    EXPECT_TRUE(h.store->uploadedNames.empty());
    EXPECT_EQ(createdDescription(), "<absent>");
}

TEST_F(ExternalStoreSubmissionTest, AllStoreUploadsFailingLeavesTheDescriptionUntouched)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.store->failing.insert(QStringLiteral("a.png"));
    auto payload = SubmissionHarness::payload(QStringLiteral("Ext"), {a});
    payload.request.markdownDescription = QStringLiteral("  as typed ");
    queue.enqueue(payload, h.client, QUuid::createUuid(), nullptr);
    h.settle();
    // The outer spaces survive. `appendLinks` trims even when given no links, so passing this text
    // through it would have produced "as typed".
    EXPECT_EQ(createdDescription(), "  as typed ");
}

// Fails the service uploads, so the job ends with an upload retry stored.
QUuid storeUploadRetry(SubmissionHarness &h, std::vector<StagedAttachment> files)
{
    // Overrides the choice made in `SetUp` and stays in force afterwards, so a caller that wants
    // the store must select it again before retrying.
    h.settings.storageProvider = StorageProviderKind::kestrik;
    h.fake.onAnything([](const RecordedRequest &) { return serviceError("quota", 400); });
    PhaseLog log;
    h.queue->enqueue(SubmissionHarness::payload(QStringLiteral("Task"), std::move(files)), h.client, QUuid::createUuid(),
                     log.callback());
    h.settle();
    // Drops the first run's requests, so that callers count only what the retry sends.
    h.fake.clearRecords();
    // Dereferenced without a check: this relies on the task being created while its uploads fail,
    // which ends the job in `Done` with a retry ID.
    return *log.last().as<Phase::Done>()->retryJobID;
}

TEST_F(ExternalStoreSubmissionTest, UploadRetryToAStorePostsTheLinksAsOneComment)
{
    const auto a = h.file(QStringLiteral("a.png"));
    const auto b = h.file(QStringLiteral("b.png"));
    const QUuid retryID = storeUploadRetry(h, {a, b});
    h.settings.storageProvider = StorageProviderKind::cloudinary;
    // The helper answered with status 400, so the comment needs its own successful reply for the
    // retry to succeed.
    h.fake.on("POST", "task/T1/comment", FakeReply::json(R"({"id":"c1"})"));
    PhaseLog log;
    queue.retry(retryID, h.client, log.callback(), false);
    h.settle();

    ASSERT_TRUE(log.last().is<Phase::Done>());
    EXPECT_TRUE(log.last().as<Phase::Done>()->failedUploads.empty());
    const auto comments = h.fake.requestsTo("POST", "task/T1/comment");
    // The task already exists, so the links can't go into its creation request. Two files still
    // give a single comment, one link per line, with no rule because no text precedes them.
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(comments[0].body).at("comment_text"),
              "[a.png](https://files.example/a.png)\n[b.png](https://files.example/b.png)");
    EXPECT_FALSE(SubmissionHarness::exists(a));
    EXPECT_FALSE(SubmissionHarness::exists(b));
}

TEST_F(ExternalStoreSubmissionTest, AFailedLinkCommentMakesTheRetryAFailureAndKeepsTheCopies)
{
    const auto a = h.file(QStringLiteral("a.png"));
    const auto b = h.file(QStringLiteral("b.png"));
    const QUuid retryID = storeUploadRetry(h, {a, b});
    h.settings.storageProvider = StorageProviderKind::cloudinary;
    // The files fail at different stages: the store rejects `a.png`, while `b.png` is stored but
    // its link can't be posted.
    h.store->failing.insert(QStringLiteral("a.png"));
    h.fake.on("POST", "task/T1/comment", serviceError("Comments are off", 400));
    PhaseLog log;
    queue.retry(retryID, h.client, log.callback(), false);
    h.settle();

    ASSERT_TRUE(log.last().is<Phase::Done>());
    const auto &done = *log.last().as<Phase::Done>();
    ASSERT_EQ(done.failedUploads.size(), 2u) << "never reported as success";
    EXPECT_EQ(done.failedUploads[0].attachment, a);
    EXPECT_EQ(done.failedUploads[0].message, "Upload rejected by the store.");
    // A stored file whose link never reached the task counts as failed, and carries the comment's
    // error rather than one from the store.
    EXPECT_EQ(done.failedUploads[1].attachment, b);
    EXPECT_EQ(done.failedUploads[1].message, "Comments are off");
    ASSERT_TRUE(done.retryJobID);
    EXPECT_TRUE(queue.failedJob(*done.retryJobID));
    EXPECT_TRUE(SubmissionHarness::exists(a));
    // Kept although the store accepted the file, since the new retry job still lists it.
    EXPECT_TRUE(SubmissionHarness::exists(b));
}

TEST_F(ExternalStoreSubmissionTest, FilesThatFailedAtTheStoreGoToTheServiceWhenSettingsChanged)
{
    const auto a = h.file(QStringLiteral("a.png"));
    h.store->failing.insert(QStringLiteral("a.png"));
    PhaseLog log;
    queue.enqueue(SubmissionHarness::payload(QStringLiteral("Ext"), {a}), h.client, QUuid::createUuid(), log.callback());
    h.settle();
    const QUuid retryID = *log.last().as<Phase::Done>()->retryJobID;

    // The store would still reject `a.png`, so the retry can only succeed by following the setting
    // as it is now, not as it was when the job was enqueued.
    h.settings.storageProvider = StorageProviderKind::kestrik;
    queue.retry(retryID, h.client, log.callback(), false);
    h.settle();
    EXPECT_EQ(h.uploadedNames(), std::vector<std::string>{"/api/v2/task/T1/attachment a.png"});
    // A file attached to the task directly needs no link, so no comment is posted.
    EXPECT_TRUE(h.fake.requestsTo("POST", "task/T1/comment").empty());
}

TEST_F(ExternalStoreSubmissionTest, TheRegistrysStoreTakesTheFilesAndItsAddressesBecomeTheLinks)
{
    // Declared before the queue, so it is destroyed after it and can answer for as long as the
    // queue exists.
    FakeKestrikService cloudinary;
    cloudinary.onAnything([](const RecordedRequest &request) {
        // Builds the address from the uploaded file's name, so each link can be traced back to its
        // file.
        return FakeReply::json(R"({"secure_url":"https://res.example/)" + filenameOf(request) + R"("})");
    });
    const auto realQueue = queueWithCloudinary(cloudinary);

    const auto shot = h.file(QStringLiteral("shot.png"), QByteArrayLiteral("png bytes"));
    PhaseLog log;
    realQueue->enqueue(SubmissionHarness::payload(QStringLiteral("Ext"), {shot}), h.client, QUuid::createUuid(),
                       log.callback());
    // The job runs on `realQueue`, so the wait watches that queue's own pending count.
    ASSERT_TRUE(spinUntil([&] { return realQueue->pendingCount() == 0; }));

    ASSERT_TRUE(log.last().is<Phase::Done>());
    EXPECT_TRUE(log.last().as<Phase::Done>()->failedUploads.empty());
    ASSERT_EQ(cloudinary.requests().size(), 1u);
    EXPECT_EQ(cloudinary.requests().front().path, "/v1_1/demo/auto/upload");
    EXPECT_EQ(createdDescription(), "[shot.png](https://res.example/shot.png)");
    EXPECT_TRUE(h.uploadedNames().empty());
}

TEST_F(ExternalStoreSubmissionTest, AStoreAddressThatIsNoWebAddressFailsItsFileForRetry)
{
    FakeKestrikService cloudinary;
    cloudinary.onAnything([](const RecordedRequest &request) {
        const std::string name = filenameOf(request);
        const std::string address =
            name == "shot.png" ? "javascript:alert(document.cookie)//x.png" : "https://res.example/" + name;
        return FakeReply::json(R"({"secure_url":")" + address + R"("})");
    });
    const auto realQueue = queueWithCloudinary(cloudinary);

    const auto shot = h.file(QStringLiteral("shot.png"));
    const auto notes = h.file(QStringLiteral("notes.txt"));
    PhaseLog log;
    realQueue->enqueue(SubmissionHarness::payload(QStringLiteral("Ext"), {shot, notes}), h.client, QUuid::createUuid(),
                       log.callback());
    ASSERT_TRUE(spinUntil([&] { return realQueue->pendingCount() == 0; }));

    // The task is still created, with the unusable address left out of its description.
    EXPECT_EQ(createdDescription(), "[notes.txt](https://res.example/notes.txt)");
    ASSERT_TRUE(log.last().is<Phase::Done>());
    const auto &done = *log.last().as<Phase::Done>();
    ASSERT_EQ(done.failedUploads.size(), 1u);
    EXPECT_EQ(done.failedUploads[0].attachment, shot);
    // The upload itself was answered normally, so the message quotes the address to show why the
    // file counts as failed.
    EXPECT_EQ(done.failedUploads[0].message,
              "Cloudinary returned an address that can't be used: javascript:alert(document.cookie)//x.png");
    ASSERT_TRUE(done.retryJobID) << "Retry is offered";
    EXPECT_TRUE(realQueue->failedJob(*done.retryJobID));
    EXPECT_TRUE(SubmissionHarness::exists(shot));
}

struct LinkCase
{
    // No description and a blank one are separate inputs, but both must give the same result: no
    // leading text and no rule.
    std::optional<QString> description;
    std::vector<AttachmentLink> links;
    QString expected;
};

TEST(AttachmentLinkFormatter, WritesMarkdownLinksBelowARule)
{
    const AttachmentLink shot{QStringLiteral("shot.png"), QUrl(QStringLiteral("https://x.example/shot.png"))};
    const AttachmentLink demo{QStringLiteral("demo.mov"), QUrl(QStringLiteral("https://x.example/demo.mov"))};
    // The rule appears only when both text and links are present. In the last case the name
    // `a[1]\b (2).png` becomes `a\[1\]\\b (2).png`: brackets and backslashes would disturb the
    // Markdown link text and are escaped, while parentheses are harmless there and stay as they
    // are.
    const std::vector<LinkCase> cases{
        {std::nullopt, {}, QString()},
        {QStringLiteral(" \n "), {}, QString()},
        {QStringLiteral("  keep me \n"), {}, QStringLiteral("keep me")},
        {QStringLiteral("Fix login"), {shot, demo},
         QStringLiteral("Fix login\n\n---\n\n[shot.png](https://x.example/shot.png)\n[demo.mov](https://x.example/demo.mov)")},
        {std::nullopt, {shot}, QStringLiteral("[shot.png](https://x.example/shot.png)")},
        {QStringLiteral("  "), {shot}, QStringLiteral("[shot.png](https://x.example/shot.png)")},
        {std::nullopt, {{QStringLiteral("a[1]\\b (2).png"), QUrl(QStringLiteral("https://x.example/f"))}},
         QStringLiteral("[a\\[1\\]\\\\b (2).png](https://x.example/f)")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AttachmentLinkFormatter::appendLinks(c.description, c.links), c.expected)
            << c.description.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
