/*
 * Drives the task composer with key presses, clicks and drag events, then checks three things:
 * what its widgets show, what the draft and settings hold, and what the fake service was asked to
 * create. A test changes the state directly or acts on a widget, calls settle() so the views catch
 * up, and then reads the result. Work that finishes later, such as a submission, the search for a
 * template's list or the staging of dropped files, is awaited with spinUntil or waitFor. The
 * application state behind the composer is shared by a test's steps, so loops over cases put back
 * what the last case left.
 */
#include "views/popover/ComposerTestSupport.h"

#include "testsupport/CountingMimeData.h"

#include "views/fields/FieldChipsRow.h"
#include "views/popover/DescriptionEditor.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"
#include "views/popover/TaskNameField.h"
#include "views/recording/ScreenRecordingSetupSheet.h"

#include <QComboBox>
#include "views/templates/SaveTemplateSheet.h"

#include "views/popover/ComposeModePicker.h"
#include "views/PopoverWindow.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

struct TaskComposer : ComposerFixture
{
    // Looks the view up at each call instead of keeping a pointer, since a submission shows
    // progress and result views in between. Tests that depend on the composer being back check the
    // result for null first.
    TaskComposerView *composer() { return shown<TaskComposerView>(); }

    // The keys pass through the field's own key handling, so a test sees whether typing reaches
    // the draft. Setting the name on the draft would skip that path.
    void typeName(const QString &text)
    {
        composer()->nameField()->setFocus();
        QTest::keyClicks(composer()->nameField(), text);
    }
};

// Separators become "---", so that one comparison checks their place as well as the rows. Two
// templates give "Bug", "Chore", "---", "Save Current as Template…".
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return texts;
}

} // namespace

// Holds the button, the Ctrl+Return shortcut and the start of a submission to one answer per case:
// either all three accept the text or all three refuse it.
TEST_F(TaskComposer, CreateIsEnabledByTheSameNameRuleAsTheSubmission)
{
    struct Case
    {
        const char *name;
        bool bulk;
        QString text;
        bool enabled;
    };
    // Blank text of any kind is refused. " a " passes because one character is left between the
    // blanks, and "\n b\n\n" passes because one of its lines has text.
    const std::vector<Case> cases{
        {"empty", false, {}, false},
        {"spaces and tabs", false, QStringLiteral(" \t "), false},
        {"line breaks only", false, QStringLiteral("\n\n"), false},
        {"one character", false, QStringLiteral(" a "), true},
        {"bulk: blank lines", true, QStringLiteral("\n  \n\t"), false},
        {"bulk: one line among blanks", true, QStringLiteral("\n b\n\n"), true},
    };
    for (const Case &c : cases) {
        // The text goes to the field of the case's mode and the other mode's text is emptied.
        // Otherwise the "a" of the fourth case would still be in the draft during the bulk cases.
        h.state->setIsBulkMode(c.bulk);
        h.state->setBulkLines(c.bulk ? c.text : QString());
        h.state->draft().setName(c.bulk ? QString() : c.text);
        settle();
        ASSERT_NE(composer(), nullptr);
        QPushButton *submit = composer()->submitButton();
        EXPECT_EQ(submit->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(submit->text(), c.bulk ? QStringLiteral("Create Tasks") : QStringLiteral("Create Task")) << c.name;
        // The shortcut follows the button.
        QTest::keyClick(c.bulk ? composer()->bulkEditor()->editor() : static_cast<QWidget *>(composer()->nameField()),
                        Qt::Key_Return, Qt::ControlModifier);
        settle();
        // The session must exist exactly when the button was enabled, so a shortcut that went past
        // a disabled button would fail here.
        EXPECT_EQ(h.state->foregroundSubmit().has_value(), c.enabled) << c.name;
        // An accepted case has to run to its end and be dismissed, or the next case would meet a
        // result instead of the composer. A single task ends in Done, several in BulkDone.
        if (h.state->foregroundSubmit()) {
            ASSERT_TRUE(spinUntil([&] {
                // Read again at each poll, because the phase moves on while the loop spins and the
                // session is optional.
                const auto &session = h.state->foregroundSubmit();
                return session && (session->phase.is<ForegroundSubmitPhase::Done>()
                                   || session->phase.is<ForegroundSubmitPhase::BulkDone>());
            }));
            h.state->dismissForegroundSubmit();
            settle();
        }
    }
}

// A good name isn't enough to submit: with no current list the button and the shortcut both
// refuse. Having no list isn't treated as an error either, so the error label stays hidden.
TEST_F(TaskComposer, WithoutAListNothingCanBeSubmittedAndNoChipsShow)
{
    h.state->setCurrentContext(nullptr);
    settle();
    typeName(QStringLiteral("Fix login"));
    EXPECT_FALSE(composer()->submitButton()->isEnabled());
    EXPECT_EQ(composer()->chipsRow(), nullptr);
    // isVisibleTo tells whether the label would show along with the composer, so the answer
    // doesn't depend on the window being on screen.
    EXPECT_FALSE(composer()->contextErrorLabel()->isVisibleTo(composer()));
    QTest::keyClick(composer()->nameField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_TRUE(createdNames().empty());
}

TEST_F(TaskComposer, TypingEditsTheDraftAndCtrlReturnSubmitsIt)
{
    saveShot(*root, QStringLiteral("composer-empty"));
    typeName(QStringLiteral("Fix login"));
    // Return adds no line break to a name.
    QTest::keyClick(composer()->nameField(), Qt::Key_Return);
    QTest::keyClicks(composer()->descriptionEditor()->editor(), QStringLiteral("Steps **here**"));
    // The exact match also shows that the Return pressed above left no line break in the name.
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("Fix login"));
    EXPECT_EQ(h.state->draft().descriptionText(), QStringLiteral("Steps **here**"));
    EXPECT_FALSE(composer()->descriptionEditor()->showsPlaceholder());
    saveShot(*root, QStringLiteral("composer-filled"));

    // Must be set before the shortcut is pressed. The creation then waits at the gate, so the
    // progress view stays long enough to be checked; createGate.open() further down lets it
    // finish.
    gateCreation = true;
    // Sent to the description editor rather than the name field, which shows that the shortcut
    // works from there too.
    QTest::keyClick(composer()->descriptionEditor()->editor(), Qt::Key_Return, Qt::ControlModifier);
    auto *progress = waitFor<SubmitProgressView>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->label(), QStringLiteral("Creating Fix login…"));
    EXPECT_FALSE(signedIn()->modePicker()->isVisible());
    saveShot(*root, QStringLiteral("progress-creating"));
    createGate.open();

    auto *done = waitFor<SubmitDoneView>();
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(createdNames(), std::vector<std::string>{"Fix login"});
    // The description is compared as it was typed, asterisks included. value() gives an empty
    // string when the key is absent, so a request without a description fails the comparison
    // instead of throwing.
    const auto body = nlohmann::json::parse(h.fake.requestsTo("POST", "list/L1/task").front().body);
    EXPECT_EQ(body.value("markdown_description", ""), "Steps **here**");
}

// Goes from single to bulk mode and back. The keyboard must follow to the field of the new mode,
// and the parts meant for one task must leave in bulk mode.
TEST_F(TaskComposer, ModeSwitchShowsTheModesPartsAndMovesFocus)
{
    QTemporaryDir files;
    h.state->draft().appendAttachments({stagedFile(files.path(), QStringLiteral("a.png"))});
    root->activateWindow();
    settle();
    ASSERT_NE(composer(), nullptr);
    // A window's focusWidget() is the child that has, or would get, the keyboard in that window,
    // so this holds even while another window is active.
    EXPECT_EQ(composer()->window()->focusWidget(), composer()->nameField());
    EXPECT_NE(composer()->attachmentStrip(), nullptr);
    EXPECT_TRUE(composer()->recordButton()->isVisibleTo(composer()));
    const QStringList singleChips = composer()->chipsRow()->chipTexts();
    EXPECT_EQ(singleChips, (QStringList{QStringLiteral("Status"), QStringLiteral("Assignee"), QStringLiteral("Due date")}));
    saveShot(*root, QStringLiteral("composer-attachment"));

    h.state->setIsBulkMode(true);
    settle();
    EXPECT_EQ(composer()->window()->focusWidget(), composer()->bulkEditor()->editor());
    // In bulk mode the strip doesn't exist at all, while the record button and the name field
    // exist but are hidden. That's why one check is for null and the others are for visibility.
    EXPECT_EQ(composer()->attachmentStrip(), nullptr);
    EXPECT_FALSE(composer()->recordButton()->isVisibleTo(composer()));
    EXPECT_FALSE(composer()->nameField()->isVisibleTo(composer()));
    EXPECT_EQ(composer()->submitButton()->toolTip(), QStringLiteral("Create all tasks (Ctrl+Return)"));
    saveShot(*root, QStringLiteral("composer-bulk"));

    h.state->setIsBulkMode(false);
    settle();
    // Coming back must move the focus again, since it was left in the bulk editor.
    EXPECT_EQ(composer()->window()->focusWidget(), composer()->nameField());
    EXPECT_EQ(composer()->submitButton()->toolTip(), QStringLiteral("Create task in Kestrik (Ctrl+Return)"));
}

TEST_F(TaskComposer, TabFromTheDescriptionWalksTheChipsInRowOrder)
{
    // Stored in the reverse of the row's order. Chips laid out in the order of the settings would
    // give "Tags" first, so the test can tell the two orders apart.
    h.state->settings().mutate([](AppSettings &s) {
        s.visibleDefaultFields = {DefaultField::tags, DefaultField::priority, DefaultField::dueDate,
                                  DefaultField::assignee, DefaultField::status};
    });
    root->activateWindow();
    settle();
    composer()->descriptionEditor()->editor()->setFocus();
    QStringList reached;
    for (int i = 0; i < 5; ++i) {
        // The key goes to whatever holds the focus now, so each press starts where the last one
        // landed. Five presses cover the four enabled chips and then the record button.
        QTest::keyClick(composer()->window()->focusWidget(), Qt::Key_Tab);
        reached << composer()->window()->focusWidget()->accessibleName();
    }
    // The list has no members yet, so the assignee chip is off and skipped.
    EXPECT_EQ(reached, (QStringList{QStringLiteral("Status"), QStringLiteral("Due date"), QStringLiteral("Priority"),
                                    QStringLiteral("Tags"), QStringLiteral("Record screen")}));
}

// A list whose details failed to load is still a list to create in: the error is shown, but it
// doesn't block the submission as a missing list does.
TEST_F(TaskComposer, ListLoadErrorShowsUnderTheChipsAndSubmittingStaysPossible)
{
    // Has to be in place before L2 is selected, so that the load following the selection meets the
    // error.
    h.fake.onAnything([](const RecordedRequest &) { return serviceError("down", 500); });
    h.select(QStringLiteral("w1"), QStringLiteral("L2"));
    settle();
    // Stops the test here if there is no error, since the text comparison below dereferences it.
    ASSERT_TRUE(h.state->currentContext()->error().has_value());
    EXPECT_TRUE(composer()->contextErrorLabel()->isVisibleTo(composer()));
    EXPECT_EQ(composer()->contextErrorLabel()->text(), *h.state->currentContext()->error());
    typeName(QStringLiteral("x"));
    EXPECT_TRUE(composer()->submitButton()->isEnabled());
}

// Applying a template whose list can't be found leaves the current selection, L1, as it was and
// explains that under the chips.
TEST_F(TaskComposer, ATemplateWhoseListIsNowhereSaysSoUnderTheChips)
{
    TaskTemplate t;
    t.name = QStringLiteral("Old");
    t.listID = QStringLiteral("L404");
    t.listPath = QStringLiteral("Product › Retired");
    h.state->applyTemplate(t);
    // The error comes some time after applyTemplate() returns, so it has to be awaited before the
    // label is read.
    ASSERT_TRUE(spinUntil([&] { return h.state->templateListError().has_value(); }));
    settle();
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    EXPECT_TRUE(composer()->contextErrorLabel()->isVisibleTo(composer()));
    // The message quotes the template's listPath, not its listID "L404", which would tell the user
    // nothing.
    EXPECT_EQ(composer()->contextErrorLabel()->text(),
              QStringLiteral("The template's list “Product › Retired” wasn't found."));
    saveShot(*root, QStringLiteral("composer-template-list-missing"));

    // Choosing a list answers it.
    h.select(QStringLiteral("w1"), QStringLiteral("L2"));
    settle();
    EXPECT_FALSE(composer()->contextErrorLabel()->isVisibleTo(composer()));
}

TEST_F(TaskComposer, TemplateMenuListsTemplatesThenTheSaveItem)
{
    // The rows are made as the menu opens.
    const auto openedMenu = [&] {
        // Sending the signal by hand fills the menu without popping it up, so no open menu takes
        // over the input of the test.
        Q_EMIT composer()->templateMenu()->aboutToShow();
        return composer()->templateMenu();
    };
    // Without templates there is no separator either, just the save item.
    EXPECT_EQ(actionTexts(openedMenu()), QStringList{QStringLiteral("Save Current as Template…")});

    TaskTemplate first;
    first.name = QStringLiteral("Bug");
    first.taskName = QStringLiteral("Bug: ");
    // Pinned to a list: applying it selects the list, which writes the settings.
    first.listID = QStringLiteral("L2");
    TaskTemplate second;
    second.name = QStringLiteral("Chore");
    h.state->settings().mutate([&](AppSettings &s) { s.templates = {first, second}; });
    settle();
    EXPECT_EQ(actionTexts(openedMenu()),
              (QStringList{QStringLiteral("Bug"), QStringLiteral("Chore"), QStringLiteral("---"),
                           QStringLiteral("Save Current as Template…")}));

    // The chosen row lives on while its template is applied, whatever the settings do.
    QPointer<QAction> chosen = openedMenu()->actions().at(0);
    QSignalSpy settingsChanges(&h.state->settings(), &SettingsStore::settingsChanged);
    chosen->trigger();
    settle();
    ASSERT_TRUE(spinUntil([&] { return h.selectedListID() == QStringLiteral("L2"); }));
    // Without a settings change during the trigger, the check that the row survived would prove
    // nothing.
    EXPECT_GE(settingsChanges.count(), 1);
    EXPECT_FALSE(chosen.isNull());
    // The draft gets the template's taskName, "Bug: ", and not its own name, "Bug".
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("Bug: "));
    EXPECT_EQ(composer()->nameField()->toPlainText(), QStringLiteral("Bug: "));

    // Saving the draft as a template through its sheet.
    openedMenu()->actions().last()->trigger();
    settle();
    auto *sheet = qobject_cast<SaveTemplateSheet *>(composer()->saveTemplateSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(root->overlayHost()->topOverlay(), sheet);
    saveShot(*root, QStringLiteral("composer-save-template"));
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  Triage\t"));
    sheet->saveButton()->click();
    settle();
    EXPECT_FALSE(composer()->showsSaveTemplate());
    EXPECT_FALSE(root->overlayHost()->hasOverlay());
    // The two templates from before and the new one, which is appended at the end. Its name is
    // stored without the blanks typed before it.
    ASSERT_EQ(h.settings().templates.size(), 3U);
    EXPECT_EQ(h.settings().templates.back().name, QStringLiteral("Triage"));
    EXPECT_EQ(h.settings().templates.back().taskName, QStringLiteral("Bug: "));
}

// Escape on "Save as Template" is its Cancel: the sheet goes with what was typed in it, the
// popover stays. Without a sheet, Escape still closes the popover.
TEST_F(TaskComposer, EscapeInTheSaveTemplateSheetCancelsItAndThePopoverStays)
{
    PopoverWindow window;
    window.setContent(root.get());
    // Locals are destroyed in reverse order, so this runs before the window goes. A Qt parent
    // deletes its children, and root is held by the fixture too, so it has to leave the window
    // first.
    const auto giveBack = qScopeGuard([&] { root->setParent(nullptr); });
    window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
    settle();
    // Gives null when no sheet opened, so callers check the result before using it.
    const auto openSheet = [&] {
        Q_EMIT composer()->templateMenu()->aboutToShow();
        composer()->templateMenu()->actions().last()->trigger();
        settle();
        return qobject_cast<SaveTemplateSheet *>(composer()->saveTemplateSheet());
    };

    SaveTemplateSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Half typed"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(window.isShown()) << "Escape closed the popover";
    EXPECT_FALSE(composer()->showsSaveTemplate());
    EXPECT_FALSE(root->overlayHost()->hasOverlay());
    EXPECT_TRUE(h.settings().templates.empty());

    // Opened a second time to see that the cancelled text is gone and that Escape works from
    // another widget of the sheet.
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->nameField()->text().isEmpty()) << "the cancelled text came back";
    // With the focus on a button, the key doesn't pass through the text field, so this covers a
    // different way to the same cancel.
    sheet->cancelButton()->setFocus();
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(window.isShown());
    EXPECT_FALSE(composer()->showsSaveTemplate());

    // The same key now reaches the popover, as no sheet is left to take it.
    QTest::keyClick(composer()->nameField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window.isShown());
}

// Plays a whole drag by hand: enter, moves and drop. The file URLs may be read at the drop but not
// before it, and bulk mode refuses the drag from the start.
TEST_F(TaskComposer, DroppedFilesJoinTheDraftInSingleModeOnly)
{
    QTemporaryDir files;
    const StagedAttachment existing = stagedFile(files.path(), QStringLiteral("first.txt"));
    h.state->draft().appendAttachments({existing});
    // Called for the files on disk; the returned attachments are left out of the draft, which
    // holds just first.txt until the drop.
    stagedFile(files.path(), QStringLiteral("b.txt"));
    stagedFile(files.path(), QStringLiteral("c.txt"));
    settle();

    CountingMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(files.filePath(QStringLiteral("b.txt"))),
                  QUrl::fromLocalFile(files.filePath(QStringLiteral("c.txt")))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(composer()->isDropTargeted());
    EXPECT_TRUE(composer()->dropHighlight()->isVisible());
    saveShot(*root, QStringLiteral("composer-drop-highlight"));
    // Moving over the composer and its editors reads none of the dragged data.
    for (QWidget *over : {static_cast<QWidget *>(composer()), composer()->descriptionEditor()->editor()->viewport()}) {
        // Ten moves over each of two widgets make 20. A handler that read the data at each move
        // would leave 20 reads instead of 0.
        for (int move = 0; move < 10; ++move) {
            QDragMoveEvent moved(QPoint(20 + move, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(over, &moved);
            EXPECT_TRUE(moved.isAccepted());
        }
    }
    // The count starts with the object, so this covers the enter event as well as the moves.
    EXPECT_EQ(mime.reads(), 0);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer(), &drop);
    EXPECT_FALSE(composer()->dropHighlight()->isVisible());
    // Read at the drop, once.
    EXPECT_EQ(mime.reads(), 1);
    // Dropped files are staged after the event returns, so the draft reaches 1 + 2 = 3 attachments
    // some time later.
    ASSERT_TRUE(spinUntil([&] { return h.state->draft().attachments().size() == 3; }));
    EXPECT_EQ(h.state->draft().attachments().front(), existing);
    QStringList names;
    for (const StagedAttachment &a : h.state->draft().attachments()) {
        names.append(a.filename);
    }
    // Appended after the existing file, in the order the staging finished.
    QStringList added = names.mid(1);
    // Sorted because c.txt may be staged before b.txt.
    added.sort();
    EXPECT_EQ(added, (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));

    h.state->setIsBulkMode(true);
    settle();
    QDragEnterEvent bulkEnter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer(), &bulkEnter);
    EXPECT_FALSE(bulkEnter.isAccepted());
    EXPECT_FALSE(composer()->dropHighlight()->isVisible());
    // Called directly, past the refused enter event, to show that drop() checks the mode itself.
    EXPECT_FALSE(composer()->drop(mime));
}

// After a recording is attached the keyboard must be in the name field, either at once or, with a
// warning, after its alert is closed.
TEST_F(TaskComposer, AnAttachedRecordingGivesTheNameTheKeyboardBack)
{
    const struct
    {
        const char *name;
        std::optional<QString> warning;
    } cases[] = {
        {"attached", std::nullopt},
        {"attached with a size warning, once its alert is closed",
         QStringLiteral("This file is 600 MB. Kestrik allows up to 1 GB per attachment.")},
    };
    root->activateWindow();
    // QApplication::focusWidget() is null while the application has no active window, so the focus
    // checks below need this one to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    for (const auto &c : cases) {
        // The keyboard reached the record button and started the recording with Space.
        composer()->recordButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(composer()->recordButton(), Qt::Key_Space);
        settle();
        auto *sheet = qobject_cast<ScreenRecordingSetupSheet *>(signedIn()->recordingSetupSheet());
        ASSERT_NE(sheet, nullptr) << c.name;
        sheet->startButton()->click();
        settle();
        // Makes sure of the starting point: the focus is back on the record button once the sheet
        // is gone, so finding it in the name field later is the work of the attaching.
        ASSERT_EQ(QApplication::focusWidget(), composer()->recordButton()) << c.name;

        // Set before attach(), which reports the recording together with its warning.
        h.coordinator.warning = c.warning;
        h.coordinator.attach(stagedFile(h.folders.tempDir(), QStringLiteral("movie.mov")));
        settle();
        if (c.warning) {
            ASSERT_NE(composer()->recordingAlert(), nullptr) << c.name;
            composer()->recordingAlert()->findChild<QPushButton *>()->click();
            settle();
        }
        EXPECT_EQ(QApplication::focusWidget(), composer()->nameField()) << c.name;
    }
    // Typed into whatever has the focus, so the draft's name shows that the keyboard really works
    // there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Demo of the leak"));
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("Demo of the leak"));
    // One recording from each of the two cases, as both go to the same draft.
    EXPECT_EQ(h.state->draft().attachments().size(), 2u);
}

// A change in the setup sheet is saved when it is made, so cancelling the sheet keeps it. The
// second half checks that closing the alert by either way clears the error in the state.
TEST_F(TaskComposer, RecordingSetupSavesEachChangeAndTheAlertClearsItsError)
{
    composer()->recordButton()->click();
    settle();
    EXPECT_TRUE(h.state->showScreenRecordingSetup());
    auto *sheet = qobject_cast<ScreenRecordingSetupSheet *>(signedIn()->recordingSetupSheet());
    ASSERT_NE(sheet, nullptr);
    saveShot(*root, QStringLiteral("composer-recording-setup"));
    sheet->maxDurationField()->setCurrentIndex(1);
    // setCurrentIndex() doesn't send activated(), which QComboBox keeps for a choice made by the
    // user, so the test sends it itself.
    Q_EMIT sheet->maxDurationField()->activated(1);
    // Checked while the sheet is still open: entry 1 stands for 10 minutes and is stored without a
    // press of the start button.
    EXPECT_EQ(h.settings().recordingMaxDurationMinutes, 10);
    sheet->cancelButton()->click();
    settle();
    EXPECT_FALSE(h.state->showScreenRecordingSetup());
    EXPECT_EQ(signedIn()->recordingSetupSheet(), nullptr);
    EXPECT_FALSE(h.state->pendingRecordingMode().has_value());
    EXPECT_EQ(h.settings().recordingMaxDurationMinutes, 10);

    h.state->setScreenRecordingError(QStringLiteral("Screen recording permission was denied."));
    settle();
    ASSERT_NE(composer()->recordingAlert(), nullptr);
    saveShot(*root, QStringLiteral("composer-recording-alert"));
    // Dismissed by other means than "OK".
    root->overlayHost()->closeAll();
    settle();
    EXPECT_FALSE(h.state->screenRecordingError().has_value());
    EXPECT_EQ(composer()->recordingAlert(), nullptr);

    // A second error must bring up an alert again after the first one was closed from outside.
    h.state->setScreenRecordingError(QStringLiteral("Again"));
    settle();
    ASSERT_NE(composer()->recordingAlert(), nullptr);
    auto *ok = composer()->recordingAlert()->findChild<QPushButton *>();
    ASSERT_NE(ok, nullptr);
    ok->click();
    settle();
    EXPECT_FALSE(h.state->screenRecordingError().has_value());
    EXPECT_FALSE(root->overlayHost()->hasOverlay());
}
