// The templates page of the settings and the template sheets, driven as a person would
// under the offscreen platform, over a signed-in central state whose composer has list L1
// "Backlog" selected.

#include "app/AppStateHarness.h"
#include "views/AnchoredPopup.h"
#include "views/popover/ComposerTestSupport.h"
#include "views/popover/LocationPickerView.h"
#include "views/settings/SettingsTabStrip.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/templates/EditTemplateSheet.h"
#include "views/templates/SaveTemplateSheet.h"
#include "views/templates/TemplateSettingsView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Drives the templates page, the edit sheet and the save sheet with clicks and key presses, and
// checks the outcome in the widgets, in the settings held in memory and in the settings file read
// back from disk. Each test starts with its own state and window from the fixture, seeds the
// stored templates and then reads the page's rows or opens a sheet. Nearly every step is followed
// by a run of the event loop, because the page, the sheets and the pickers react through queued
// events and deferred deletion. A check that a sheet or picker is gone depends on that.
void settle()
{
    // The order matters. The first pass runs queued work, which may call deleteLater.
    // processEvents does not deliver those deletions by itself, so they are sent explicitly, and
    // the last pass handles whatever the destruction posted.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// No ID is set here, so the template has the one its default construction gives. A test that needs
// the ID later keeps the template in a variable. Nothing ties listID to listPath, so a pinned
// template needs both passed in.
TaskTemplate makeTemplate(const char *name, std::optional<QString> listID = std::nullopt,
                          std::optional<QString> listPath = std::nullopt, const char *taskName = "")
{
    TaskTemplate t;
    t.name = QString::fromUtf8(name);
    t.listID = std::move(listID);
    t.listPath = std::move(listPath);
    t.taskName = QString::fromUtf8(taskName);
    return t;
}

// Replaces the field's content with key events rather than setText, so the field reacts as it does
// to a person typing. Without selectAll the Backspace would remove one character and the new text
// would be added to the old.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    settle();
}

struct TemplateViews : ::testing::Test
{
    AppStateHarness h;
    // Deletes itself when closed.
    QPointer<SettingsWindow> window;
    // Borrowed from the window, which owns it, so it is valid only until TearDown. It is a plain
    // pointer and does not turn null when the window goes.
    TemplateSettingsView *view = nullptr;

    void SetUp() override
    {
        h.signIn(QStringLiteral("ks_alpha"));
        // L1 is the baseline for the later checks that recording or pinning a template has not
        // moved the composer's list.
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        // In its tab of the settings window.
        window = new SettingsWindow(*h.state);
        window->view()->tabs()->setCurrentIndex(templatesTab);
        view = window->view()->templatesTab();
        window->present();
        settle();
    }

    // The window was built on the harness's state, so it has to go before the harness member is
    // destroyed. If it has already closed and deleted itself, the QPointer is null and the delete
    // does nothing.
    void TearDown() override { delete window.data(); }

    // A position in the tab strip. The first test checks it against the tab's text and the page
    // shown, so reordering the tabs fails there.
    static constexpr int templatesTab = 2;

    // Replaces the whole stored list rather than adding to it, so an empty argument removes every
    // template. Row numbers in the tests are positions in the list given here.
    void store(std::vector<TaskTemplate> templates)
    {
        h.state->settings().mutate([&](AppSettings &s) { s.templates = std::move(templates); });
        settle();
    }

    // A gtest ASSERT cannot be used in a function that returns a value, so a missing sheet is only
    // recorded here and null is returned. Callers assert on the result before using it.
    EditTemplateSheet *openEditSheet(int row)
    {
        view->editButton(row)->click();
        settle();
        EXPECT_NE(view->editSheet(), nullptr);
        return view->editSheet();
    }

    // The settings file as written.
    nlohmann::json settingsFile() const
    {
        // Opened and parsed afresh on each call, so a check sees what has reached the disk and not
        // the state in memory. If the file cannot be opened the text is empty and parse throws,
        // which fails the test.
        QFile file(h.state->settings().fileURL());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(file.readAll().toStdString());
    }
};

} // namespace

TEST_F(TemplateViews, AnEmptyStateThenOneRowPerTemplateInStoredOrder)
{
    EXPECT_EQ(window->view()->tabs()->tabText(templatesTab), QStringLiteral("Templates"));
    EXPECT_EQ(window->view()->shownPage(), view);
    EXPECT_GE(view->height(), 280);
    EXPECT_TRUE(view->showsEmptyState());
    QStringList texts;
    for (const QLabel *label : view->emptyState()->findChildren<QLabel *>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("No templates")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Save a template from the composer menu.")));
    saveShot(*window, QStringLiteral("templates-empty"));

    // One row for each case of the second line: pinned list and task name, task name alone,
    // neither. The ampersand, which Qt reads as a shortcut marker in button texts, must come back
    // unchanged.
    store({makeTemplate("Bug", QStringLiteral("L2"), QStringLiteral("Product › Bugs"), "Fix: "),
           makeTemplate("Chore", std::nullopt, std::nullopt, "Tidy up"), makeTemplate("Blank & bare")});
    ASSERT_FALSE(view->showsEmptyState());
    ASSERT_EQ(view->rowCount(), 3);
    // The pinned list wins over the task name; with neither there is no second line.
    EXPECT_EQ(view->rowName(0), QStringLiteral("Bug"));
    EXPECT_EQ(view->rowSubtitle(0), QStringLiteral("Product › Bugs"));
    EXPECT_EQ(view->rowSubtitle(1), QStringLiteral("Tidy up"));
    EXPECT_EQ(view->rowName(2), QStringLiteral("Blank & bare"));
    EXPECT_EQ(view->rowSubtitle(2), QString());
    EXPECT_EQ(view->editButton(1)->text(), QStringLiteral("Edit"));
    EXPECT_EQ(view->deleteButton(1)->accessibleName(), QStringLiteral("Delete"));
    saveShot(*window, QStringLiteral("templates-rows"));

    // No confirmation; the last one gone brings the empty state back at once.
    for (int left = 3; left > 0; --left) {
        // Row 0 each time, since the remaining rows move up. With left at 3 two rows must remain,
        // then one, then none.
        view->deleteButton(0)->click();
        settle();
        EXPECT_EQ(view->rowCount(), left - 1);
        EXPECT_EQ(h.settings().templates.size(), static_cast<std::size_t>(left - 1));
    }
    EXPECT_TRUE(view->showsEmptyState());
    // An empty list is written as an empty array; the key is not left out.
    EXPECT_EQ(settingsFile()["templates"], nlohmann::json::array());
}

// The two choices react differently to deletion. Removing the recording template in row 1 leaves
// its ID in the settings, while removing the screenshot template clears its ID and drops the key
// from the file. A recording must therefore cope with an ID that matches no stored template.
TEST_F(TemplateViews, DeletingTheRecordingTemplateLeavesItsChoiceAndTheNextRecordingBare)
{
    const TaskTemplate shot = makeTemplate("Screenshot bug", std::nullopt, std::nullopt, "Screenshot: ");
    const TaskTemplate recording = makeTemplate("Recorded bug", std::nullopt, std::nullopt, "Recording: ");
    store({shot, recording});
    h.state->settings().mutate([&](AppSettings &s) {
        s.screenshotTemplateID = shot.id;
        s.screenRecordingTemplateID = recording.id;
    });

    view->deleteButton(1)->click();
    settle();
    EXPECT_EQ(h.settings().screenshotTemplateID, shot.id);
    EXPECT_EQ(h.settings().screenRecordingTemplateID, recording.id) << "kept, pointing at nothing";
    view->deleteButton(0)->click();
    settle();
    EXPECT_EQ(h.settings().screenshotTemplateID, std::nullopt);
    EXPECT_FALSE(settingsFile().contains("screenshotTemplateID"));

    // The recording hot key's road: a fresh draft with the movie, and no template in it.
    h.state->draft().setName(QStringLiteral("Earlier work"));
    h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(h.settings().screenRecordingTemplateID));
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    const StagedAttachment movie = stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4"));
    h.coordinator.attach(movie);
    settle();
    // The empty name shows two things: "Earlier work" was replaced, and the deleted template's
    // "Recording: " did not come in.
    EXPECT_EQ(h.state->draft().name(), QString());
    EXPECT_EQ(h.state->draft().attachments(), std::vector<StagedAttachment>{movie});
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
}

TEST_F(TemplateViews, TheEditSheetChangesACopyUntilSave)
{
    const TaskTemplate bug = makeTemplate("Bug", QStringLiteral("L2"), QStringLiteral("Product › Bugs"), "Fix: ");
    // The edited template sits in row 1 behind another, so a save that ignored the row would show
    // up.
    store({makeTemplate("First"), bug});
    EditTemplateSheet *sheet = openEditSheet(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(view->editingTemplate(), bug);
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Bug"));
    EXPECT_EQ(sheet->listText(), QStringLiteral("Product › Bugs"));
    EXPECT_TRUE(sheet->clearListButton()->isVisibleTo(sheet));
    saveShot(*sheet, QStringLiteral("templates-edit-sheet"));

    // Blanks only cannot be saved; surrounding blanks are kept.
    type(sheet->nameField(), QStringLiteral(" \t "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    type(sheet->nameField(), QStringLiteral("  Bug report "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // Taking the pin away shows "No pinned list" and hides "Clear".
    sheet->clearListButton()->click();
    settle();
    EXPECT_EQ(sheet->listText(), QStringLiteral("No pinned list"));
    EXPECT_FALSE(sheet->clearListButton()->isVisibleTo(sheet));
    EXPECT_EQ(h.settings().templates.at(1), bug) << "nothing stored before Save";

    // Cancel drops it all.
    sheet->cancelButton()->click();
    settle();
    EXPECT_EQ(view->editSheet(), nullptr);
    EXPECT_EQ(view->editingTemplate(), std::nullopt);
    EXPECT_EQ(h.settings().templates.at(1), bug);

    // Again, saved this time: written with the name as typed and without the pin's keys.
    sheet = openEditSheet(1);
    ASSERT_NE(sheet, nullptr);
    type(sheet->nameField(), QStringLiteral("  Bug report "));
    sheet->clearListButton()->click();
    // Return in the name field has to save just as the button does; the other tests click the
    // button.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->editSheet(), nullptr);
    EXPECT_EQ(view->editingTemplate(), std::nullopt);
    const TaskTemplate saved = h.settings().templates.at(1);
    // The same ID at the same position shows that saving replaces the stored template instead of
    // adding a new one.
    EXPECT_EQ(saved.id, bug.id);
    EXPECT_EQ(saved.name, QStringLiteral("  Bug report "));
    EXPECT_EQ(saved.taskName, bug.taskName);
    // A copy, because the parsed document is a temporary. It is const, so [] may only name keys
    // that are present; contains is used for those expected to be absent.
    const nlohmann::json written = settingsFile()["templates"][1];
    EXPECT_EQ(written["name"], "  Bug report ");
    EXPECT_FALSE(written.contains("listID"));
    EXPECT_FALSE(written.contains("listPath"));
    EXPECT_EQ(view->rowName(1), QStringLiteral("  Bug report "));
    EXPECT_EQ(view->rowSubtitle(1), QStringLiteral("Fix: "));
}

TEST_F(TemplateViews, AnEditOfATemplateDeletedMeanwhileIsDropped)
{
    store({makeTemplate("Bug")});
    EditTemplateSheet *sheet = openEditSheet(0);
    ASSERT_NE(sheet, nullptr);
    type(sheet->nameField(), QStringLiteral("Renamed"));
    // The template vanishes while its sheet is open. The sheet must outlive the change to the
    // page, since its Save button is clicked next, and that save must not bring the template back.
    store({});
    EXPECT_TRUE(view->showsEmptyState());
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(view->editSheet(), nullptr);
    EXPECT_TRUE(h.settings().templates.empty());
}

TEST_F(TemplateViews, PinningAListForATemplateLeavesTheComposersListAsItWas)
{
    store({makeTemplate("Bug", QStringLiteral("L2"), QStringLiteral("Product › Bugs"))});
    // A marker: the draft must still have this name after the template has been pinned twice and
    // saved.
    h.state->draft().setName(QStringLiteral("Half typed"));
    EditTemplateSheet *sheet = openEditSheet(0);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->listButton(), Qt::LeftButton);
    settle();
    LocationPickerView *picker = sheet->locationPicker();
    ASSERT_NE(picker, nullptr);
    auto *popup = qobject_cast<AnchoredPopup *>(picker->window());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // Hangs below the list button.
    EXPECT_GE(popup->geometry().top(), sheet->listButton()->mapToGlobal(QPoint(0, sheet->listButton()->height())).y());
    // The template's list is marked, not the composer's.
    EXPECT_EQ(picker->markedListID(), QStringLiteral("L2"));
    // The rows arrive asynchronously, so one settle is not enough to rely on them being there.
    ASSERT_TRUE(spinUntil([&] { return picker->shownContent() == LocationPickerContent::rows; }));
    saveShot(*popup, QStringLiteral("templates-edit-picker"));

    // Escape closes it like any popover, choosing nothing.
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheet->locationPicker(), nullptr);
    EXPECT_EQ(sheet->editedTemplate().listID, QStringLiteral("L2"));

    // A list inside a folder, then one outside: each closes the picker.
    const struct
    {
        const char *listID;
        QString path;
    } choices[] = {{"A", QStringLiteral("Product › Roadmap › Q1")}, {"L1", QStringLiteral("Product › Backlog")}};
    for (const auto &choice : choices) {
        if (sheet->locationPicker() == nullptr) {
            sheet->showLocationPicker();
            settle();
        }
        picker = sheet->locationPicker();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(spinUntil([&] { return picker->shownContent() == LocationPickerContent::rows; }));
        const auto entry = h.state->hierarchy().entry(QString::fromLatin1(choice.listID));
        ASSERT_TRUE(entry.has_value());
        picker->select(*entry);
        settle();
        EXPECT_EQ(sheet->locationPicker(), nullptr) << "the picker closes itself";
        EXPECT_EQ(sheet->editedTemplate().listID, QString::fromLatin1(choice.listID));
        EXPECT_EQ(sheet->listText(), choice.path);
        EXPECT_EQ(h.selectedListID(), QStringLiteral("L1")) << "the composer's list stays";
    }
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(h.settings().templates.at(0).listPath, QStringLiteral("Product › Backlog"));
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("Half typed"));
}

// A template's status, tags and custom values were chosen in its list: moved to another
// list it loses them, and the sheet says so; moved back, it has them again.
TEST_F(TemplateViews, MovingThePinToAnotherListDropsTheOldListsValues)
{
    TaskTemplate bug = makeTemplate("Bug", QStringLiteral("L2"), QStringLiteral("Product › Bugs"), "Fix: ");
    bug.status = QStringLiteral("triage");
    // The control value: priority is not bound to a list, so it must survive each move while
    // status, tags and custom values come and go.
    bug.priority = 2;
    bug.tags = {QStringLiteral("bug")};
    bug.custom = {{QStringLiteral("cf-area"), CustomValue{CustomValue::Option{QStringLiteral("o1")}}}};
    store({bug});
    EditTemplateSheet *sheet = openEditSheet(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->droppedValuesNote()->isVisibleTo(sheet));
    // Loads the lists up front, because the steps below look entries up without waiting for the
    // picker to show its rows.
    runTask(h.state->hierarchy().loadEntries(QStringLiteral("w1"), false));

    struct Step
    {
        const char *listID;
        bool valuesKept;
    };
    // Going from A back to L2 shows that the sheet sets the original values aside rather than
    // erasing them. L1 comes last so that the save below happens with the values dropped.
    for (const Step &step : {Step{"A", false}, Step{"L2", true}, Step{"L1", false}}) {
        SCOPED_TRACE(step.listID);
        sheet->showLocationPicker();
        settle();
        LocationPickerView *picker = sheet->locationPicker();
        ASSERT_NE(picker, nullptr);
        const auto entry = h.state->hierarchy().entry(QString::fromLatin1(step.listID));
        ASSERT_TRUE(entry.has_value());
        picker->select(*entry);
        settle();
        const TaskTemplate &edited = sheet->editedTemplate();
        EXPECT_EQ(edited.status, step.valuesKept ? bug.status : std::nullopt);
        EXPECT_EQ(edited.tags, step.valuesKept ? bug.tags : std::set<QString>());
        EXPECT_EQ(edited.custom, step.valuesKept ? bug.custom : TaskTemplate().custom);
        EXPECT_EQ(edited.priority, bug.priority) << "the priority is the same in every list";
        EXPECT_EQ(edited.taskName, bug.taskName);
        EXPECT_EQ(sheet->droppedValuesNote()->isVisibleTo(sheet), !step.valuesKept);
    }
    saveShot(*sheet, QStringLiteral("templates-edit-repinned"));

    sheet->saveButton()->click();
    settle();
    const nlohmann::json written = settingsFile()["templates"][0];
    EXPECT_EQ(written["listID"], "L1");
    // Dropped values are written in two ways: status loses its key, while tags and custom stay as
    // an empty array and an empty object.
    EXPECT_FALSE(written.contains("status"));
    EXPECT_EQ(written["tags"], nlohmann::json::array());
    EXPECT_EQ(written["custom"], nlohmann::json::object());
    EXPECT_EQ(written["priority"], 2);

    // A template pinned to no list keeps its values wherever it is pinned.
    TaskTemplate loose = bug;
    loose.listID.reset();
    loose.listPath.reset();
    store({loose});
    sheet = openEditSheet(0);
    ASSERT_NE(sheet, nullptr);
    sheet->showLocationPicker();
    settle();
    ASSERT_NE(sheet->locationPicker(), nullptr);
    sheet->locationPicker()->select(*h.state->hierarchy().entry(QStringLiteral("A")));
    settle();
    // With no list pinned before, the values belong to no particular list, so picking A keeps
    // "triage" and the note stays hidden.
    EXPECT_EQ(sheet->editedTemplate().status, bug.status);
    EXPECT_FALSE(sheet->droppedValuesNote()->isVisibleTo(sheet));
    sheet->cancelButton()->click();
    settle();
}

TEST_F(TemplateViews, TheSaveSheetOffersTheDraftsNameAndStoresItTrimmed)
{
    struct Case
    {
        const char *name;
        QString draftName;
        QString offered;
        bool canSave;
    };
    const std::vector<Case> cases{
        {"named draft", QStringLiteral("Fix login"), QStringLiteral("Fix login"), true},
        {"untrimmed draft name", QStringLiteral(" Fix login "), QStringLiteral(" Fix login "), true},
        {"unnamed draft", QString(), QString(), false},
    };
    // Each case gets its own sheet, so the name field starts from that case's draft. The name is
    // offered untrimmed, as " Fix login " shows; trimming happens only on saving.
    for (const Case &c : cases) {
        h.state->draft().setName(c.draftName);
        SaveTemplateSheet sheet(*h.state);
        sheet.show();
        settle();
        EXPECT_EQ(sheet.width(), 360) << c.name;
        EXPECT_EQ(sheet.nameField()->text(), c.offered) << c.name;
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave) << c.name;
    }

    h.state->draft().setName(QStringLiteral("Fix login"));
    h.state->draft().setCustom({{QStringLiteral("cf1"), CustomValue{CustomValue::Checkbox{true}}}});
    SaveTemplateSheet sheet(*h.state);
    int finished = 0;
    QObject::connect(&sheet, &SaveTemplateSheet::finished, [&] { ++finished; });
    sheet.show();
    settle();
    saveShot(sheet, QStringLiteral("templates-save-sheet"));
    type(sheet.nameField(), QStringLiteral(" \t"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    type(sheet.nameField(), QStringLiteral("  Login bug\t"));
    sheet.saveButton()->click();
    // Checked without settling first, so the click itself must both store the template and signal
    // the end, exactly once.
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(h.settings().templates.size(), 1U);
    const TaskTemplate saved = h.settings().templates.front();
    // "  Login bug\t" loses its outer blanks here, whereas the edit sheet stores a name as typed.
    EXPECT_EQ(saved.name, QStringLiteral("Login bug"));
    EXPECT_EQ(saved.taskName, QStringLiteral("Fix login"));
    // The pin comes from the composer's selected list, L1, and the custom values from the draft.
    EXPECT_EQ(saved.listPath, QStringLiteral("Product › Backlog"));
    EXPECT_EQ(saved.custom, h.state->draft().custom());
}
