#include "views/popover/ComposerTestSupport.h"

#include "support/BranchNameFormatter.h"
#include "views/WebLinkOpener.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayView.h"
#include "views/popover/BackgroundJobResultBanner.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/DescriptionEditor.h"
#include "views/popover/LocationButton.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/LocationRowsModel.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"
#include "views/popover/TaskNameField.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// The copy resets wait until the test fires them.
struct ManualResets
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending;

    ManualResets()
    {
        CopyFeedback::setSchedulerForTesting([this](QObject *context, std::function<void()> clear) {
            pending.emplace_back(context, std::move(clear));
        });
    }
    ~ManualResets() { CopyFeedback::setSchedulerForTesting({}); }

    void fireOldest()
    {
        ASSERT_FALSE(pending.empty());
        auto [context, clear] = pending.front();
        pending.erase(pending.begin());
        if (context) {
            clear();
        }
    }
};

struct OpenedLinks
{
    std::vector<QUrl> urls;
    OpenedLinks()
    {
        WebLinkOpener::setHandlerForTesting([this](const QUrl &url) {
            urls.push_back(url);
            return true;
        });
    }
    ~OpenedLinks() { WebLinkOpener::setHandlerForTesting({}); }
};

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

QStringList buttonTexts(QWidget *view)
{
    QStringList texts;
    for (auto *button : view->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(view)) {
            texts.append(button->text());
        }
    }
    return texts;
}

CreatedTask task(const QString &id, std::optional<QString> url, const QString &name = QString())
{
    return CreatedTask{id, name.isEmpty() ? QStringLiteral("Task ") + id : name, std::move(url), std::nullopt};
}

AttachmentUploadFailure uploadFailure(const QString &file, const QString &message)
{
    StagedAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = file;
    return AttachmentUploadFailure{QUuid::createUuid(), attachment, message};
}

struct SubmitResults : ComposerFixture
{
    ManualResets resets;
    OpenedLinks opened;

    void submitSingle(const QString &name, const QString &description = QString())
    {
        h.state->draft().setName(name);
        h.state->draft().setDescriptionText(description);
        settle();
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        QTest::keyClick(composer->nameField(), Qt::Key_Return, Qt::ControlModifier);
        settle();
    }

    // Writes one task's name, or several lines in bulk mode; gives whether in bulk.
    bool writeDraft(const QString &lines)
    {
        const bool bulk = lines.contains(QLatin1Char('\n'));
        h.state->setIsBulkMode(bulk);
        h.state->setBulkLines(bulk ? lines : QString());
        h.state->draft().setName(bulk ? QString() : lines);
        return bulk;
    }

    // No events are handled between the keys: each goes to the keyboard's widget of the
    // moment, as the keys of a quick typist do. Given a window, to the widget that window
    // gives the keys to, whether it is active or not.
    static void typeOnQuickly(const QString &words, const QWidget *window = nullptr)
    {
        for (const QChar letter : words) {
            QWidget *keyboard = window != nullptr ? window->focusWidget() : QApplication::focusWidget();
            ASSERT_NE(keyboard, nullptr);
            QTest::keyClicks(keyboard, QString(letter));
        }
    }
};

} // namespace

TEST_F(SubmitResults, ProgressFollowsUploadsAndCreateNewTaskSendsTheJobAway)
{
    QTemporaryDir files;
    h.state->draft().appendAttachments({stagedFile(files.path(), QStringLiteral("a.png")),
                                        stagedFile(files.path(), QStringLiteral("b.png"))});
    Gate uploads;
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
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_NE(shown<TaskComposerView>(), nullptr);
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_EQ(h.notificationCenter->authorizationRequests, 1);
    uploads.open();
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
    EXPECT_EQ(clipboardText(), BranchNameFormatter::branchName(QStringLiteral("t1"), QStringLiteral("Fix login"),
                                                               std::nullopt, QStringLiteral("alpha"),
                                                               QStringLiteral(":taskId:/:taskName:")));
    EXPECT_EQ(clipboardText(), QStringLiteral("KS-t1/Fix-login"));
    EXPECT_TRUE(done->copiedBranch());
    // A changed template changes the next copy.
    h.state->settings().mutate([](AppSettings &s) { s.branchNameFormat = QStringLiteral(":username:-:taskId:"); });
    click(done->branchButton());
    EXPECT_EQ(clipboardText(), QStringLiteral("alpha-KS-t1"));

    // Each copy started its own reset; the first one clears the link mark, the next the branch.
    ASSERT_EQ(resets.pending.size(), 3U);
    resets.fireOldest();
    EXPECT_FALSE(done->copied());
    EXPECT_EQ(done->copyLinkButton()->text(), QStringLiteral("Copy Link"));
    EXPECT_TRUE(done->copiedBranch());
    resets.fireOldest();
    EXPECT_FALSE(done->copiedBranch());

    click(done->openButton());
    ASSERT_EQ(opened.urls.size(), 1U);
    EXPECT_EQ(opened.urls.front(), QUrl(QString::fromStdString(taskLink("t1"))));
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    auto *composer = shown<TaskComposerView>();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_TRUE(composer->nameField()->toPlainText().isEmpty());
    EXPECT_TRUE(composer->descriptionEditor()->showsPlaceholder());
}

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

// Space and Return on the result, where the keyboard waits on "Done", end it and open
// nothing, while "Open in Kestrik" keeps its prominent look.
TEST_F(SubmitResults, TheResultTakesTheKeyboardOnDoneWhereNoKeyOpensTheTask)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
        submitSingle(QStringLiteral("Fix login"));
        auto *done = waitFor<SubmitDoneView>();
        ASSERT_NE(done, nullptr);
        QWidget *keyboard = done->window()->focusWidget();
        ASSERT_EQ(keyboard, done->doneButton());
        EXPECT_TRUE(done->openButton()->isDefault());
        EXPECT_FALSE(done->doneButton()->isDefault());

        QTest::keyClick(keyboard, key);
        settle();
        EXPECT_TRUE(opened.urls.empty());
        EXPECT_FALSE(h.state->foregroundSubmit().has_value());
        ASSERT_NE(shown<TaskComposerView>(), nullptr);
        EXPECT_TRUE(h.state->draft().name().isEmpty());
    }
}

// The user types on while a created task's result comes up (or the popover opened on it):
// the first key ends the result and begins the next task's name, the keys after it follow
// it there, each going wherever the keyboard is by then, and nothing opens. A result that
// still offers a retry leaves it to the banner above the composer.
TEST_F(SubmitResults, KeysTypedOnACreatedResultBeginTheNextTasksName)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    const QString words = QStringLiteral("Drive attachment task");
    struct Case
    {
        const char *name;
        QString lines; // one task, or several in bulk
        bool retry;
    };
    const std::vector<Case> cases{
        {"task created", QStringLiteral("Fix login"), false},
        {"tasks created in bulk", QStringLiteral("One\nTwo"), false},
        {"a bulk line to retry", QStringLiteral("Three\nRefused"), true},
    };
    failName("Refused");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool bulk = writeDraft(c.lines);
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return signedIn()->shownComposeContent() == (bulk ? ComposeContent::bulkDone : ComposeContent::taskDone);
        }));
        const ForegroundSubmitPhase result = h.state->foregroundSubmit()->phase;

        ASSERT_NO_FATAL_FAILURE(typeOnQuickly(words));
        settle();
        EXPECT_TRUE(opened.urls.empty());
        EXPECT_FALSE(h.state->foregroundSubmit().has_value());
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(h.state->draft().name(), words);
        EXPECT_EQ(composer->nameField()->toPlainText(), words);
        EXPECT_EQ(QApplication::focusWidget(), composer->nameField());
        EXPECT_FALSE(h.state->isBulkMode());
        if (c.retry) {
            const auto *failed = result.as<ForegroundSubmitPhase::BulkDone>();
            ASSERT_TRUE(failed != nullptr && failed->retryJobID.has_value());
            // Of the account signed in (user 1), whose session shows it.
            const BackgroundJobResult banner{BackgroundJobResult::BulkPartial{1, 1, failed->retryJobID}, 1};
            EXPECT_TRUE(h.state->lastBackgroundJobResult() == banner);
            EXPECT_TRUE(h.state->submitQueue().failedJob(*failed->retryJobID).has_value());
            ASSERT_NE(signedIn()->banner(), nullptr);
        } else {
            EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value());
        }
        h.state->draft().setName(QString());
        settle();
    }
}

// The user types on right after Ctrl+Return, or onto a job still being created (also when
// sent again by "Retry"): no key presses "Create New Task" or opens the list picker. The
// first key sends the job on in the background, as that button does, and begins the next
// task's name, where the keys after it follow; each job's result comes as any background
// job's does (here, with notifications refused, in the banner).
TEST_F(SubmitResults, KeysTypedWhileATaskIsCreatedBeginTheNextTasksName)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    const QString words = QStringLiteral("Next task");
    struct Case
    {
        const char *name;
        QString lines; // one task, or several in bulk
        // The keys follow Ctrl+Return before the progress has been drawn.
        bool atOnce;
        // The task failed first, and its "Retry" sends it again.
        bool retried;
    };
    const std::vector<Case> cases{
        {"typed onto a retry's progress", QStringLiteral("Fix the printer"), false, true},
        {"typed on at once after Ctrl+Return", QStringLiteral("Fix login"), true, false},
        {"typed onto the progress", QStringLiteral("Fix logout"), false, false},
        {"typed onto a bulk job's progress", QStringLiteral("One\nTwo"), false, false},
    };
    std::vector<QUuid> jobs;
    int held = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool bulk = writeDraft(c.lines);
        settle();
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        if (c.retried) {
            failName(c.lines.toStdString());
            h.state->submitDraft();
            auto *failed = waitFor<SubmitFailedView>();
            ASSERT_NE(failed, nullptr);
            clearFailures();
            gateCreation = true;
            click(failed->retryButton());
        } else {
            gateCreation = true;
            QTest::keyClick(bulk ? static_cast<QWidget *>(composer->bulkEditor()->editor()) : composer->nameField(),
                            Qt::Key_Return, Qt::ControlModifier);
        }
        ASSERT_TRUE(h.state->foregroundSubmit().has_value());
        jobs.push_back(h.state->foregroundSubmit()->jobID);
        held += 1;
        if (!c.atOnce) {
            ASSERT_TRUE(spinUntil([&] { return createGate.waiting() == held; }));
            settle();
            ASSERT_NE(shown<SubmitProgressView>(), nullptr);
        }

        ASSERT_NO_FATAL_FAILURE(typeOnQuickly(words));
        settle();
        EXPECT_FALSE(signedIn()->showLocationPicker());
        EXPECT_FALSE(h.state->foregroundSubmit().has_value());
        composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(h.state->draft().name(), words);
        EXPECT_EQ(composer->nameField()->toPlainText(), words);
        EXPECT_EQ(QApplication::focusWidget(), composer->nameField());
        EXPECT_FALSE(h.state->isBulkMode());
        // Sent on as "Create New Task" sends it; the service holds it before the next one comes.
        EXPECT_TRUE(h.state->submitQueue().backgroundedJobIDs().contains(jobs.back()));
        ASSERT_TRUE(spinUntil([&] { return createGate.waiting() == held; }));
        h.state->draft().setName(QString());
        settle();
    }

    // The jobs go on where they were and end as background jobs.
    createGate.open();
    ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().backgroundedJobIDs().isEmpty(); }));
    EXPECT_EQ(createdNames(),
              (std::vector<std::string>{"Fix the printer", "Fix the printer", "Fix login", "Fix logout", "One", "Two"}));
    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }));
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
}

// "Couldn't create task" takes the keyboard on its Retry (else "Back to editing"), and no key
// typed there presses a button or opens the list picker. The first key leaves the failure,
// with its Retry, to the banner (behind another retry the banner offers) and begins the next
// task's name. A failure the banner can't take (its job retried elsewhere meanwhile) keeps
// the keys and says how to go on; Return still takes "Back to editing" to the draft it kept.
TEST_F(SubmitResults, KeysTypedOnAFailedCreationBeginTheNextTaskOrSayHowToGoOn)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    failName("Refused");
    failName("Refused too");
    failName("Other");
    const QString words = QStringLiteral("Next task");
    struct Case
    {
        const char *name;
        QString lines; // one task, or several in bulk
        bool jobRetriedElsewhere;
        // Another task sent to the background failed first: the banner offers its retry.
        bool otherRetryInTheBanner;
        bool setAside;
    };
    const std::vector<Case> cases{
        {"a task", QStringLiteral("Refused"), false, false, true},
        {"tasks in bulk", QStringLiteral("Refused\nRefused too"), false, false, true},
        {"its job retried elsewhere", QStringLiteral("Refused"), true, false, false},
        // Set aside behind it: the banner offers the other retry until it is answered.
        {"another retry in the banner", QStringLiteral("Refused"), false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BackgroundJobResult> bannerBefore;
        if (c.otherRetryInTheBanner) {
            writeDraft(QStringLiteral("Other"));
            h.state->submitDraft();
            h.state->backgroundActiveSubmit();
            ASSERT_TRUE(spinUntil([&] {
                settle();
                return h.state->lastBackgroundJobResult().has_value();
            }));
            bannerBefore = h.state->lastBackgroundJobResult();
        }
        const bool bulk = writeDraft(c.lines);
        h.state->submitDraft();
        auto *failed = waitFor<SubmitFailedView>();
        ASSERT_NE(failed, nullptr);
        std::optional<QUuid> retryID =
            h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID;
        ASSERT_TRUE(retryID.has_value());
        if (c.jobRetriedElsewhere) {
            h.state->submitQueue().discardFailed(*retryID);
            click(failed->retryButton());
            failed = waitFor<SubmitFailedView>();
            ASSERT_NE(failed, nullptr);
            ASSERT_EQ(failed->retryButton(), nullptr);
            retryID.reset();
        }
        EXPECT_EQ(QApplication::focusWidget(),
                  failed->retryButton() != nullptr ? failed->retryButton() : failed->backToEditingButton());
        const ForegroundSubmitPhase phase = h.state->foregroundSubmit()->phase;
        const QString message = phase.as<ForegroundSubmitPhase::Failed>()->message;

        // Space would press the focused button where the failure keeps the keys.
        ASSERT_NO_FATAL_FAILURE(typeOnQuickly(c.setAside ? words : QStringLiteral("Next")));
        settle();
        EXPECT_FALSE(signedIn()->showLocationPicker());
        if (c.setAside) {
            EXPECT_FALSE(h.state->foregroundSubmit().has_value());
            auto *composer = shown<TaskComposerView>();
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(h.state->draft().name(), words);
            EXPECT_EQ(composer->nameField()->toPlainText(), words);
            EXPECT_EQ(QApplication::focusWidget(), composer->nameField());
            // Of the account signed in (user 1), whose session shows it.
            const BackgroundJobResult banner =
                bulk ? BackgroundJobResult{BackgroundJobResult::BulkPartial{0, 2, retryID}, 1}
                     : BackgroundJobResult{BackgroundJobResult::CreateFailed{c.lines, message, *retryID}, 1};
            if (bannerBefore) {
                EXPECT_TRUE(h.state->lastBackgroundJobResult() == bannerBefore);
                ASSERT_NE(signedIn()->banner(), nullptr);
                click(signedIn()->banner()->dismissButton());
            }
            EXPECT_TRUE(h.state->lastBackgroundJobResult() == banner);
            ASSERT_NE(signedIn()->banner(), nullptr);
            EXPECT_NE(signedIn()->banner()->findChild<QPushButton *>(), nullptr) << "no Retry in the banner";
            EXPECT_TRUE(h.state->submitQueue().failedJob(*retryID).has_value());
            h.state->draft().setName(QString());
            h.state->setLastBackgroundJobResult(std::nullopt);
            settle();
            continue;
        }
        // Nothing was pressed: the failure, its draft and the banner stay as they were.
        ASSERT_EQ(shown<SubmitFailedView>(), failed);
        EXPECT_TRUE(h.state->foregroundSubmit()->phase == phase);
        EXPECT_EQ(h.state->draft().name(), c.lines);
        EXPECT_TRUE(h.state->lastBackgroundJobResult() == bannerBefore);
        if (retryID) {
            EXPECT_TRUE(h.state->submitQueue().failedJob(*retryID).has_value());
        }
        ASSERT_TRUE(failed->howToGoOnLabel()->isVisible());
        EXPECT_EQ(failed->howToGoOnLabel()->text(),
                  retryID ? QStringLiteral("Retry or go back to editing to write the next task.")
                          : QStringLiteral("Go back to editing to write the next task."));
        saveShot(*root, QStringLiteral("result-failed-keys-kept"));
        QTest::keyClick(failed->backToEditingButton(), Qt::Key_Return);
        settle();
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(composer->nameField()->toPlainText(), c.lines);
        h.state->draft().setName(QString());
        h.state->setLastBackgroundJobResult(std::nullopt);
        settle();
    }
}

// The banner's buttons hold the keyboard after a click on "Retry", or after Tab took it to
// "Retry" or to the dismiss button. When the banner goes (a button pressed by a click or
// Space, or the banner replaced by a newer result) the keyboard goes where the next task is
// written, never to the header, where Space would open the list picker: on the "Create" tab
// the composer's name field or the shown submission's own button, on the "Tasks" tab the
// search field; the popover opened again gives it back there.
TEST_F(SubmitResults, TheKeyboardLeavesAGoingBannerForTheNextTask)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    failName("Refused");
    const QString words = QStringLiteral("a b");
    const BackgroundJobResult failure{
        BackgroundJobResult::CreateFailed{QStringLiteral("Earlier"), QStringLiteral("Refused"), QUuid::createUuid()}};
    const BackgroundJobResult newer{BackgroundJobResult::Success{QStringLiteral("Later"), std::nullopt}};
    enum class Press { clickRetry, retryBySpace, dismissBySpace, clickDismiss, newerResult };
    enum class Under { composer, failure, tasksTab };
    struct Case
    {
        const char *name;
        Press press;
        Under under;
        // The popover is closed when the banner goes and opened again after.
        bool closed;
    };
    const std::vector<Case> cases{
        {"Retry clicked", Press::clickRetry, Under::composer, false},
        {"Retry by Space", Press::retryBySpace, Under::composer, false},
        {"dismissed by Space", Press::dismissBySpace, Under::composer, false},
        {"dismissed by a click after Tab to Retry", Press::clickDismiss, Under::composer, false},
        {"replaced by a newer result", Press::newerResult, Under::composer, false},
        {"Retry clicked over a failure", Press::clickRetry, Under::failure, false},
        {"Retry clicked on the Tasks tab", Press::clickRetry, Under::tasksTab, false},
        // Last: the offscreen window is not made active again once hidden.
        {"replaced while the popover is closed", Press::newerResult, Under::composer, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.under == Under::failure) {
            submitSingle(QStringLiteral("Refused"));
            ASSERT_NE(waitFor<SubmitFailedView>(), nullptr);
        }
        h.state->setActiveTab(c.under == Under::tasksTab ? PopoverTab::myDay : PopoverTab::compose);
        h.state->setLastBackgroundJobResult(failure);
        settle();
        BackgroundJobResultBanner *banner = signedIn()->banner();
        ASSERT_NE(banner, nullptr);
        QAbstractButton *retry = banner->retryButton();
        QAbstractButton *dismiss = banner->dismissButton();
        ASSERT_NE(retry, nullptr);
        // Tab took the keyboard to the banner; a click on "Retry" takes it there itself.
        switch (c.press) {
        case Press::clickRetry: break;
        case Press::dismissBySpace: dismiss->setFocus(Qt::TabFocusReason); break;
        default: retry->setFocus(Qt::TabFocusReason); break;
        }
        if (c.closed) {
            root->hide();
            settle();
        }
        switch (c.press) {
        case Press::clickRetry: QTest::mouseClick(retry, Qt::LeftButton); break;
        case Press::retryBySpace: QTest::keyClick(retry, Qt::Key_Space); break;
        case Press::dismissBySpace: QTest::keyClick(dismiss, Qt::Key_Space); break;
        case Press::clickDismiss: QTest::mouseClick(dismiss, Qt::LeftButton); break;
        case Press::newerResult: h.state->setLastBackgroundJobResult(newer); break;
        }
        settle();
        EXPECT_TRUE(h.state->lastBackgroundJobResult()
                    == (c.press == Press::newerResult ? std::optional(newer) : std::nullopt));
        if (c.closed) {
            root->show();
            settle();
        } else {
            ASSERT_EQ(QApplication::focusWidget(), root->focusWidget());
        }

        // Where the popover's window sends the keys, also when it has just opened again.
        QWidget *keyboard = root->focusWidget();
        if (c.under == Under::tasksTab) {
            auto *tasks = qobject_cast<MyDayView *>(signedIn()->content());
            ASSERT_NE(tasks, nullptr);
            EXPECT_EQ(keyboard, tasks->searchField()->lineEdit()) << "the keyboard is not in the search";
            ASSERT_NO_FATAL_FAILURE(typeOnQuickly(words, root.get()));
            settle();
            EXPECT_EQ(tasks->searchField()->lineEdit()->text(), words);
            h.state->setActiveTab(PopoverTab::compose);
            settle();
        } else {
            if (c.under == Under::failure) {
                auto *failed = shown<SubmitFailedView>();
                ASSERT_NE(failed, nullptr);
                EXPECT_EQ(keyboard, failed->retryButton()) << "the keyboard is not on the failure's Retry";
            } else {
                ASSERT_NE(shown<TaskComposerView>(), nullptr);
                EXPECT_EQ(keyboard, shown<TaskComposerView>()->nameField()) << "the keyboard is not in the name";
            }
            ASSERT_NO_FATAL_FAILURE(typeOnQuickly(words, root.get()));
            settle();
            // The typed keys are the next task's name, whatever stood there.
            auto *composer = shown<TaskComposerView>();
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(composer->nameField()->toPlainText(), words);
            EXPECT_EQ(h.state->draft().name(), words);
        }
        EXPECT_FALSE(signedIn()->showLocationPicker()) << "a key opened the list picker";
        saveShot(*root,
                 QStringLiteral("banner-gone-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));

        if (signedIn()->showLocationPicker()) {
            QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
        }
        h.state->draft().setName(QString());
        h.state->setLastBackgroundJobResult(std::nullopt);
        settle();
        shown<TaskComposerView>()->focusEditor();
    }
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
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"Fix login", "Fix login"}));
    click(done->doneButton());

    // Back to editing keeps what was sent, ready to be corrected.
    failName("Broken");
    submitSingle(QStringLiteral("Broken"), QStringLiteral("Keep me"));
    failed = waitFor<SubmitFailedView>();
    ASSERT_NE(failed, nullptr);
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

    click(failed->retryButton());
    settle();
    auto *now = shown<SubmitFailedView>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->findChild<QLabel *>(QStringLiteral("message"))->text(), AppState::retryUnavailableText());
    EXPECT_EQ(now->retryButton(), nullptr) << "a Retry that would do nothing";
    EXPECT_EQ(buttonTexts(now), QStringList{QStringLiteral("Back to editing")});
}

TEST_F(SubmitResults, FailedViewWithoutRetryOffersOnlyBackToEditing)
{
    SubmitFailedView view(*h.state, QStringLiteral("Nope"), std::nullopt);
    EXPECT_EQ(view.retryButton(), nullptr);
    EXPECT_EQ(buttonTexts(&view), QStringList{QStringLiteral("Back to editing")});
}

// Space and Return on the focused button of "Creating …", a created task's result or
// "Couldn't create task" press that button, as on any desktop: only other printable keys
// begin the next task.
TEST_F(SubmitResults, SpaceAndReturnPressTheFocusedButtonOfASubmission)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    enum class Button { retry, backToEditing, createNewTask, done };
    struct Case
    {
        const char *name;
        Button button;
        Qt::Key key;
    };
    std::vector<Case> cases;
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        cases.push_back({"Retry", Button::retry, key});
        cases.push_back({"Back to editing", Button::backToEditing, key});
        cases.push_back({"Create New Task", Button::createNewTask, key});
        cases.push_back({"Done", Button::done, key});
    }
    int held = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.key == Qt::Key_Space ? " by Space" : " by Return"));
        const QString name = QStringLiteral("Pressed ") + QString::fromLatin1(c.name);
        const std::size_t sentBefore = createdNames().size();
        QAbstractButton *button = nullptr;
        switch (c.button) {
        case Button::retry:
        case Button::backToEditing: {
            failName(name.toStdString());
            submitSingle(name);
            auto *failed = waitFor<SubmitFailedView>();
            ASSERT_NE(failed, nullptr);
            clearFailures();
            button = c.button == Button::retry ? failed->retryButton() : failed->backToEditingButton();
            break;
        }
        case Button::createNewTask: {
            createGate.close();
            gateCreation = true;
            submitSingle(name);
            auto *progress = waitFor<SubmitProgressView>();
            ASSERT_NE(progress, nullptr);
            ASSERT_TRUE(spinUntil([&] { return createGate.waiting() == held + 1; }));
            held += 1;
            button = progress->createNewTaskButton();
            break;
        }
        case Button::done: {
            submitSingle(name);
            auto *done = waitFor<SubmitDoneView>();
            ASSERT_NE(done, nullptr);
            button = done->doneButton();
            break;
        }
        }
        ASSERT_NE(button, nullptr);
        const std::optional<QUuid> job = h.state->foregroundSubmit()->jobID;
        // Tab took the keyboard there.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(root->focusWidget(), button);
        QTest::keyClick(root->focusWidget(), c.key);
        settle();

        EXPECT_FALSE(signedIn()->showLocationPicker());
        EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "the submission went to the banner";
        switch (c.button) {
        case Button::retry:
            // The failed task goes again, shown as it goes.
            ASSERT_NE(waitFor<SubmitDoneView>(), nullptr);
            EXPECT_EQ(createdNames().size(), sentBefore + 2);
            EXPECT_EQ(createdNames().back(), name.toStdString());
            click(shown<SubmitDoneView>()->doneButton());
            break;
        case Button::backToEditing: {
            // The failed task, ready to be corrected.
            auto *composer = shown<TaskComposerView>();
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(composer->nameField()->toPlainText(), name);
            EXPECT_EQ(createdNames().size(), sentBefore + 1);
            break;
        }
        case Button::createNewTask: {
            // The task goes on in the background, and an empty composer waits.
            EXPECT_TRUE(h.state->submitQueue().backgroundedJobIDs().contains(*job));
            auto *composer = shown<TaskComposerView>();
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(composer->nameField()->toPlainText(), QString());
            EXPECT_EQ(h.state->draft().name(), QString());
            gateCreation = false;
            createGate.open();
            ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().backgroundedJobIDs().isEmpty(); }));
            settle();
            // With no notification service its result is the banner's.
            h.state->setLastBackgroundJobResult(std::nullopt);
            break;
        }
        case Button::done: {
            auto *composer = shown<TaskComposerView>();
            ASSERT_NE(composer, nullptr);
            EXPECT_EQ(composer->nameField()->toPlainText(), QString());
            EXPECT_EQ(createdNames().size(), sentBefore + 1);
            break;
        }
        }
        h.state->draft().setName(QString());
        settle();
        ASSERT_NE(shown<TaskComposerView>(), nullptr);
    }
}

// While every creation fails (the service is down), each name typed on the last failure is
// the next task's, and each reaches the service whole. The failures wait on the banner, one
// after the other, each offered until it is answered: none is lost.
TEST_F(SubmitResults, EveryNameTypedWhileCreationsFailReachesTheServiceAndEachFailureIsOffered)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    const std::vector<std::string> names{"Fix the roof", "Paint the door", "Oil the hinge", "Wash the van"};
    for (const std::string &name : names) {
        failName(name);
    }
    submitSingle(QString::fromStdString(names.front()));
    for (std::size_t i = 1; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(waitFor<SubmitFailedView>(), nullptr);
        ASSERT_NO_FATAL_FAILURE(typeOnQuickly(QString::fromStdString(names[i]), root.get()));
        settle();
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr) << "the failure kept the keys";
        EXPECT_EQ(composer->nameField()->toPlainText(), QString::fromStdString(names[i]));
        QTest::keyClick(root->focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        settle();
    }
    ASSERT_NE(waitFor<SubmitFailedView>(), nullptr);
    EXPECT_EQ(createdNames(), names);
    EXPECT_FALSE(signedIn()->showLocationPicker());

    // The last failure goes to the banner too; each failure is offered there in turn, and
    // its Retry sends it again, now that the service is back.
    ASSERT_NO_FATAL_FAILURE(typeOnQuickly(QStringLiteral("x"), root.get()));
    settle();
    ASSERT_NE(shown<TaskComposerView>(), nullptr);
    clearFailures();
    std::vector<std::string> sent = names;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const auto &banner = h.state->lastBackgroundJobResult();
        ASSERT_TRUE(banner.has_value());
        const auto *failed = std::get_if<BackgroundJobResult::CreateFailed>(&banner->outcome);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->taskName.toStdString(), name);
        ASSERT_NE(signedIn()->banner(), nullptr);
        click(signedIn()->banner()->retryButton());
        sent.push_back(name);
        ASSERT_TRUE(spinUntil([&] { return createdNames().size() == sent.size(); }));
    }
    EXPECT_EQ(createdNames(), sent);
}

// The list picker opened over "Creating …" stays open while the task ends (created, failed)
// or goes on; once it closes (Escape, or a list chosen) the keyboard is in the shown view's
// own place, and the next name typed reaches the service whole.
TEST_F(SubmitResults, TheKeyboardComesBackToTheShownViewWhenThePickerCloses)
{
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    enum class Meanwhile { created, failed, stillRunning };
    struct Case
    {
        const char *name;
        Meanwhile meanwhile;
        bool escape; // else a list is chosen
    };
    const std::vector<Case> cases{
        {"created, Escape", Meanwhile::created, true},
        {"created, a list chosen", Meanwhile::created, false},
        {"failed, Escape", Meanwhile::failed, true},
        {"failed, a list chosen", Meanwhile::failed, false},
        {"still running, Escape", Meanwhile::stillRunning, true},
        {"still running, a list chosen", Meanwhile::stillRunning, false},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        const QString task = QStringLiteral("Task ") + QString::number(row);
        const QString words = QStringLiteral("next one ") + QString::number(row);
        if (c.meanwhile == Meanwhile::failed) {
            failName(task.toStdString());
        }
        createGate.close();
        gateCreation = true;
        submitSingle(task);
        ASSERT_NE(waitFor<SubmitProgressView>(), nullptr);
        ASSERT_TRUE(spinUntil([&] { return createGate.waiting() == row; }));

        QTest::mouseClick(signedIn()->locationButton(), Qt::LeftButton);
        auto *picker = qobject_cast<LocationPickerView *>(root->overlayHost()->topOverlay());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(spinUntil([&] { return picker->shownContent() == LocationPickerContent::rows; }));
        if (c.meanwhile != Meanwhile::stillRunning) {
            gateCreation = false;
            createGate.open();
            if (c.meanwhile == Meanwhile::created) {
                ASSERT_NE(waitFor<SubmitDoneView>(), nullptr);
            } else {
                ASSERT_NE(waitFor<SubmitFailedView>(), nullptr);
            }
        }
        ASSERT_EQ(root->overlayHost()->topOverlay(), picker) << "the picker closed by itself";
        if (c.escape) {
            QTest::keyClick(root->focusWidget(), Qt::Key_Escape);
        } else {
            int l1 = -1;
            for (int i = 0; i < picker->rows()->rowCount(); ++i) {
                if (picker->rows()->entry(i).list.id == QStringLiteral("L1")) {
                    l1 = i;
                }
            }
            ASSERT_GE(l1, 0);
            picker->select(picker->rows()->entry(l1));
        }
        settle();
        ASSERT_FALSE(root->overlayHost()->hasOverlay());
        ASSERT_NE(root->focusWidget(), nullptr) << "nothing has the keyboard";
        EXPECT_TRUE(signedIn()->content()->isAncestorOf(root->focusWidget())) << "the keyboard is not in the view";

        ASSERT_NO_FATAL_FAILURE(typeOnQuickly(words, root.get()));
        settle();
        auto *composer = shown<TaskComposerView>();
        ASSERT_NE(composer, nullptr) << "the typed keys began no task";
        EXPECT_EQ(composer->nameField()->toPlainText(), words);
        gateCreation = false;
        createGate.open();
        QTest::keyClick(root->focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_NE(waitFor<SubmitDoneView>(), nullptr);
        EXPECT_EQ(createdNames().back(), words.toStdString());
        EXPECT_FALSE(signedIn()->showLocationPicker());

        click(shown<SubmitDoneView>()->doneButton());
        ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
        settle();
        h.state->setLastBackgroundJobResult(std::nullopt);
        clearFailures();
        settle();
        shown<TaskComposerView>()->focusEditor();
    }
}

TEST_F(SubmitResults, UploadFailuresAreListedAndRetriedOnlyWithAKeptJob)
{
    struct Case
    {
        std::vector<AttachmentUploadFailure> failures;
        std::optional<QUuid> retry;
        std::optional<QString> url;
        QString status;
        QStringList buttons;
    };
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
        saveShot(view, QStringLiteral("result-task-failures-%1").arg(index++));
    }
}

TEST_F(SubmitResults, OpenRefusesAnAddressThatIsNotAWebPageButStillEnds)
{
    h.state->setForegroundSubmit(ForegroundSubmitSession{
        QUuid::createUuid(), QStringLiteral("x"),
        ForegroundSubmitPhase::done(task(QStringLiteral("1"), QStringLiteral("file:///etc/passwd")), {}, std::nullopt)});
    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    click(done->openButton());
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
}

TEST_F(SubmitResults, BulkJobShowsCreatedAndFailedLinesAndRetriesTheFailed)
{
    failName("second");
    h.state->setIsBulkMode(true);
    settle();
    auto *composer = shown<TaskComposerView>();
    ASSERT_NE(composer, nullptr);
    composer->bulkEditor()->editor()->setFocus();
    for (const QString &line : {QStringLiteral("first"), QString(), QStringLiteral("second")}) {
        QTest::keyClicks(composer->bulkEditor()->editor(), line);
        QTest::keyClick(composer->bulkEditor()->editor(), Qt::Key_Return);
    }
    QTest::keyClicks(composer->bulkEditor()->editor(), QStringLiteral("third"));
    EXPECT_EQ(h.state->bulkLines(), QStringLiteral("first\n\nsecond\nthird"));
    QTest::keyClick(composer->bulkEditor()->editor(), Qt::Key_Enter, Qt::ControlModifier);
    settle();

    auto *bulk = waitFor<BulkDoneView>();
    ASSERT_NE(bulk, nullptr);
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(bulk->findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("2 tasks created"));
    EXPECT_EQ(bulk->findChild<QLabel *>(QStringLiteral("failedCount"))->text(), QStringLiteral("1 failed"));
    ASSERT_NE(bulk->titleButton(1), nullptr);
    EXPECT_EQ(bulk->titleButton(0)->text(), QStringLiteral("first"));
    EXPECT_EQ(bulk->titleButton(1)->text(), QStringLiteral("third"));
    ASSERT_NE(bulk->retryFailedButton(), nullptr);
    ASSERT_NE(bulk->copyAllButton(), nullptr);
    saveShot(*root, QStringLiteral("result-bulk-partial"));

    // Opening a task keeps the result on screen.
    click(bulk->titleButton(1));
    ASSERT_EQ(opened.urls.size(), 1U);
    EXPECT_EQ(opened.urls.front(), QUrl(QString::fromStdString(taskLink("t2"))));
    EXPECT_EQ(shown<BulkDoneView>(), bulk);

    clearFailures();
    click(bulk->retryFailedButton());
    auto *retried = waitFor<BulkDoneView>();
    ASSERT_NE(retried, nullptr);
    ASSERT_TRUE(spinUntil([&] { return createdNames().size() == 4; }));
    EXPECT_EQ(createdNames().back(), "second");
    retried = waitFor<BulkDoneView>();
    EXPECT_EQ(retried->findChild<QLabel *>(QStringLiteral("headline"))->text(), QStringLiteral("1 task created"));
    EXPECT_EQ(retried->retryFailedButton(), nullptr);
    saveShot(*root, QStringLiteral("result-bulk-retried"));

    click(retried->doneButton());
    EXPECT_NE(shown<TaskComposerView>(), nullptr);
    EXPECT_FALSE(h.state->isBulkMode());
    EXPECT_TRUE(h.state->bulkLines().isEmpty());
}

TEST_F(SubmitResults, BulkCopyMarksExcludeEachOtherAndCopyAllSkipsTasksWithoutLinks)
{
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
    EXPECT_EQ(view.titleButton(1)->toolTip(), QStringLiteral("Task 2"));
    EXPECT_EQ(view.titleButton(0)->toolTip(), QStringLiteral("https://k.test/1"));

    view.copyAllButton()->click();
    EXPECT_EQ(clipboardText(), QStringLiteral("https://k.test/1\nhttps://k.test/3"));
    EXPECT_TRUE(view.copiedAll());
    EXPECT_EQ(view.copyAllButton()->text(), QStringLiteral("Copied"));

    view.copyButton(2)->click();
    EXPECT_EQ(clipboardText(), QStringLiteral("https://k.test/3"));
    EXPECT_EQ(view.copiedTaskID(), QStringLiteral("3"));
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
    QApplication::processEvents();
    EXPECT_EQ(view.createdTaskList()->height(), 240);
    EXPECT_GT(view.createdTaskList()->widget()->height(), 240);
    saveShot(view, QStringLiteral("result-bulk-long"));
}

TEST(CopyFeedbackReset, ALateResetAfterTheViewIsGoneDoesNothing)
{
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
        QObject::connect(alive.get(), &QObject::destroyed, [&] { cleared = !cleared; });
        view.reset();
        ASSERT_TRUE(spinUntil([&] { return !alive->copied(); }));
    }
    // Under the address sanitizer a reset touching the deleted view would have failed here.
    QApplication::processEvents();
    EXPECT_TRUE(cleared);
    CopyFeedback::setMarkDurationForTesting(std::chrono::milliseconds(-1));
}
