// The state's own copies of screen recordings staged for a task: kept while a task may still
// send them, let go once none will, and told apart from a submission's copies at a quit.

#include "AppStateHarness.h"

#include "features/capture/attachments/AttachmentStaging.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "support/PrivateTempFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const std::string createdTask = R"({"id":"t1","name":"Demo","url":"https://app.example/t/t1"})";

class AppStateRecordingsTest : public ::testing::Test
{
public:
    AppStateHarness h;

    void SetUp() override
    {
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.fake.on("POST", "list/L1/task", FakeReply::json(createdTask));
        h.fake.onHandler("POST", "task/t1/attachment",
                         [](const RecordedRequest &) { return FakeReply::json(R"({"id":"a1"})"); });
    }

    // A finished recording staged as the review's "Attach to task" stages it.
    StagedAttachment stagedRecording(const char *name = "movie")
    {
        const QString movie = h.folders.root() + QStringLiteral("/") + QLatin1String(name) + QStringLiteral(".mov");
        QFile file(movie);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        file.close();
        const std::optional<StagedAttachment> staged = AttachmentStaging::stage(QUrl::fromLocalFile(movie), 1.5, true);
        EXPECT_TRUE(staged && AttachmentStaging::isStagedRecording(*staged));
        return staged.value_or(StagedAttachment{});
    }

    static bool exists(const StagedAttachment &attachment)
    {
        return QFileInfo::exists(attachment.fileURL.toLocalFile());
    }

    // The recordings of the private folder: the state's copies and the submissions'.
    static QStringList recordingsHeld()
    {
        return UnsavedRecordings::findIn(PrivateTempFiles::directory());
    }

    void send(const QString &name)
    {
        h.state->draft().setName(name);
        h.state->submitDraft();
        ASSERT_TRUE(h.state->foregroundSubmit().has_value());
    }

    bool ended() const
    {
        const auto &shown = h.state->foregroundSubmit();
        return shown
            && (shown->phase.is<ForegroundSubmitPhase::Done>() || shown->phase.is<ForegroundSubmitPhase::Failed>());
    }
};

} // namespace

// The state's copy of a recording goes once the task can no longer send it (it was removed, the
// task was sent, or a fresh task took the draft's place) and stays while the task, or the one
// kept for next, still holds it: nothing else would ever remove it, and the next start would
// take it for one a run left unsaved.
TEST_F(AppStateRecordingsTest, AStagedRecordingStaysWhileATaskHoldsItAndGoesOnceNoneDoes)
{
    const struct
    {
        const char *name;
        std::function<void(AppStateRecordingsTest &)> road;
        bool kept;
    } cases[] = {
        {"in the unsent task", [](AppStateRecordingsTest &) {}, true},
        {"removed from the task",
         [](AppStateRecordingsTest &t) { t.h.state->draft().setAttachments({}); }, false},
        {"sent, on show",
         [](AppStateRecordingsTest &t) {
             ASSERT_NO_FATAL_FAILURE(t.send(QStringLiteral("Demo")));
             ASSERT_TRUE(spinUntil([&] { return t.ended(); }));
         },
         true},
        {"sent, then Done",
         [](AppStateRecordingsTest &t) {
             ASSERT_NO_FATAL_FAILURE(t.send(QStringLiteral("Demo")));
             ASSERT_TRUE(spinUntil([&] { return t.ended(); }));
             t.h.state->dismissForegroundSubmit();
         },
         false},
        {"sent to the background",
         [](AppStateRecordingsTest &t) {
             ASSERT_NO_FATAL_FAILURE(t.send(QStringLiteral("Demo")));
             t.h.state->backgroundActiveSubmit();
         },
         false},
        {"failed, then Back to editing",
         [](AppStateRecordingsTest &t) {
             t.h.fake.on("POST", "list/L1/task", serviceError("Bad request", 400));
             ASSERT_NO_FATAL_FAILURE(t.send(QStringLiteral("Demo")));
             ASSERT_TRUE(spinUntil([&] { return t.ended(); }));
             t.h.state->backToEditing();
         },
         true},
        {"a screenshot begins a new task",
         [](AppStateRecordingsTest &t) {
             runTask(t.h.state->takeCapture(DraftCapture{stagedFile(t.h.folders.root(), QStringLiteral("shot.png")),
                                                         DraftCapture::Kind::screenshot, true, std::nullopt}));
         },
         false},
        {"another account signed in",
         [](AppStateRecordingsTest &t) { t.h.signIn(QStringLiteral("ks_beta")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        h.fake.on("POST", "list/L1/task", FakeReply::json(createdTask));
        const StagedAttachment recording = stagedRecording();
        h.state->draft().setAttachments({recording});
        ASSERT_NO_FATAL_FAILURE(c.road(*this));
        h.settle();
        EXPECT_EQ(exists(recording), c.kept);
        EXPECT_EQ(recordingsHeld().contains(recording.fileURL.toLocalFile()), c.kept);

        // Back to a signed-in empty composer on the first account for the next road.
        if (h.state->foregroundSubmit()) {
            h.state->dismissForegroundSubmit();
        }
        if (h.signedInUser() != 1) {
            h.signIn(QStringLiteral("ks_alpha"));
            h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        }
        h.state->draft().setAttachments({});
        ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
        EXPECT_EQ(recordingsHeld(), QStringList()) << "a submission's copy is left";
    }
}

// A recording kept for the next task while a submission is on show stays until it is in that
// task, and stays there.
TEST_F(AppStateRecordingsTest, ARecordingKeptForTheNextTaskStaysIntoIt)
{
    ASSERT_NO_FATAL_FAILURE(send(QStringLiteral("Demo")));
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    const StagedAttachment next = stagedRecording("next");
    runTask(h.state->takeCapture(DraftCapture{next, DraftCapture::Kind::recording, false, std::nullopt}));
    ASSERT_EQ(h.state->keptCaptures().size(), 1u);
    EXPECT_TRUE(exists(next));

    h.state->dismissForegroundSubmit();
    h.settle();
    EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{next});
    EXPECT_TRUE(exists(next));
}

// At a quit, the draft behind a submission on show holds what was sent: a single task's job
// took copies of its recordings, which are the ones at stake. When nothing was sent (the job is
// gone), or for a bulk job, which sends no files, the draft's are.
TEST_F(AppStateRecordingsTest, TheRecordingsASubmissionTookAreToldApartAtAQuit)
{
    const StagedAttachment recording = stagedRecording();
    h.state->draft().setAttachments({recording});
    const QStringList taken{recording.fileURL.toLocalFile()};
    const CreatedTask task{QStringLiteral("t1"), QStringLiteral("Demo"), QStringLiteral("https://app.example/t/t1"),
                           std::nullopt};
    const struct
    {
        const char *name;
        std::optional<ForegroundSubmitPhase> phase;
        bool bulk;
        QStringList taken;
    } cases[] = {
        {"nothing on show", std::nullopt, false, {}},
        {"waiting for its template's list", ForegroundSubmitPhase::findingList(), false, taken},
        {"creating", ForegroundSubmitPhase::creating(), false, taken},
        {"uploading", ForegroundSubmitPhase::uploading(1, 1), false, taken},
        {"created", ForegroundSubmitPhase::done(task, {}, std::nullopt), false, taken},
        {"failed, kept for a retry", ForegroundSubmitPhase::failed("x", QUuid::createUuid()), false, taken},
        {"failed with nothing kept", ForegroundSubmitPhase::failed("x", std::nullopt), false, {}},
        {"bulk creating", ForegroundSubmitPhase::bulkCreating(0, 2), true, {}},
        {"bulk failed", ForegroundSubmitPhase::failed("x", QUuid::createUuid()), true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        h.state->setIsBulkMode(c.bulk);
        h.state->setForegroundSubmit(c.phase ? std::optional<ForegroundSubmitSession>(ForegroundSubmitSession{
                                                   QUuid::createUuid(), QStringLiteral("Demo"), *c.phase})
                                             : std::nullopt);
        EXPECT_EQ(h.state->recordingsTakenBySubmission(), c.taken);
    }
    EXPECT_TRUE(exists(recording));
}
