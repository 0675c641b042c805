// The views of a submission's result: its progress, the created task's links and copies, a
// failed creation's Retry and Back to editing, upload failures, a bulk job's lines, and the
// copy marks' resets.

#include "views/popover/SubmitResultsFixture.h"

#include "support/BranchNameFormatter.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/DescriptionEditor.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"
#include "views/popover/TaskNameField.h"

#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

// Drives the views that present a submission's outcome, largely by clicks and key presses, and
// checks the texts, clipboard, opened links and app state they leave behind. A test either sends a
// draft through the popover and waits for the view that follows, or builds a result view directly
// from hand-made data. Two recorders in the fixture take the place of timers and link opening:
// copy resets collect in resets.pending until a test fires the oldest, and opened addresses
// collect in opened.urls. The last test does without the fixture, because it needs real timers.
TEST_F(SubmitResults, ProgressFollowsUploadsAndCreateNewTaskSendsTheJobAway)
{
    QTemporaryDir files;
    // Two files give the label a total to show, and give the request count further down something
    // to reach after the view is gone.
    h.state->draft().appendAttachments({stagedFile(files.path(), QStringLiteral("a.png")),
                                        stagedFile(files.path(), QStringLiteral("b.png"))});
    Gate uploads;
    // The gate keeps the upload replies back until uploads.open(), so the progress view can be
    // observed at the first attachment. It has to be in place before the submit, or the uploads
    // could be over before the label is read.
    h.fake.onHandler("POST", "task/t1/attachment",
                     uploads.holding([](const RecordedRequest &) { return FakeReply::json(R"({"id":"x"})"); }));
    submitSingle(QStringLiteral("With files"));
    auto *progress = waitFor<SubmitProgressView>();
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(spinUntil([&] { return progress->label() == QStringLiteral("Uploading attachment 1 of 2…"); }));
    saveShot(*root, QStringLiteral("progress-uploading"));

    // The keyboard left with the composer and landed on the button: Return sends the job away.
    QWidget *keyboard = progress->window()->focusWidget();
    ASSERT_EQ(keyboard, progress->createNewTaskButton());
    QTest::keyClick(keyboard, Qt::Key_Return);
    settle();
    // Sending the job away clears the foreground slot, which brings back an empty composer while
    // the uploads are still held.
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_NE(shown<TaskComposerView>(), nullptr);
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_EQ(h.notificationCenter->authorizationRequests, 1);
    uploads.open();
    // Both uploads arriving after the view was dismissed shows that the job itself went on and was
    // not cancelled.
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "task/t1/attachment").size() == 2; }));
    // The job's later phases no longer reach the popover.
    settle();
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
}

TEST_F(SubmitResults, TaskResultCopiesOpensAndEnds)
{
    h.state->settings().mutate([](AppSettings &s) { s.branchNameFormat = QStringLiteral(":taskId:/:taskName:"); });
    submitSingle(QStringLiteral("Fix login"), QStringLiteral("Details"));
    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    // The comparison covers order as well as text. Since buttonTexts skips hidden buttons, a
    // button that is present but hidden counts as absent.
    EXPECT_EQ(buttonTexts(done), (QStringList{QStringLiteral("Copy Link"), QStringLiteral("Branch"),
                                              QStringLiteral("Open in Kestrik"), QStringLiteral("Done")}));
    EXPECT_EQ(done->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Task created"));
    saveShot(*root, QStringLiteral("result-task"));

    click(done->copyLinkButton());
    EXPECT_EQ(clipboardText(), QString::fromStdString(taskLink("t1")));
    EXPECT_TRUE(done->copied());
    EXPECT_EQ(done->copyLinkButton()->text(), QStringLiteral("Copied"));
    saveShot(*root, QStringLiteral("result-task-copied"));

    click(done->branchButton());
    // The expected name comes from the formatter, with the settings' template passed in, and is
    // then pinned to a literal below. The literal catches a mistake in the formatter itself, which
    // the first comparison alone would let through.
    EXPECT_EQ(clipboardText(), BranchNameFormatter::branchName(QStringLiteral("t1"), QStringLiteral("Fix login"),
                                                               std::nullopt, QStringLiteral("alpha"),
                                                               QStringLiteral(":taskId:/:taskName:")));
    EXPECT_EQ(clipboardText(), QStringLiteral("KS-t1/Fix-login"));
    EXPECT_TRUE(done->copiedBranch());
    // A changed template changes the next copy.
    h.state->settings().mutate([](AppSettings &s) { s.branchNameFormat = QStringLiteral(":username:-:taskId:"); });
    // The same view is clicked again without being rebuilt, so the template must be read at the
    // time of the copy. With "alpha" as the user name, ":username:-:taskId:" gives "alpha-KS-t1".
    click(done->branchButton());
    EXPECT_EQ(clipboardText(), QStringLiteral("alpha-KS-t1"));

    // Each copy started its own reset; the first one clears the link mark, the next the branch.
    ASSERT_EQ(resets.pending.size(), 3U);
    resets.fireOldest();
    EXPECT_FALSE(done->copied());
    EXPECT_EQ(done->copyLinkButton()->text(), QStringLiteral("Copy Link"));
    EXPECT_TRUE(done->copiedBranch());
    // The pending resets are link, branch, branch. This one belongs to the first branch copy, yet
    // it also ends the mark renewed by the second; the third entry stays unfired.
    resets.fireOldest();
    EXPECT_FALSE(done->copiedBranch());

    click(done->openButton());
    ASSERT_EQ(opened.urls.size(), 1U);
    EXPECT_EQ(opened.urls.front(), QUrl(QString::fromStdString(taskLink("t1"))));
    // Opening the task ends the result just as Done does, so the composer comes back empty.
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    auto *composer = shown<TaskComposerView>();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    // The draft and the editor widgets are checked separately, since text could linger in a widget
    // after the draft was cleared.
    EXPECT_TRUE(composer->nameField()->toPlainText().isEmpty());
    EXPECT_TRUE(composer->descriptionEditor()->showsPlaceholder());
}

// Both a name and a description are sent, so that finding both empty after Done means they were
// cleared.
TEST_F(SubmitResults, DoneLeavesAnEmptyComposer)
{
    submitSingle(QStringLiteral("Fix login"), QStringLiteral("Details"));
    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    click(done->doneButton());
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    ASSERT_NE(shown<TaskComposerView>(), nullptr);
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_TRUE(h.state->draft().descriptionText().isEmpty());
}

TEST_F(SubmitResults, FailedCreationRetriesOrReturnsToTheSubmittedDraft)
{
    failName("Fix login");
    submitSingle(QStringLiteral("Fix login"), QStringLiteral("Details"));
    auto *failed = waitFor<SubmitFailedView>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(buttonTexts(failed), (QStringList{QStringLiteral("Retry"), QStringLiteral("Back to editing")}));
    EXPECT_FALSE(failed->findChild<QLabel *>(QStringLiteral("message"))->text().isEmpty());
    saveShot(*root, QStringLiteral("result-failed"));

    // Retry runs the kept job again.
    clearFailures();
    click(failed->retryButton());
    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    // createdNames() lists attempts and not successes: the refused creation and its retry both
    // count, hence the same name twice.
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"Fix login", "Fix login"}));
    // Done brings the composer back. The next submitSingle asserts that a composer is shown, so it
    // would send nothing while the result was still up.
    click(done->doneButton());

    // Back to editing keeps what was sent, ready to be corrected.
    failName("Broken");
    submitSingle(QStringLiteral("Broken"), QStringLiteral("Keep me"));
    // The pointer is looked up again because the view from the first failure was replaced when its
    // retry succeeded.
    failed = waitFor<SubmitFailedView>();
    ASSERT_NE(failed, nullptr);
    // The ID must be read while the failed phase is still in the foreground. Back to editing
    // empties foregroundSubmit(), and there would be nothing left to dereference.
    const auto retryID = h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID;
    ASSERT_TRUE(retryID.has_value());
    click(failed->backToEditingButton());
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    auto *composer = shown<TaskComposerView>();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->nameField()->toPlainText(), QStringLiteral("Broken"));
    EXPECT_EQ(composer->descriptionEditor()->text(), QStringLiteral("Keep me"));
    EXPECT_TRUE(composer->submitButton()->isEnabled());
    // Nothing offers the kept job any more; sending again makes a new one.
    EXPECT_FALSE(h.state->submitQueue().failedJob(*retryID).has_value());
}

TEST_F(SubmitResults, AFailureThatBecomesAnotherShowsTheNewOne)
{
    failName("Fix login");
    submitSingle(QStringLiteral("Fix login"));
    auto *failed = waitFor<SubmitFailedView>();
    ASSERT_NE(failed, nullptr);
    const auto retryID = h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID;
    ASSERT_TRUE(retryID.has_value());
    // The kept job went elsewhere meanwhile (retried from a notification).
    h.state->submitQueue().discardFailed(*retryID);

    // The view still offers Retry for a job the queue has already dropped, so the click must end
    // in a new failure message instead of a new run.
    click(failed->retryButton());
    settle();
    // The new failure is looked up afresh, not read through the earlier pointer, whose view may
    // have been replaced.
    auto *now = shown<SubmitFailedView>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->findChild<QLabel *>(QStringLiteral("message"))->text(), AppState::retryUnavailableText());
    EXPECT_EQ(now->retryButton(), nullptr) << "a Retry that would do nothing";
    EXPECT_EQ(buttonTexts(now), QStringList{QStringLiteral("Back to editing")});
}

// Without a retry ID the view builds no Retry button, and retryButton() is null, so callers have
// to check it before use.
TEST_F(SubmitResults, FailedViewWithoutRetryOffersOnlyBackToEditing)
{
    SubmitFailedView view(*h.state, QStringLiteral("Nope"), std::nullopt);
    EXPECT_EQ(view.retryButton(), nullptr);
    EXPECT_EQ(buttonTexts(&view), QStringList{QStringLiteral("Back to editing")});
}

TEST_F(SubmitResults, UploadFailuresAreListedAndRetriedOnlyWithAKeptJob)
{
    // Each row varies the inputs separately: the retry ID decides whether "Retry uploads" appears,
    // the address decides Copy Link, Branch and Open together, and the failures decide the status
    // line. Done is expected in all four rows.
    struct Case
    {
        std::vector<AttachmentUploadFailure> failures;
        std::optional<QUuid> retry;
        std::optional<QString> url;
        QString status;
        QStringList buttons;
    };
    // A single failure is spelled out as file and message, "a.png: Too big", while three are
    // reduced to a count and their messages are left out of the status.
    const auto one = std::vector{uploadFailure(QStringLiteral("a.png"), QStringLiteral("Too big"))};
    const auto three = std::vector{uploadFailure(QStringLiteral("a.png"), QStringLiteral("m1")),
                                   uploadFailure(QStringLiteral("b.png"), QStringLiteral("m2")),
                                   uploadFailure(QStringLiteral("c.png"), QStringLiteral("m3"))};
    const QString url = QStringLiteral("https://app.kestrik.test/t/9");
    const std::vector<Case> cases{
        {one, QUuid::createUuid(), url, QStringLiteral("a.png: Too big"),
         {QStringLiteral("Retry uploads"), QStringLiteral("Copy Link"), QStringLiteral("Branch"),
          QStringLiteral("Open in Kestrik"), QStringLiteral("Done")}},
        {three, std::nullopt, url, QStringLiteral("3 attachments failed to upload"),
         {QStringLiteral("Copy Link"), QStringLiteral("Branch"), QStringLiteral("Open in Kestrik"), QStringLiteral("Done")}},
        {three, QUuid::createUuid(), std::nullopt, QStringLiteral("3 attachments failed to upload"),
         {QStringLiteral("Retry uploads"), QStringLiteral("Done")}},
        {{}, std::nullopt, std::nullopt, QStringLiteral("Task created"), {QStringLiteral("Done")}},
    };
    int index = 0;
    for (const Case &c : cases) {
        SubmitDoneView view(*h.state, task(QStringLiteral("9"), c.url), c.failures, c.retry);
        view.resize(380, 300);
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("status"))->text(), c.status) << index;
        EXPECT_EQ(buttonTexts(&view), c.buttons) << index;
        // The index moves on only here, after its last use in the row, so the expectations above
        // report the row they belong to and each picture gets its own name.
        saveShot(view, QStringLiteral("result-task-failures-%1").arg(index++));
    }
}

TEST_F(SubmitResults, OpenRefusesAnAddressThatIsNotAWebPageButStillEnds)
{
    // The finished phase is set directly, so an address of this kind reaches the view without a
    // creation request having to return it.
    h.state->setForegroundSubmit(ForegroundSubmitSession{
        QUuid::createUuid(), QStringLiteral("x"),
        ForegroundSubmitPhase::done(task(QStringLiteral("1"), QStringLiteral("file:///etc/passwd")), {}, std::nullopt)});
    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    click(done->openButton());
    // Nothing reaches the link handler, yet the result is dismissed all the same, so a refused
    // address does not leave the user stuck on it.
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
}

TEST_F(SubmitResults, BulkJobShowsCreatedAndFailedLinesAndRetriesTheFailed)
{
    // The failure is tied to the name, so "first" and "third" still succeed in the same job.
    failName("second");
    h.state->setIsBulkMode(true);
    settle();
    auto *composer = shown<TaskComposerView>();
    ASSERT_NE(composer, nullptr);
    composer->bulkEditor()->editor()->setFocus();
    // The empty string types nothing and sends only Return, which leaves a blank line in the
    // middle. "third" is typed after the loop so that the text does not end in a line break.
    for (const QString &line : {QStringLiteral("first"), QString(), QStringLiteral("second")}) {
        QTest::keyClicks(composer->bulkEditor()->editor(), line);
        QTest::keyClick(composer->bulkEditor()->editor(), Qt::Key_Return);
    }
    QTest::keyClicks(composer->bulkEditor()->editor(), QStringLiteral("third"));
    EXPECT_EQ(h.state->bulkLines(), QStringLiteral("first\n\nsecond\nthird"));
    // Plain Return adds a line here, so sending takes Ctrl. Key_Enter is the keypad's key, while
    // submitSingle uses Key_Return, so the two tests cover both.
    QTest::keyClick(composer->bulkEditor()->editor(), Qt::Key_Enter, Qt::ControlModifier);
    settle();

    auto *bulk = waitFor<BulkDoneView>();
    ASSERT_NE(bulk, nullptr);
    // Four lines give three attempts: the blank one is skipped, and the failure of "second" does
    // not stop "third".
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(bulk->findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("2 tasks created"));
    EXPECT_EQ(bulk->findChild<QLabel *>(QStringLiteral("failedCount"))->text(), QStringLiteral("1 failed"));
    // Title buttons are indexed over the created tasks only, so index 1 is "third" and not the
    // failed "second".
    ASSERT_NE(bulk->titleButton(1), nullptr);
    EXPECT_EQ(bulk->titleButton(0)->text(), QStringLiteral("first"));
    EXPECT_EQ(bulk->titleButton(1)->text(), QStringLiteral("third"));
    ASSERT_NE(bulk->retryFailedButton(), nullptr);
    ASSERT_NE(bulk->copyAllButton(), nullptr);
    saveShot(*root, QStringLiteral("result-bulk-partial"));

    // Opening a task keeps the result on screen.
    click(bulk->titleButton(1));
    ASSERT_EQ(opened.urls.size(), 1U);
    // "third" is the second task actually created, so its link is for t2; the refused line used up
    // no ID.
    EXPECT_EQ(opened.urls.front(), QUrl(QString::fromStdString(taskLink("t2"))));
    // Comparing pointers shows that the very same view stayed, not that an equal one was built.
    EXPECT_EQ(shown<BulkDoneView>(), bulk);

    clearFailures();
    click(bulk->retryFailedButton());
    auto *retried = waitFor<BulkDoneView>();
    ASSERT_NE(retried, nullptr);
    // Three attempts from the first run and one from the retry make four, so only the failed line
    // was sent again. The view is looked up again after this wait, because a pointer taken earlier
    // might still be to the first result.
    ASSERT_TRUE(spinUntil([&] { return createdNames().size() == 4; }));
    EXPECT_EQ(createdNames().back(), "second");
    retried = waitFor<BulkDoneView>();
    // The headline counts the retry's own result, not the running total of three, and uses the
    // singular for one.
    EXPECT_EQ(retried->findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("1 task created"));
    EXPECT_EQ(retried->retryFailedButton(), nullptr);
    saveShot(*root, QStringLiteral("result-bulk-retried"));

    click(retried->doneButton());
    EXPECT_NE(shown<TaskComposerView>(), nullptr);
    // Ending a bulk result also leaves bulk mode and clears its lines, so the user returns to a
    // single-task composer.
    EXPECT_FALSE(h.state->isBulkMode());
    EXPECT_TRUE(h.state->bulkLines().isEmpty());
}

TEST_F(SubmitResults, BulkCopyMarksExcludeEachOtherAndCopyAllSkipsTasksWithoutLinks)
{
    // The middle task has no link, so the tests on its row and on Copy All can tell a skipped task
    // from one at the end of the list.
    BulkDoneView view(*h.state,
                      {task(QStringLiteral("1"), QStringLiteral("https://k.test/1")), task(QStringLiteral("2"), std::nullopt),
                       task(QStringLiteral("3"), QStringLiteral("https://k.test/3"),
                            QStringLiteral("A very long task name that cannot fit on one line of the popover at all"))},
                      {}, std::nullopt);
    view.resize(380, 320);
    view.show();
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("3 tasks created"));
    EXPECT_EQ(view.retryFailedButton(), nullptr);
    // The linkless task opens nothing and has no copy button.
    EXPECT_FALSE(view.titleButton(1)->isEnabled());
    EXPECT_EQ(view.copyButton(1), nullptr);
    // A task without a link shows its name as the tooltip, where the others show their address.
    EXPECT_EQ(view.titleButton(1)->toolTip(), QStringLiteral("Task 2"));
    EXPECT_EQ(view.titleButton(0)->toolTip(), QStringLiteral("https://k.test/1"));

    view.copyAllButton()->click();
    // Two links for three tasks: the linkless one adds no empty line between them.
    EXPECT_EQ(clipboardText(), QStringLiteral("https://k.test/1\nhttps://k.test/3"));
    EXPECT_TRUE(view.copiedAll());
    EXPECT_EQ(view.copyAllButton()->text(), QStringLiteral("Copied"));

    view.copyButton(2)->click();
    EXPECT_EQ(clipboardText(), QStringLiteral("https://k.test/3"));
    EXPECT_EQ(view.copiedTaskID(), QStringLiteral("3"));
    // Copying one row takes the mark away from Copy All at once, without waiting for a reset.
    EXPECT_FALSE(view.copiedAll());
    EXPECT_EQ(view.copyAllButton()->text(), QStringLiteral("Copy All Links"));
    EXPECT_TRUE(view.copyButton(2)->property("copied").toBool());
    saveShot(view, QStringLiteral("result-bulk-copied"));

    // The first reset clears whatever mark is set, 1.5 s after the first copy.
    ASSERT_EQ(resets.pending.size(), 2U);
    resets.fireOldest();
    EXPECT_FALSE(view.copiedTaskID().has_value());
    EXPECT_FALSE(view.copyButton(2)->property("copied").toBool());
}

TEST_F(SubmitResults, BulkResultWithNothingCreatedShowsNoList)
{
    BulkDoneView view(*h.state, {}, {BulkFailure{QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("m")}},
                      QUuid::createUuid());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("0 tasks created"));
    // With nothing created the list is not built at all, so createdTaskList() is null, not an
    // empty list.
    EXPECT_EQ(view.createdTaskList(), nullptr);
    EXPECT_EQ(view.copyAllButton(), nullptr);
    EXPECT_NE(view.retryFailedButton(), nullptr);
}

TEST_F(SubmitResults, LongCreatedListStopsGrowingAndScrolls)
{
    std::vector<CreatedTask> many;
    for (int i = 0; i < 30; ++i) {
        many.push_back(task(QString::number(i), QStringLiteral("https://k.test/%1").arg(i)));
    }
    BulkDoneView view(*h.state, many, {}, std::nullopt);
    view.resize(380, 500);
    view.show();
    // The layout has to be worked out before the heights below mean anything.
    QApplication::processEvents();
    // The list stops at 240 although the view is 500 high. The inner widget being taller than that
    // shows that the thirty rows are scrolled and not squeezed.
    EXPECT_EQ(view.createdTaskList()->height(), 240);
    EXPECT_GT(view.createdTaskList()->widget()->height(), 240);
    saveShot(view, QStringLiteral("result-bulk-long"));
}

// Uses plain TEST, because the fixture's ManualResets would hold the resets and no real timer
// would run.
TEST(CopyFeedbackReset, ALateResetAfterTheViewIsGoneDoesNothing)
{
    // Set before the first copy, so that both resets are due at once and the test need not wait
    // out the normal mark time.
    CopyFeedback::setMarkDurationForTesting(std::chrono::milliseconds(0));
    AppStateHarness h;
    bool cleared = false;
    {
        auto view = std::make_unique<SubmitDoneView>(*h.state, task(QStringLiteral("1"), QStringLiteral("https://k.test/1")),
                                                     std::vector<AttachmentUploadFailure>{}, std::nullopt);
        view->copyLink(QStringLiteral("https://k.test/1"));
        EXPECT_TRUE(view->copied());
        // A reset whose view is alive still fires: it shows the timer is live.
        auto alive = std::make_unique<SubmitDoneView>(*h.state, task(QStringLiteral("2"), QStringLiteral("https://k.test/2")),
                                                      std::vector<AttachmentUploadFailure>{}, std::nullopt);
        alive->copyLink(QStringLiteral("https://k.test/2"));
        // This records the destruction of the second view, not the clearing of its mark. Toggling
        // means that a signal arriving twice would leave the flag false.
        QObject::connect(alive.get(), &QObject::destroyed, [&] { cleared = !cleared; });
        // The first view goes while its reset is still waiting. Its copy came before the other
        // one, so waiting for the other mark to clear gives the orphaned reset time to come due.
        view.reset();
        ASSERT_TRUE(spinUntil([&] { return !alive->copied(); }));
    }
    // Under the address sanitizer a reset touching the deleted view would have failed here.
    QApplication::processEvents();
    EXPECT_TRUE(cleared);
    // The duration is set through a static call and would carry over into later tests if it were
    // left at zero.
    CopyFeedback::setMarkDurationForTesting(std::chrono::milliseconds(-1));
}
