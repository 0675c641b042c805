// Templates and the screen-recording hand-off, with a fake recording coordinator.

#include "AppStateHarness.h"
#include "features/capture/attachments/AttachmentStaging.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Drives the app state through a harness with a scripted service, a fake recording coordinator and
// a counted popover, then reads back the draft, the selected list and the requests that went out.
// Applying a template fills the draft first and turns to its pinned list once that list is found,
// so much of the code checks what happens between those two moments. Where that gap matters, a
// gate holds the service's reply: a test waits until one request is held, acts, opens the gate and
// lets the look-up end. Recordings follow a fixed order: start with a mode, confirm the setup,
// then have the coordinator attach, fail or discard.
TaskTemplate bugTemplate(std::optional<QString> listID)
{
    TaskTemplate t;
    t.name = QStringLiteral("Bug");
    t.listID = std::move(listID);
    t.taskName = QStringLiteral("Bug: ");
    t.descriptionMarkdown = QStringLiteral("## Steps");
    t.status = QStringLiteral("open");
    t.priority = 2;
    t.tags = {QStringLiteral("bug")};
    t.custom = {{QStringLiteral("cf1"), CustomValue{CustomValue::Checkbox{true}}}};
    return t;
}

// GoogleTest builds a new fixture for each test, so no draft, selection or request count carries
// over from one test to the next. Tests that must script the service before signing in, or stay
// signed out, use plain TEST and build their own harness.
class AppStateTemplatesTest : public ::testing::Test
{
protected:
    AppStateHarness h;

    void SetUp() override { h.signIn(QStringLiteral("ks_alpha")); }

    // Compares the six values a template hands to the draft. The pinned list is left to the
    // caller, because a draft can hold all of these values while the list is still being looked up
    // or was not found. The checks are EXPECTs, so one run reports every value that differs.
    void expectTemplateValues(const TaskTemplate &t)
    {
        const TaskDraft &d = h.state->draft();
        EXPECT_EQ(d.name(), t.taskName);
        EXPECT_EQ(d.descriptionText(), t.descriptionMarkdown);
        EXPECT_EQ(d.status(), t.status);
        EXPECT_EQ(d.priority(), t.priority);
        EXPECT_EQ(d.tags(), t.tags);
        EXPECT_EQ(d.custom(), t.custom);
    }
};

} // namespace

TEST_F(AppStateTemplatesTest, APinnedListIsSelectedAndTheTemplatesValuesStay)
{
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    // Assignees, due date and attachment are things bugTemplate gives no value for. Finding them
    // empty afterwards shows that applying a template replaces the draft instead of merging into
    // it.
    h.state->draft().setAssignees({7});
    h.state->draft().setDueDate(PointInTime::now());
    h.state->draft().setAttachments({stagedFile(h.folders.tempDir(), QStringLiteral("a.txt"))});

    for (const QString &list : {QStringLiteral("L2"), QStringLiteral("L2")}) {
        SCOPED_TRACE("pinned list " + list.toStdString());
        const TaskTemplate t = bugTemplate(list);
        runTask(h.state->applyTemplate(t));
        EXPECT_EQ(h.selectedListID(), list);
        expectTemplateValues(t);
        EXPECT_TRUE(h.state->draft().assignees().empty());
        EXPECT_FALSE(h.state->draft().dueDate().has_value());
        EXPECT_TRUE(h.state->draft().attachments().empty());
    }
}

TEST_F(AppStateTemplatesTest, NoPinKeepsTheSelectedList)
{
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    // Without a pinned list there is nothing to look up: the selection made above must survive
    // while the template's values still fill the draft.
    const TaskTemplate t = bugTemplate(std::nullopt);
    runTask(h.state->applyTemplate(t));
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    expectTemplateValues(t);
}

TEST_F(AppStateTemplatesTest, APinNotYetLoadedIsLookedUpInTheRememberedWorkspace)
{
    // Workspaces are loaded, their lists are not.
    ASSERT_TRUE(h.state->hierarchy().entriesByWorkspace().empty());
    // The check above makes this a real look-up: with no list known yet, "A" can become the
    // selected list only if applying the template loads the lists first.
    const TaskTemplate t = bugTemplate(QStringLiteral("A"));
    runTask(h.state->applyTemplate(t));
    EXPECT_EQ(h.selectedListID(), QStringLiteral("A"));
    expectTemplateValues(t);
}

TEST_F(AppStateTemplatesTest, TheLaterOfTwoApplicationsWinsWhileListsLoad)
{
    // The workspace's lists come slowly.
    Gate spaces;
    // A failing ASSERT returns from the test at once. The guard then still opens the gate, and as
    // it is declared after the gate and the harness it runs before either is destroyed, so no
    // reply is left held while they go away.
    const auto openSpaces = qScopeGuard([&] { spaces.open(); });
    h.fake.onHandler("GET", "team/w1/space", spaces.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"spaces":[{"id":"s1","name":"Product","statuses":[{"status":"open"}]}]})");
    }));
    const TaskTemplate first = bugTemplate(QStringLiteral("L1"));
    // Differs from the first in list, name, status and tags and sets no description or custom
    // values. The comparison at the end therefore also fails if the first's "## Steps" or its cf1
    // value is left in the draft.
    TaskTemplate second;
    second.name = QStringLiteral("Chore");
    second.listID = QStringLiteral("L2");
    second.taskName = QStringLiteral("Chore: ");
    second.status = QStringLiteral("done");
    second.tags = {QStringLiteral("chore")};

    // The coroutine runs as soon as it is called, up to its first wait. Keeping the task instead
    // of running it to its end leaves the first application in progress, and the wait below makes
    // sure its request has reached the gate before the second starts.
    auto applyingFirst = h.state->applyTemplate(first);
    ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; }));
    // The second finds the first's load running and waits for it too.
    auto applyingSecond = h.state->applyTemplate(second);
    spaces.open();
    // Both tasks are run to their end before anything is checked. If the first application still
    // acted when its wait ended, the selected list would be L1 and the draft would read "Bug: ".
    runTask(std::move(applyingSecond));
    runTask(std::move(applyingFirst));
    h.settle();

    EXPECT_EQ(h.selectedListID(), QStringLiteral("L2"));
    expectTemplateValues(second);
    EXPECT_EQ(h.fake.requestsTo("GET", "team/w1/space").size(), 1u) << "one load of the lists, shared";
}

TEST_F(AppStateTemplatesTest, APinNotFoundSelectsNothingAndLeavesTheFilledDraft)
{
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    const TaskTemplate t = bugTemplate(QStringLiteral("missing"));
    runTask(h.state->applyTemplate(t));
    // A failed look-up falls back to the list selected before, here L1, and does not undo the
    // filling: the draft keeps the template's values although its list was not found.
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    expectTemplateValues(t);
}

TEST(AppStateTemplates, APinWithNowhereToLookSelectsNothing)
{
    AppStateHarness h; // signed out: no workspaces, no remembered list
    const TaskTemplate t = bugTemplate(QStringLiteral("L1"));
    runTask(h.state->applyTemplate(t));
    EXPECT_FALSE(h.selectedListID().has_value());
    EXPECT_EQ(h.state->draft().name(), t.taskName);
    // With no workspace to search, the look-up ends without asking the service anything, yet the
    // draft was filled all the same.
    EXPECT_EQ(h.fake.requestCount(), 0u);
}

// User 1 also belongs to workspace w9, whose list L9 "Ops" lies in space s9 "Infra". Its
// lists are loaded only when something looks for them.
void scriptSecondWorkspace(AppStateHarness &h)
{
    // Scripted before the test signs in, so that the workspaces loaded at sign-in already include
    // w9.
    h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w9","name":"Ninth"}]})"));
    h.fake.on("GET", "team/w9/space", FakeReply::json(R"({"spaces":[{"id":"s9","name":"Infra"}]})"));
    h.fake.on("GET", "space/s9/list", FakeReply::json(R"({"lists":[{"id":"L9","name":"Ops"}]})"));
    h.fake.on("GET", "space/s9/folder", FakeReply::json(R"({"folders":[]})"));
    // Both lists accept a task. One sent to the wrong list would thus succeed like the right one,
    // and the count of requests per list is what tells them apart.
    for (const char *list : {"list/L1/task", "list/L9/task"}) {
        h.fake.on("POST", list, FakeReply::json(R"({"id":"t1","name":"Bug: "})"));
    }
}

// A template pinned to a list of a workspace not browsed yet, applied from the composer's
// menu or by a recording started from the hot key: the list is looked for in every
// workspace; one that is nowhere leaves the selected list, and the composer says so.
TEST(AppStateTemplates, APinnedListIsLookedForInEveryWorkspaceAndAMissingOneIsReported)
{
    struct Case
    {
        const char *name;
        QString pinned;
        bool byRecording;
        // The list that must be selected once the look-up is over and that must receive the task:
        // the pinned one when it is found, otherwise L1, which was selected before.
        QString receivingList;
        std::optional<QString> error;
    };
    const QString missing = QStringLiteral("The template's list “Infra › Retired” wasn't found.");
    const std::vector<Case> cases{
        {"menu, list of another workspace", QStringLiteral("L9"), false, QStringLiteral("L9"), std::nullopt},
        {"recording, list of another workspace", QStringLiteral("L9"), true, QStringLiteral("L9"), std::nullopt},
        {"menu, list in no workspace", QStringLiteral("L404"), false, QStringLiteral("L1"), missing},
        {"recording, list in no workspace", QStringLiteral("L404"), true, QStringLiteral("L1"), missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        scriptSecondWorkspace(h);
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        TaskTemplate t = bugTemplate(c.pinned);
        // The line shown to the user is made from this stored path, since a list found nowhere has
        // no name to be read from the service. Every case sets it, so the cases with L9 also show
        // that a path differing from the service's "Ops" does no harm when the id is found.
        t.listPath = QStringLiteral("Infra › Retired");

        if (c.byRecording) {
            // The recording mode carries just the template's id, so the template has to be in the
            // settings for the id to be resolved when the recording is attached.
            h.state->settings().mutate([&](AppSettings &s) { s.templates = {t}; });
            h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(t.id));
            h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
            h.coordinator.attach(stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4")));
        } else {
            // The returned task is dropped and the coroutine runs on by itself. The recording
            // branch gives no task either, so both are awaited below through what they change.
            h.state->applyTemplate(t);
        }
        // No single condition is enough. For L404 the selected list is L1 from the start, so the
        // error line marks the end; for L9 the error is empty from the start, so the list marks
        // it. Waiting for no request in flight keeps a late reply from changing things after the
        // checks.
        ASSERT_TRUE(spinUntil([&] {
            return h.selectedListID() == c.receivingList && h.state->templateListError() == c.error
                && h.state->draft().name() == t.taskName && h.fake.inFlight() == 0;
        })) << "list " << h.selectedListID().value_or(QString()).toStdString() << ", line "
            << h.state->templateListError().value_or(QString()).toStdString();
        h.settle();
        EXPECT_EQ(h.state->draft().status(), t.status);
        EXPECT_EQ(h.state->draft().tags(), t.tags);

        // Create goes where the composer says it goes.
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] {
            const auto &shown = h.state->foregroundSubmit();
            return shown && shown->phase.is<ForegroundSubmitPhase::Done>();
        }));
        EXPECT_EQ(h.fake.requestsTo("POST", "list/" + c.receivingList.toStdString() + "/task").size(), 1u);
        EXPECT_EQ(h.fake.requestsTo("GET", "team/w9/space").size(), 1u) << "the other workspace, loaded once";

        // Choosing a list answers the line.
        h.state->dismissForegroundSubmit();
        h.select(QStringLiteral("w1"), QStringLiteral("L2"));
        EXPECT_FALSE(h.state->templateListError().has_value());
    }
}

TEST_F(AppStateTemplatesTest, SavedTemplatesCarryTheDraftAndTheListsPlace)
{
    h.state->draft().setName(QStringLiteral(" Untrimmed "));
    h.state->draft().setTags({QStringLiteral("t")});
    // Saved before any list is selected, so this template gets neither a list id nor a path. The
    // second is saved under the same name after selecting A: equal names do not overwrite each
    // other, and each template gets its own id.
    h.state->saveCurrentAsTemplate(QStringLiteral("Mine"));
    h.select(QStringLiteral("w1"), QStringLiteral("A"));
    h.state->saveCurrentAsTemplate(QStringLiteral("Mine"));

    const auto templates = h.settings().templates;
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_FALSE(templates[0].listID.has_value());
    EXPECT_FALSE(templates[0].listPath.has_value());
    // The spaces at both ends are kept. Trimming here would also change a prefix such as "Bug: ",
    // whose last space separates it from what the user types next.
    EXPECT_EQ(templates[0].taskName, QStringLiteral(" Untrimmed "));
    EXPECT_EQ(templates[0].tags, std::set<QString>{QStringLiteral("t")});
    EXPECT_EQ(templates[1].listID, QStringLiteral("A"));
    EXPECT_EQ(templates[1].listPath, QStringLiteral("Product › Roadmap › Q1"));
    EXPECT_NE(templates[0].id, templates[1].id);
}

TEST_F(AppStateTemplatesTest, ARecordingFromTheComposerIsAddedToTheDraft)
{
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    const StagedAttachment earlier = stagedFile(h.folders.tempDir(), QStringLiteral("earlier.txt"));
    h.state->draft().setAttachments({earlier});
    h.state->draft().setName(QStringLiteral("Keep me"));
    // The tab and the error text are set to what the start and the finished recording must change,
    // so that the checks below cannot pass on untouched defaults.
    h.state->setActiveTab(PopoverTab::myDay);
    h.state->setScreenRecordingError(QStringLiteral("old problem"));

    // Starting only opens the setup sheet and brings the popover up on the composer's tab. The
    // coordinator is not asked to record until the setup is confirmed.
    h.state->startScreenRecording(ScreenRecordingStartMode::appendToDraft());
    EXPECT_TRUE(h.state->showScreenRecordingSetup());
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose) << "the setup sheet shows on the composer's tab";
    EXPECT_EQ(h.popover.shown, 1);

    RecordingConfiguration config;
    config.quality = RecordingQuality::hd1080;
    // Confirming hands the configuration and the pending mode to the coordinator, then forgets the
    // mode, so that a later recording does not inherit it. The popover closes for the time of the
    // recording.
    h.state->confirmScreenRecordingSetup(config);
    EXPECT_FALSE(h.state->showScreenRecordingSetup());
    EXPECT_FALSE(h.state->pendingRecordingMode().has_value());
    EXPECT_EQ(h.popover.closed, 1);
    EXPECT_EQ(h.coordinator.beginCount, 1);
    EXPECT_EQ(h.coordinator.configuration, config);
    EXPECT_EQ(h.coordinator.startMode, ScreenRecordingStartMode::appendToDraft());
    EXPECT_TRUE(h.coordinator.onPreviewReady);

    // Meanwhile the user went to the Tasks tab: adding the recording leaves it there.
    h.state->setActiveTab(PopoverTab::myDay);
    const StagedAttachment movie = stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4"));
    h.coordinator.attach(movie);
    // Appending puts the recording after what the draft already holds and leaves name, tab and
    // list alone. A replacing recording, in contrast, starts a new draft and turns to the
    // composer's tab.
    EXPECT_EQ(h.state->draft().attachments(), (TaskDraft::Attachments{earlier, movie}));
    EXPECT_EQ(h.state->draft().name(), QStringLiteral("Keep me"));
    EXPECT_EQ(h.state->activeTab(), PopoverTab::myDay);
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    EXPECT_FALSE(h.state->screenRecordingError().has_value()) << "no warning clears the earlier text";
    // The callback is released once the recording has been handed over, so the coordinator holds
    // none for a recording that is finished.
    EXPECT_FALSE(h.coordinator.onPreviewReady);
    // The count runs on from above: one showing for the setup sheet, one for the attached
    // recording.
    EXPECT_EQ(h.popover.shown, 2);
}

TEST_F(AppStateTemplatesTest, AReplacingRecordingStartsANewDraftWithItsTemplate)
{
    TaskTemplate t = bugTemplate(QStringLiteral("A"));
    h.state->settings().mutate([&](AppSettings &s) { s.templates.push_back(t); });
    h.state->setActiveTab(PopoverTab::myDay);
    h.state->draft().setName(QStringLiteral("old draft"));
    // Set before the recording ends, because the coordinator passes the warning along with the
    // attachment. The state shows it in the same place as a recording error, although the
    // attachment succeeded.
    h.coordinator.warning = QStringLiteral("This recording is large.");

    h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(t.id));
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    EXPECT_EQ(h.coordinator.startMode, ScreenRecordingStartMode::replaceDraft(t.id));
    const StagedAttachment movie = stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4"));
    h.coordinator.attach(movie);
    // The tab and the warning are checked without a wait, as they are set while attach runs. The
    // template's list A is not loaded yet, so its selection comes later and needs the wait below.
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);
    EXPECT_EQ(h.state->screenRecordingError(), QStringLiteral("This recording is large."));

    ASSERT_TRUE(spinUntil([&] { return h.selectedListID() == QStringLiteral("A"); }));
    expectTemplateValues(t);
    // The template's values and the recording must end up in the same draft: applying a template
    // by itself empties the attachments, so the recording has to be put in along with it.
    EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{movie});
}

TEST_F(AppStateTemplatesTest, AReplacingRecordingWithADeletedTemplateHoldsOnlyTheRecording)
{
    h.state->setActiveTab(PopoverTab::myDay);
    h.state->draft().setName(QStringLiteral("old draft"));
    // A random id matches no template in the settings, which is the same situation as a template
    // deleted between the start and the end of the recording.
    h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(QUuid::createUuid()));
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    const StagedAttachment movie = stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4"));
    h.coordinator.attach(movie);
    // Gives work queued by the attachment one turn of the event loop before the checks. There is
    // no list to wait for, as no template was found.
    QCoreApplication::processEvents();

    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{movie});
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);
}

// A job still creating when the recording began ends while the user records: its result,
// with nothing to retry, makes way for the recording's task, so that no "Done" on it can
// empty the draft that now holds the recording.
TEST_F(AppStateTemplatesTest, AReplacingRecordingEndsAResultThatCameWhileRecording)
{
    // Both sessions below carry this id, so the second is the result of the job that was still
    // creating when the recording began, not a new job.
    const QUuid job = QUuid::createUuid();
    h.state->setForegroundSubmit(
        ForegroundSubmitSession{job, QStringLiteral("Write docs"), ForegroundSubmitPhase::creating()});
    h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(std::nullopt));
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    const CreatedTask task{QStringLiteral("t1"), QStringLiteral("Write docs"), std::nullopt, std::nullopt};
    // The result is put in place after the setup was confirmed and before the recording is
    // attached, so it is not there yet for the start of the recording to clear; the attachment
    // itself has to end it.
    h.state->setForegroundSubmit(
        ForegroundSubmitSession{job, QStringLiteral("Write docs"), ForegroundSubmitPhase::done(task, {}, std::nullopt)});

    const StagedAttachment movie = stagedFile(h.folders.tempDir(), QStringLiteral("movie.mp4"));
    h.coordinator.attach(movie);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{movie});
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);
}

TEST_F(AppStateTemplatesTest, FailuresShowTheirTextAndBringThePopoverBackOnlyForReplacingRecordings)
{
    struct Case
    {
        const char *name;
        ScreenRecordingStartMode mode;
        std::function<void(FakeRecordingCoordinator &)> outcome;
        std::optional<QString> text;
        // How often the popover is shown by the outcome alone, not counting the setup sheet.
        int popoversShown;
    };
    // A cancelled picker and a discarded review are the user's own choice and leave no text. A
    // replacing recording brings the popover back even then, while an appending one that fails or
    // is discarded leaves it closed.
    const std::vector<Case> cases = {
        {"cancelled picker, appending", ScreenRecordingStartMode::appendToDraft(),
         [](FakeRecordingCoordinator &c) { c.fail(ScreenRecordingError::cancelled()); }, std::nullopt, 0},
        {"writer failure, appending", ScreenRecordingStartMode::appendToDraft(),
         [](FakeRecordingCoordinator &c) { c.fail(ScreenRecordingError::writerFailed(QStringLiteral("disk full"))); },
         QStringLiteral("Recording failed: disk full"), 0},
        {"writer failure, replacing", ScreenRecordingStartMode::replaceDraft(std::nullopt),
         [](FakeRecordingCoordinator &c) { c.fail(ScreenRecordingError::writerFailed(QStringLiteral("disk full"))); },
         QStringLiteral("Recording failed: disk full"), 1},
        {"failed attach in the review, appending", ScreenRecordingStartMode::appendToDraft(),
         [](FakeRecordingCoordinator &c) { c.failAttach(ScreenRecordingError::stagingFailed()); },
         QStringLiteral("Could not attach the recording."), 1 /* the review's attach hook */},
        {"discarded review, appending", ScreenRecordingStartMode::appendToDraft(),
         [](FakeRecordingCoordinator &c) { c.discard(); }, std::nullopt, 0},
        {"discarded review, replacing", ScreenRecordingStartMode::replaceDraft(std::nullopt),
         [](FakeRecordingCoordinator &c) { c.discard(); }, std::nullopt, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's one state, so the text of the case before has to go first;
        // otherwise a case that expects none would find "Recording failed: disk full".
        h.state->setScreenRecordingError(std::nullopt);
        h.popover.shown = 0;
        h.state->startScreenRecording(c.mode);
        h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
        // Starting a recording shows the popover for its setup sheet. Counting again from zero
        // here leaves just the showings caused by the outcome.
        h.popover.shown = 0;
        c.outcome(h.coordinator);
        EXPECT_EQ(h.state->screenRecordingError(), c.text);
        EXPECT_EQ(h.popover.shown, c.popoversShown);
    }
}

TEST_F(AppStateTemplatesTest, SetupWithoutAPendingModeAppendsAndCancelForgetsTheMode)
{
    h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(std::nullopt));
    h.state->cancelScreenRecordingSetup();
    EXPECT_FALSE(h.state->showScreenRecordingSetup());
    EXPECT_FALSE(h.state->pendingRecordingMode().has_value());
    EXPECT_EQ(h.coordinator.beginCount, 0);

    // The cancelled setup was for a replacing recording. Confirming now finds no pending mode and
    // falls back to appending, the mode that leaves the current draft in place; a remembered mode
    // would replace it.
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    EXPECT_EQ(h.coordinator.startMode, ScreenRecordingStartMode::appendToDraft());
}

TEST(AppStateRecording, CallbacksDoNothingOnceTheStateIsGone)
{
    AppStateHarness h;
    h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    // The coordinator belongs to the harness and outlives the state, so it still holds the
    // callbacks given to it at the confirmation. Calling them now must not touch the destroyed
    // state, and the completion is dropped after its single use.
    h.state.reset();
    h.coordinator.attach(StagedAttachment{});
    EXPECT_FALSE(h.coordinator.completion);
}

// A screenshot taken with a template whose list has to be looked up first: the draft holds
// it as soon as it holds the template's name, while the lists still load. A task sent
// meanwhile (it waits for the list) takes it along, once, and nothing puts it into a draft
// afterwards; an account change meanwhile drops it with its private copy, and it never
// reaches the other account's draft.
TEST(AppStateTemplates, ACaptureIsInItsTemplatesDraftWhileTheListIsLookedUp)
{
    enum class Meanwhile { taskSent, accountSwitched, signedOut };
    for (const Meanwhile meanwhile : {Meanwhile::taskSent, Meanwhile::accountSwitched, Meanwhile::signedOut}) {
        SCOPED_TRACE(meanwhile == Meanwhile::taskSent          ? "a task sent meanwhile"
                     : meanwhile == Meanwhile::accountSwitched ? "the account switched meanwhile"
                                                               : "signed out meanwhile");
        AppStateHarness h;
        // User 1 has a second workspace, whose spaces come only once the gate opens.
        Gate spaces;
        const auto openSpaces = qScopeGuard([&] { spaces.open(); });
        // The reply depends on the token because two accounts sign in below. Beta sees just w2, so
        // the list L9 of workspace w3 can be reached by alpha alone.
        h.fake.onHandler("GET", "team", [](const RecordedRequest &request) {
            if (AppStateHarness::token(request) == "ks_beta") {
                return FakeReply::json(R"({"teams":[{"id":"w2","name":"Beta"}]})");
            }
            return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w3","name":"Field"}]})");
        });
        h.fake.onHandler("GET", "team/w3/space", spaces.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"spaces":[{"id":"s3","name":"Support"}]})");
        }));
        h.fake.on("GET", "space/s3/list", FakeReply::json(R"({"lists":[{"id":"L9","name":"Reports"}]})"));
        h.fake.on("GET", "space/s3/folder", FakeReply::json(R"({"folders":[]})"));
        h.fake.on("POST", "list/L9/task",
                  FakeReply::json(R"({"id":"t1","name":"Report: leak","url":"https://app.example/t/t1"})"));
        h.fake.on("POST", "task/t1/attachment", FakeReply::json(R"({"id":"a1","title":"shot"})"));
        h.signIn(QStringLiteral("ks_beta"));
        // Signed in last, so alpha is the current account when the screenshot is taken, and beta
        // is the one to switch to.
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));

        TaskTemplate report;
        report.name = QStringLiteral("Field report");
        report.listID = QStringLiteral("L9");
        report.taskName = QStringLiteral("Report: ");
        report.descriptionMarkdown = QStringLiteral("## Where");
        h.state->settings().mutate([&](AppSettings &s) { s.templates = {report}; });
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // Staged from a real picture so that a file of its own exists on disk. The account changes
        // below must delete that file, not just empty the draft.
        const std::optional<StagedAttachment> shot = AttachmentStaging::stage(picture);
        ASSERT_TRUE(shot.has_value());

        auto capturing =
            h.state->takeCapture(DraftCapture{*shot, DraftCapture::Kind::screenshot, true, report.id});
        // From here until the gate opens the look-up cannot end, so the two checks that follow
        // describe the draft while the list is still unknown.
        ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; })) << "the list was not looked up";
        EXPECT_EQ(h.state->draft().name(), report.taskName);
        EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{*shot})
            << "the draft shows the template's name without its screenshot";

        switch (meanwhile) {
        case Meanwhile::taskSent:
            // It waits for the template's list.
            h.state->draft().setName(QStringLiteral("Report: leak"));
            h.state->submitDraft();
            ASSERT_TRUE(h.state->foregroundSubmit().has_value());
            break;
        case Meanwhile::accountSwitched:
            runTask(h.state->switchAccount(2, false));
            break;
        case Meanwhile::signedOut:
            h.state->signOut();
            break;
        }
        // Checked before the gate opens: the account change itself has to empty the draft and
        // delete the file, without waiting for the look-up to end.
        if (meanwhile != Meanwhile::taskSent) {
            EXPECT_TRUE(h.state->draft().name().isEmpty());
            EXPECT_TRUE(h.state->draft().attachments().empty());
            EXPECT_FALSE(QFile::exists(shot->fileURL.toLocalFile())) << "the screenshot's private copy stays behind";
        }

        spaces.open();
        // The capture's coroutine resumes only now, after the task was sent or the account
        // changed. Running it to its end gives it the chance to put the screenshot into the
        // current draft, which the checks below rule out.
        runTask(std::move(capturing));
        if (meanwhile == Meanwhile::taskSent) {
            ASSERT_TRUE(spinUntil([&] {
                return h.state->foregroundSubmit() && h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::Done>();
            }));
        }
        h.settle();
        EXPECT_TRUE(h.state->keptCaptures().empty());
        if (meanwhile == Meanwhile::taskSent) {
            // The draft behind the result is what was sent; the next task starts without it.
            const std::vector<RecordedRequest> uploads = h.fake.requestsTo("POST", "task/t1/attachment");
            ASSERT_EQ(uploads.size(), 1U) << "the sent task went without its screenshot";
            ASSERT_EQ(uploads.front().multipartFiles.size(), 1U);
            EXPECT_EQ(QString::fromStdString(uploads.front().multipartFiles.front().first), shot->filename);
            EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{*shot});
            h.state->dismissForegroundSubmit();
            EXPECT_TRUE(h.state->draft().attachments().empty()) << "the screenshot came again";
        } else {
            EXPECT_TRUE(h.state->draft().name().isEmpty());
            EXPECT_TRUE(h.state->draft().attachments().empty()) << "the screenshot reached another account's draft";
            EXPECT_NE(h.selectedListID(), QStringLiteral("L9"));
        }
    }
}

// A template pinned to a list of a workspace not browsed yet fills the draft at once, while
// its list is looked up, whether it came with a screenshot, a recording or from the
// composer's menu. A look-up that ends once that draft has moved on (its task sent to the
// background while it waited for the list, the draft replaced by another capture) changes
// nothing else: the composer's list stays, nothing is said, and the next task gets none of
// the template's values; only the task that waited goes to the template's list. A look-up
// whose draft is still being written selects the template's list, as always.
TEST(AppStateTemplates, ALookUpThatEndsAfterItsDraftMovedOnChangesNothing)
{
    enum class Filled { screenshot, recording, composersMenu };
    enum class Meanwhile { nothing, sentToTheBackground, replacedByAScreenshot };
    struct Case
    {
        const char *name;
        Filled filled;
        Meanwhile meanwhile;
    };
    const std::vector<Case> cases{
        {"screenshot, nothing meanwhile", Filled::screenshot, Meanwhile::nothing},
        {"recording, nothing meanwhile", Filled::recording, Meanwhile::nothing},
        {"composer's menu, nothing meanwhile", Filled::composersMenu, Meanwhile::nothing},
        {"screenshot, Create New Task while it waits", Filled::screenshot, Meanwhile::sentToTheBackground},
        {"recording, Create New Task while it waits", Filled::recording, Meanwhile::sentToTheBackground},
        {"composer's menu, Create New Task while it waits", Filled::composersMenu, Meanwhile::sentToTheBackground},
        {"composer's menu, replaced by a screenshot", Filled::composersMenu, Meanwhile::replacedByAScreenshot},
    };
    const QString waited = QStringLiteral("Report: waited");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        // User 1 has a second workspace, whose spaces come only once the gate opens.
        Gate spaces;
        // Opens the gate even when an ASSERT leaves the loop early, so that no reply is still held
        // when the harness of this case is destroyed.
        const auto openSpaces = qScopeGuard([&] { spaces.open(); });
        h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w3","name":"Field"}]})"));
        h.fake.onHandler("GET", "team/w3/space", spaces.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"spaces":[{"id":"s3","name":"Support"}]})");
        }));
        h.fake.on("GET", "space/s3/list", FakeReply::json(R"({"lists":[{"id":"L9","name":"Reports"}]})"));
        h.fake.on("GET", "space/s3/folder", FakeReply::json(R"({"folders":[]})"));
        for (const char *list : {"list/L1/task", "list/L9/task"}) {
            h.fake.on("POST", list, FakeReply::json(R"({"id":"t1","name":"Report","url":"https://app.example/t/t1"})"));
        }
        h.fake.on("POST", "task/t1/attachment", FakeReply::json(R"({"id":"a1","title":"capture"})"));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));

        TaskTemplate report;
        report.name = QStringLiteral("Field report");
        report.listID = QStringLiteral("L9");
        report.listPath = QStringLiteral("Support › Reports");
        report.taskName = QStringLiteral("Report: ");
        report.status = QStringLiteral("in review");
        report.priority = 3;
        report.tags = {QStringLiteral("field")};
        report.custom = {{QStringLiteral("cf1"), CustomValue{CustomValue::Checkbox{true}}}};
        h.state->settings().mutate([&](AppSettings &s) {
            s.templates = {report};
            s.visibleDefaultFields.insert(DefaultField::tags);
        });
        const StagedAttachment capture = stagedFile(h.folders.tempDir(), QStringLiteral("capture.png"));
        const StagedAttachment otherShot = stagedFile(h.folders.tempDir(), QStringLiteral("other.png"));

        // Stays empty for a recording, whose hand-over goes through the coordinator's callback and
        // returns no task. The end of the look-up is then recognized in another way below.
        std::optional<QCoro::Task<void>> filling;
        switch (c.filled) {
        case Filled::screenshot:
            filling = h.state->takeCapture(DraftCapture{capture, DraftCapture::Kind::screenshot, true, report.id});
            break;
        case Filled::recording:
            h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(report.id));
            h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
            h.coordinator.attach(capture);
            break;
        case Filled::composersMenu: filling = h.state->applyTemplate(report); break;
        }
        ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; })) << "the list was not looked up";
        // This reference is read again after the draft was sent off or replaced. It relies on the
        // state emptying and refilling one draft object in place; with a new object for each draft
        // it would dangle.
        TaskDraft &draft = h.state->draft();
        ASSERT_EQ(draft.name(), report.taskName);
        ASSERT_EQ(h.selectedListID(), QStringLiteral("L1"));

        switch (c.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::sentToTheBackground:
            // The order matters: the task gets its own name, is sent and waits in the foreground
            // for the list, and only a submit that is in the foreground can be moved to the
            // background, which frees the draft.
            draft.setName(waited);
            h.state->submitDraft();
            ASSERT_TRUE(h.state->foregroundSubmit().has_value());
            h.state->backgroundActiveSubmit();
            break;
        case Meanwhile::replacedByAScreenshot:
            // Runs to its end although the gate is still closed, since a capture without a
            // template has no list to look up. The draft now belongs to the other screenshot while
            // the first look-up is still pending.
            runTask(h.state->takeCapture(DraftCapture{otherShot, DraftCapture::Kind::screenshot, true, std::nullopt}));
            break;
        }

        // The look-up ends.
        spaces.open();
        if (filling) {
            runTask(std::move(*filling));
        } else {
            // There is no task to run for a recording, so the wait is for L9 to appear in the
            // hierarchy, which happens once the lists of the second workspace are loaded.
            ASSERT_TRUE(spinUntil([&] { return h.state->hierarchy().entry(QStringLiteral("L9")).has_value(); }));
        }
        if (c.meanwhile == Meanwhile::sentToTheBackground) {
            // The task that waited goes to the template's list, with the template's values.
            ASSERT_TRUE(spinUntil([&] {
                // The request alone is not the end of the job. Waiting for the background count to
                // reach zero as well makes sure the job is over before the next task is sent.
                return h.fake.requestsTo("POST", "list/L9/task").size() == 1
                    && h.state->submitQueue().backgroundedCount() == 0;
            })) << "the task that waited was not sent";
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(h.fake.requestsTo("POST", "list/L9/task").front().body))
                    .object();
            EXPECT_EQ(body.value(QStringLiteral("name")).toString(), waited);
            EXPECT_EQ(body.value(QStringLiteral("status")).toString(), report.status);
            EXPECT_EQ(body.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("field")});
        }
        h.settle();

        // The draft was still the template's when the look-up ended, so the list follows it. The
        // remaining checks are about drafts that moved on, hence the continue.
        if (c.meanwhile == Meanwhile::nothing) {
            EXPECT_EQ(h.selectedListID(), QStringLiteral("L9"));
            EXPECT_EQ(draft.name(), report.taskName);
            EXPECT_EQ(draft.status(), report.status);
            EXPECT_EQ(draft.tags(), report.tags);
            EXPECT_EQ(draft.custom(), report.custom);
            EXPECT_EQ(draft.attachments().size(), c.filled == Filled::composersMenu ? 0U : 1U);
            continue;
        }
        EXPECT_EQ(h.selectedListID(), QStringLiteral("L1")) << "the header turned to the template's list";
        EXPECT_FALSE(h.state->templateListError().has_value());

        // The next task, from the composer as it is now.
        EXPECT_TRUE(draft.name().isEmpty());
        EXPECT_FALSE(draft.status().has_value()) << "the template's status came to the next task";
        EXPECT_TRUE(draft.tags().empty()) << "the template's tags came to the next task";
        EXPECT_TRUE(draft.custom().empty()) << "the template's values came to the next task";
        EXPECT_EQ(draft.attachments(), c.meanwhile == Meanwhile::replacedByAScreenshot
                                           ? TaskDraft::Attachments{otherShot}
                                           : TaskDraft::Attachments{});
        draft.setName(QStringLiteral("Order more tape"));
        // One after a task sent to the background, which has reached L9 by now, and zero after the
        // draft was replaced. The next task is judged by whether this number grows, not by its
        // value.
        const std::size_t toTheTemplatesList = h.fake.requestsTo("POST", "list/L9/task").size();
        h.state->submitDraft();
        // Waits for the task at either list. If it goes to the wrong one, the wait ends at once
        // and the check below says so, instead of a timeout that does not tell where it went.
        ASSERT_TRUE(spinUntil([&] {
            return h.fake.requestsTo("POST", "list/L1/task").size() == 1
                || h.fake.requestsTo("POST", "list/L9/task").size() > toTheTemplatesList;
        })) << "the next task was not sent";
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L9/task").size(), toTheTemplatesList)
            << "the next task went to the template's list";
        // The check above is an EXPECT and lets the test go on after a failure, so this guards the
        // call to back() against an empty list of requests.
        if (h.fake.requestsTo("POST", "list/L1/task").size() == 1) {
            const QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(h.fake.requestsTo("POST", "list/L1/task").back().body))
                    .object();
            // Compares with the template's status instead of asking for none: a body without a
            // status reads as an empty string, which also differs from "in review".
            EXPECT_NE(body.value(QStringLiteral("status")).toString(), report.status) << "the template's status was sent";
            EXPECT_TRUE(body.value(QStringLiteral("tags")).toArray().isEmpty()) << "the template's tags were sent";
        }
        h.settle();
    }
}
