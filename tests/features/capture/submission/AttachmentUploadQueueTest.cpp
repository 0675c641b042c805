// The app-wide serial upload queue and the per-file rules of its uploader, over real HTTP
// to the loopback fake.

#include "SubmissionHarness.h"
#include "features/capture/AttachmentBatchUploader.h"
#include "features/capture/AttachmentSender.h"
#include "features/capture/attachments/AttachmentSizeLimits.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using Phase = ForegroundSubmitPhase;

namespace {

// All three batches are queued before the test waits for the first, so their order comes from the
// queue and not from the order of the waits below. One shared event list makes an overlap between
// tasks visible.
TEST(AttachmentUploadQueue, UploadsOneTaskBatchAtATimeInArrivalOrder)
{
    SubmissionHarness h;
    std::vector<std::string> events;
    // The progress callback holds a reference to events, so events has to outlive each batch. The
    // task name is captured as a pointer to a literal and stays valid.
    const auto batch = [&](const char *task, std::vector<StagedAttachment> files) {
        return h.uploadQueue.enqueue(task, std::move(files), h.client, [&events, task](int c, int t) {
            events.push_back(std::string(task) + " " + std::to_string(c) + "/" + std::to_string(t));
        });
    };
    auto done = [&](const char *task) {
        // The returned continuation runs when the batch's task finishes. Its entry in events shows
        // that a waiting caller resumes before the next batch reports progress: "TA resumed" comes
        // ahead of "TB 1/2".
        return [&events, task](const std::vector<AttachmentUploadFailure> &) { events.push_back(std::string(task) + " resumed"); };
    };
    auto first = batch("TA", {h.file("a1"), h.file("a2")}).then(done("TA"));
    auto second = batch("TB", {h.file("b1"), h.file("b2")}).then(done("TB"));
    // A batch without files still waits its turn. It reports no progress, so "TC resumed" is its
    // single entry and comes last.
    auto third = batch("TC", {}).then(done("TC"));
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));

    EXPECT_EQ(events, (std::vector<std::string>{"TA 1/2", "TA 2/2", "TA resumed", "TB 1/2", "TB 2/2", "TB resumed",
                                                "TC resumed"}));
    EXPECT_EQ(h.uploadedNames(), (std::vector<std::string>{"/api/v2/task/TA/attachment a1", "/api/v2/task/TA/attachment a2",
                                                           "/api/v2/task/TB/attachment b1", "/api/v2/task/TB/attachment b2"}));
    EXPECT_EQ(h.fake.maxInFlight(), 1) << "one attachment request at a time";
}

// The exception comes from the caller's own callback, so it must not count as an upload failure,
// end the batch early or leave the queue marked as busy.
TEST(AttachmentUploadQueue, AProgressReportThatThrowsStopsNeitherItsBatchNorTheQueue)
{
    SubmissionHarness h;
    std::vector<std::string> events;
    bool firstResumed = false;
    bool secondResumed = false;
    std::vector<AttachmentUploadFailure> firstFailures;
    auto first = h.uploadQueue
                     .enqueue("TA", {h.file("a1"), h.file("a2")}, h.client,
                              [&](int c, int) {
                                  events.push_back("TA " + std::to_string(c));
                                  // The event is stored before the throw, so "TA 2" in the list
                                  // proves that the second file was still reported after the first
                                  // report had thrown.
                                  throw std::runtime_error("the view is gone");
                              })
                     .then([&](std::vector<AttachmentUploadFailure> failures) {
                         firstFailures = std::move(failures);
                         firstResumed = true;
                     });
    auto second = h.uploadQueue
                      .enqueue("TB", {h.file("b1")}, h.client,
                               [&](int c, int) { events.push_back("TB " + std::to_string(c)); })
                      .then([&](const std::vector<AttachmentUploadFailure> &) { secondResumed = true; });

    // Both continuations are waited for together. The second batch can finish only if the throwing
    // first one has released the queue.
    ASSERT_TRUE(spinUntil([&] { return firstResumed && secondResumed; })) << "the queue is stuck";
    EXPECT_TRUE(firstFailures.empty()) << "the files went whatever became of their reports";
    EXPECT_EQ(events, (std::vector<std::string>{"TA 1", "TA 2", "TB 1"}));
    EXPECT_EQ(h.uploadedNames(), (std::vector<std::string>{"/api/v2/task/TA/attachment a1", "/api/v2/task/TA/attachment a2",
                                                           "/api/v2/task/TB/attachment b1"}));
    // With both batches done the queue must be idle again, or a later batch could find it busy.
    EXPECT_FALSE(h.uploadQueue.isProcessing());
}

// The jobs create their tasks side by side, so which job uploads first isn't fixed. The test
// accepts the batches in any order but demands that the three files of a job stay adjacent and in
// order.
TEST(AttachmentUploadQueue, JobsRunningTogetherUploadTheirBatchesWhole)
{
    SubmissionHarness h;
    for (int job = 0; job < 3; ++job) {
        std::vector<StagedAttachment> files;
        for (int f = 0; f < 3; ++f) {
            files.push_back(h.file(QStringLiteral("j%1-f%2").arg(job).arg(f)));
        }
        h.queue->enqueue(SubmissionHarness::payload(QStringLiteral("job %1").arg(job), files), h.client,
                         QUuid::createUuid(), nullptr);
    }
    h.settle();
    const auto names = h.uploadedNames();
    ASSERT_EQ(names.size(), 9u);
    for (std::size_t batch = 0; batch < 3; ++batch) {
        // An entry reads like "/api/v2/task/T1/attachment j0-f0". The part before the blank gives
        // the task, and the next two characters give the job, here j0. The two-character cut
        // relies on job numbers having one digit.
        const std::string task = names[batch * 3].substr(0, names[batch * 3].find(' '));
        const std::string job = names[batch * 3].substr(names[batch * 3].find(' ') + 1, 2);
        for (std::size_t f = 0; f < 3; ++f) {
            // For batch 1 this compares entries 3, 4 and 5 with the task and job read from entry
            // 3, expecting the suffixes f0, f1 and f2.
            EXPECT_EQ(names[batch * 3 + f], task + " " + job + "-f" + std::to_string(f)) << "batches never interleave";
        }
    }
}

struct FileRuleCase
{
    const char *name;
    // Overrides the size stored with the staged file and is independent of what lies on disk,
    // where the file has 4 bytes. With none, the record holds no size at all.
    std::optional<std::int64_t> recordedSize;
    bool createFile;
    bool isVideo;
    std::optional<QString> expectedFailure; // none: uploaded
};

TEST(AttachmentBatchUploader, AppliesTheSizeLimitThenThePresenceCheck)
{
    // Both oversized cases record 998'579'897 bytes, so one expected text serves them both.
    const QString tooBig = QStringLiteral("Attachment exceeds Kestrik's size limit (")
        + AttachmentSizeLimits::formattedSize(998'579'897) + QStringLiteral(").");
    const QString missing = QStringLiteral("Attachment file not found on disk.");
    // The limit itself is allowed and one byte more is refused. The missing file with an oversized
    // record must give the size message, which pins the order of the two checks: swapped, it would
    // give the "not found" message.
    const std::vector<FileRuleCase> cases{
        {"at the limit", 998'579'896, true, false, std::nullopt},
        {"one byte above", 998'579'897, true, false, tooBig},
        {"missing, recorded above the limit", 998'579'897, false, false, tooBig},
        {"missing, no recorded size", std::nullopt, false, false, missing},
        {"small video, streamed", 4, true, true, std::nullopt},
        {"no recorded size, present", std::nullopt, true, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SubmissionHarness h;
        StagedAttachment file = h.file(QStringLiteral("f.bin"), QByteArrayLiteral("data"));
        file.fileSizeBytes = c.recordedSize;
        file.isVideo = c.isVideo;
        if (!c.createFile) {
            // Removing the copy after staging leaves a record that points at nothing, which is the
            // state the presence check has to detect.
            QFile::remove(file.fileURL.toLocalFile());
        }
        // The progress callback is null here, so uploadAll must work without one.
        const auto failures = runTask(AttachmentBatchUploader::uploadAll("T1", {file}, h.client, nullptr));
        if (c.expectedFailure) {
            ASSERT_EQ(failures.size(), 1u) << c.name;
            EXPECT_EQ(failures[0].message, *c.expectedFailure) << c.name;
            EXPECT_EQ(failures[0].attachment, file) << c.name;
            EXPECT_EQ(h.fake.requestCount(), 0u) << c.name << ": decided before any request";
        } else {
            EXPECT_TRUE(failures.empty()) << c.name;
            ASSERT_EQ(h.uploadedNames(), std::vector<std::string>{"/api/v2/task/T1/attachment f.bin"}) << c.name;
        }
    }
}

// Which of the client's two upload operations a file went through; the file is sent with it.
class RecordingSender final : public AttachmentSender
{
public:
    explicit RecordingSender(std::shared_ptr<KestrikClient> client)
        : m_client(std::move(client))
    {
    }

    // One entry per call in call order, which lets a test tell the route apart from the request
    // that arrives, since both routes send the same kind of multipart request.
    std::vector<std::string> operations;

    QCoro::Task<void> upload(ApiPath path, QByteArray fileData, QString filename) override
    {
        // The route is noted before the upload is awaited, so it's recorded even if the upload
        // throws.
        operations.emplace_back("in memory");
        co_await m_client.upload(std::move(path), std::move(fileData), std::move(filename));
    }
    QCoro::Task<void> uploadFromFile(ApiPath path, QString filePath, QString filename) override
    {
        operations.emplace_back("from file");
        co_await m_client.uploadFromFile(std::move(path), std::move(filePath), std::move(filename));
    }

private:
    // Does the real sending, so a recorded call also reaches the loopback fake and the received
    // bytes can be checked.
    ClientAttachmentSender m_client;
};

TEST(AttachmentBatchUploader, SendsSmallNonVideosFromMemoryAndStreamsEverythingElse)
{
    struct RouteCase
    {
        const char *name;
        std::optional<std::int64_t> recordedSize;
        qsizetype bytesOnDisk;
        bool isVideo;
        const char *operation;
    };
    // The cases use the uploader's own constant, so they keep testing the exact boundary if the
    // limit is changed.
    const qsizetype limit = AttachmentBatchUploader::inMemoryLimit;
    // A recorded size decides alone: limit + 1 streams although only 4 bytes are on disk. Without
    // a recorded size the size on disk decides. A video streams even at 4 bytes.
    const std::vector<RouteCase> cases{
        {"non-video at the limit", limit, 4, false, "in memory"},
        {"non-video one byte above", limit + 1, 4, false, "from file"},
        {"small video", 4, 4, true, "from file"},
        {"no recorded size, small on disk", std::nullopt, 4, false, "in memory"},
        {"no recorded size, above the limit on disk", std::nullopt, limit + 1, false, "from file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SubmissionHarness h;
        StagedAttachment file = h.file(QStringLiteral("f.bin"), QByteArray(c.bytesOnDisk, 'x'));
        file.fileSizeBytes = c.recordedSize;
        file.isVideo = c.isVideo;
        RecordingSender sender(h.client);
        runTask(AttachmentBatchUploader::upload(file, "T1", sender));

        EXPECT_EQ(sender.operations, std::vector<std::string>{c.operation});
        const auto requests = h.fake.requestsTo("POST", "task/T1/attachment");
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(requests[0].multipartFiles.size(), 1u);
        // What arrives must match the bytes on disk, not the recorded size. The first case records
        // the full limit yet sends 4 bytes.
        EXPECT_EQ(requests[0].multipartFiles[0].second.size(), static_cast<std::size_t>(c.bytesOnDisk));
    }
}

TEST(AttachmentBatchUploader, TriesEveryFileOnceInOrder)
{
    SubmissionHarness h;
    auto gone = h.file("2.png");
    QFile::remove(gone.fileURL.toLocalFile());
    std::vector<std::pair<int, int>> progress;
    const auto failures = runTask(AttachmentBatchUploader::uploadAll(
        "T1", {h.file("1.png"), gone, h.file("3.png")}, h.client,
        [&](int c, int t) { progress.emplace_back(c, t); }));
    // Progress counts files tried, not files sent: the missing second file still produces {2, 3},
    // and the total stays 3.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].attachment, gone);
    // Three files less the missing one. The third file is still sent after the second failed.
    EXPECT_EQ(h.uploadedNames().size(), 2u);
}

} // namespace
