// The keyboard on a submission's result: where it waits, the keys typed on a result, a
// progress or a failure that begin the next task, Space and Return on the focused button, and
// where the keys go once the banner or the list picker has gone.

#include "views/popover/SubmitResultsFixture.h"

#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayView.h"
#include "views/popover/BackgroundJobResultBanner.h"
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

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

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
            h.sendDraftToTheBackground();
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
