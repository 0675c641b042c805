// Every way the shell opens the popover for the next task, through the real shell and
// popover under the offscreen platform: the tray icon, the tray menu's "New Task" and
// "Record Screen…", and the compose, screenshot and recording shortcuts, each taken while the
// popover was closed on the last submission. A created task's result with nothing left to
// retry gives way to the composer (and the recording setup sheet is seen over it); what the
// user may still want (a failure to retry, a job still running) stays, and the recording
// setup sheet is seen over that too.

#include "AppStateHarness.h"
#include "app/AppDelegate.h"
#include "app/TrayController.h"
#include "platform/FakeHotKeyBackend.h"
#include "platform/FakeScreenshotCapture.h"
#include "platform/FakeStatusItem.h"
#include "platform/HotKeyManager.h"
#include "views/PopoverWindow.h"
#include "views/WebLinkOpener.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/recording/ScreenRecordingSetupSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// What the popover was closed on.
enum class Before { created, failedWithRetry, createdBehindTheTasksTab, stillCreating };

enum class Road { trayIcon, composeShortcut, menuNewTask, menuRecordScreen, recordingShortcut, screenshotShortcut };

// What must be seen once a road was taken. The content is that of the "Create" tab and is checked
// even when another tab is in front, so the tab and the content can differ, as in `tasksTab`
// below.
struct Expected
{
    PopoverTab tab;
    ComposeContent content;
    bool setupSheet;
};

// The length of this array sizes both `byRoad` and `createGates`. A road added here needs an entry
// in every Case as well: a shorter list still compiles, and the missing entry is filled with zero
// values.
constexpr std::array roads{Road::trayIcon,         Road::composeShortcut,   Road::menuNewTask,
                           Road::menuRecordScreen, Road::recordingShortcut, Road::screenshotShortcut};

const char *nameOf(Road road)
{
    switch (road) {
    case Road::trayIcon: return "the tray icon";
    case Road::composeShortcut: return "the compose shortcut";
    case Road::menuNewTask: return "New Task";
    case Road::menuRecordScreen: return "Record Screen…";
    case Road::recordingShortcut: return "the recording shortcut";
    case Road::screenshotShortcut: return "the screenshot shortcut";
    }
    return "";
}

// What each road (in the order of `roads`) opens on, from one state.
struct Case
{
    const char *name;
    Before before;
    std::array<Expected, roads.size()> byRoad;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failure would show the struct's raw bytes instead of the case's name.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// The fake service decides by the name alone: reply() turns down a task called exactly this and
// creates any other. Both the failed submissions and the failing line of a bulk one are made with
// it.
const std::string refusedName = "Refused by the service";

// The real shell and popover over the state, signed in with list L1 selected.
struct ShellFixture : ::testing::Test
{
    // Declared first and so destroyed last: the delegate and its views hold references to the
    // state in here.
    AppStateHarness h;
    // Borrowed, like `keys`: the item itself is moved into the delegate's services and the backend
    // into the hot key manager, so neither pointer may be used once its owner is gone.
    platform::FakeStatusItem *item = nullptr;
    platform::FakeHotKeyBackend *keys = nullptr;
    // Stands before `delegate` so that it outlives it, because the services hand the manager over
    // as a plain pointer.
    std::unique_ptr<platform::HotKeyManager> hotKeys;
    std::unique_ptr<AppDelegate> delegate;
    // Numbers the created tasks, the first "t1", the next "t2". A refused one does not advance it.
    std::atomic<int> created{0};
    // One gate for each road that starts while a creation is held: the creation waits at
    // the gate numbered `heldAt`, none while it is negative.
    std::array<Gate, roads.size()> createGates;
    std::atomic<int> heldAt{-1};

    void SetUp() override
    {
        // The handler reads `heldAt` for each creation as it arrives, so a test chooses between
        // held and answered at once by setting that number before it submits.
        h.fake.onHandler("POST", "list/L1/task", [this](const RecordedRequest &request) {
            // Read once into a local, so the value tested is also the one used as the index, even
            // if the test changes it meanwhile. A creation already waiting stays at the gate it
            // came to.
            if (const int gate = heldAt; gate >= 0) {
                return createGates.at(gate).holding([this](const RecordedRequest &r) { return reply(r); })(request);
            }
            return reply(request);
        });
        // Set before the launch, so that the screenshot and recording slots have a combination by
        // the time press() asks the manager for one. The compose shortcut keeps its default
        // setting.
        h.state->settings().mutate([](AppSettings &s) {
            s.screenshotHotKeyPreset = HotKeyPreset::optionShiftN;
            s.screenRecordingHotKeyPreset = HotKeyPreset::controlShiftSpace;
        });
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));

        auto backend = std::make_unique<platform::FakeHotKeyBackend>();
        // Taken before the move, since the unique pointer is empty afterwards; the same goes for
        // `item` below.
        keys = backend.get();
        hotKeys = std::make_unique<platform::HotKeyManager>(std::move(backend));
        AppDelegateServices services;
        auto fakeItem = std::make_unique<platform::FakeStatusItem>();
        item = fakeItem.get();
        item->setIconGeometry(QRect(600, 0, 24, 24));
        services.statusItem = std::move(fakeItem);
        services.hotKeys = hotKeys.get();
        // Each call makes a new tool with a 40 by 30 picture ready, so a screenshot needs neither
        // a real screen nor a user choosing an area.
        services.makeScreenshotCapture = [] {
            auto tool = std::make_unique<platform::FakeScreenshotCapture>();
            QImage shot(40, 30, QImage::Format_RGB32);
            shot.fill(Qt::darkCyan);
            tool->setNextImage(shot);
            return tool;
        };
        // The real view is needed here, not a plain widget: signedIn() casts the popover's content
        // to this type and gives null for any other.
        services.makePopoverContent = [this](QWidget *parent) {
            return new views::CapturePopoverView(*h.state, [] {}, parent);
        };
        delegate = std::make_unique<AppDelegate>(*h.state, std::move(services));
        delegate->applicationDidFinishLaunching();
        // The launch checks the stored token again and builds the popover.
        ASSERT_TRUE(spinUntil([&] {
            // All four have to hold together. Being signed in is not enough, because a reply of
            // the launch still on its way could change the state in the middle of a test.
            return delegate->popover().content() != nullptr && h.state->authState().isSignedIn()
                   && h.fake.inFlight() == 0 && h.state->currentContext() != nullptr;
        }));
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // The gates open before anything is taken down, or a held creation would still be waiting
        // while its surroundings go. After the running-job case all six have one waiting, since
        // startOver() does not open them.
        for (Gate &gate : createGates) {
            gate.open();
        }
        // Null when SetUp() stopped before making it, because TearDown() runs even after a fatal
        // failure there.
        if (delegate) {
            // Closed and settled first, then destroyed while the state its views refer to is still
            // alive.
            delegate->closePopover();
            QApplication::processEvents();
            delegate.reset();
        }
    }

    FakeReply reply(const RecordedRequest &request)
    {
        // A body without a name counts as an empty name and is created; a body that is not JSON
        // throws here.
        const std::string name = nlohmann::json::parse(request.body).value("name", "");
        if (name == refusedName) {
            return serviceError("List is archived", 400);
        }
        const std::string id = "t" + std::to_string(++created);
        return FakeReply::json(nlohmann::json{{"id", id}, {"name", name}, {"url", "https://app.kestrik.test/t/" + id}}
                                   .dump());
    }

    // Null unless the popover's content is the real popover view and the face it shows is the
    // signed-in one, so tests assert on it before they use it.
    views::SignedInPopoverView *signedIn() const
    {
        auto *root = qobject_cast<views::CapturePopoverView *>(delegate->popover().content());
        return root != nullptr ? qobject_cast<views::SignedInPopoverView *>(root->faceWidget()) : nullptr;
    }

    // The recording setup sheet as the user sees it: on screen in the popover.
    bool showsSetupSheet() const
    {
        // The search also finds sheets that are hidden. A widget counts as visible only when its
        // ancestors are too, so a sheet inside a closed popover does not count either.
        for (auto *sheet : delegate->popover().findChildren<views::ScreenRecordingSetupSheet *>()) {
            if (sheet->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // A submission shown in the popover, then the popover closed on it; `attempt` counts
    // the roads taken so far.
    void leavePopoverOn(Before before, int attempt)
    {
        delegate->showPopover();
        QApplication::processEvents();
        // Set before the submission, because the handler reads it when the request arrives. Each
        // attempt has a gate of its own: those of earlier rounds still hold their creations, and a
        // shared gate would count them in with the new one.
        heldAt = before == Before::stillCreating ? attempt : -1;
        h.state->draft().setName(QString::fromStdString(before == Before::failedWithRetry ? refusedName : "Write docs"));
        h.state->submitDraft();
        ASSERT_TRUE(h.state->foregroundSubmit().has_value());
        if (before == Before::stillCreating) {
            // Waiting for the creation to reach its gate makes "still running" certain instead of
            // a matter of timing.
            ASSERT_TRUE(spinUntil([&] { return createGates.at(attempt).waiting() == 1; }));
        } else {
            // Either end is accepted here: the refused name comes to Failed, "Write docs" to Done.
            ASSERT_TRUE(spinUntil([&] {
                const ForegroundSubmitPhase &phase = h.state->foregroundSubmit()->phase;
                return phase.is<ForegroundSubmitPhase::Done>() || phase.is<ForegroundSubmitPhase::Failed>();
            }));
        }
        // Only after the result has come, so that the finished submission lies behind the other
        // tab when the popover closes.
        if (before == Before::createdBehindTheTasksTab) {
            h.state->setActiveTab(PopoverTab::myDay);
        }
        delegate->closePopover();
        QApplication::processEvents();
        ASSERT_FALSE(delegate->isPopoverShown());
    }

    // Back to an empty composer on the "Create" tab with the popover closed, for the next
    // road: the sheet and the submission go, and a failed job with them.
    void startOver()
    {
        delegate->closePopover();
        // Done in every round, the first included, whether or not a setup is under way; without it
        // the sheet of one road would still be there for the next road's check.
        h.state->cancelScreenRecordingSetup();
        if (h.state->foregroundSubmit()) {
            h.state->setActiveTab(PopoverTab::compose);
            h.state->dismissForegroundSubmit();
        }
        h.state->resetDraftForNewTask();
        h.state->setActiveTab(PopoverTab::compose);
        QApplication::processEvents();
        // A fatal assertion leaves only the function it stands in. Callers therefore wrap this
        // helper, and the others that assert, in ASSERT_NO_FATAL_FAILURE, or the test would go on
        // from a wrong state.
        ASSERT_FALSE(showsSetupSheet());
    }

    // Asks the manager which combination the slot really holds instead of spelling the keys out,
    // so a slot that was not registered fails here and not as a road that opened nothing.
    void press(HotKeyID slot)
    {
        const std::optional<QKeyCombination> combination = hotKeys->heldCombination(slot);
        ASSERT_TRUE(combination.has_value());
        keys->press(*combination);
    }

    void chooseInTrayMenu(const QString &text)
    {
        QMenu &menu = delegate->tray()->menu();
        // The tray menu builds its rows on this signal, so it comes before the search. Only the
        // top level is searched, by the exact text, including the single "…" character.
        Q_EMIT menu.aboutToShow();
        for (QAction *action : menu.actions()) {
            if (action->text() == text) {
                // Returns right after the trigger, so the rows are not walked further if the
                // action changed the menu.
                action->trigger();
                return;
            }
        }
        FAIL() << "no row " << text.toStdString();
    }

    // Only sets the road off. The popover may open later, so the caller waits for it.
    // CaptureWhileOnShow has a take() of its own, which hides this one inside that fixture.
    void take(Road road)
    {
        switch (road) {
        case Road::trayIcon: item->click(); break;
        case Road::composeShortcut: press(HotKeyID::compose); break;
        case Road::menuNewTask: chooseInTrayMenu(QStringLiteral("New Task")); break;
        case Road::menuRecordScreen: chooseInTrayMenu(QStringLiteral("Record Screen…")); break;
        case Road::recordingShortcut: press(HotKeyID::screenRecording); break;
        case Road::screenshotShortcut: press(HotKeyID::screenshot); break;
        }
    }
};

// The parameter is mixed in here and not in ShellFixture, which lets the same shell serve tests
// with another parameter type or with none.
struct ShellNextTask : ShellFixture, ::testing::WithParamInterface<Case>
{
};

} // namespace

// All six roads run one after the other in the same shell, so each round first clears what the
// last one left. The index `i` picks the road, its expectation and, for a running job, its gate.
TEST_P(ShellNextTask, EachRoadOpensOnTheComposerUnlessTheLastSubmissionStays)
{
    const Case &c = GetParam();
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const Road road = roads.at(i);
        const Expected &expected = c.byRoad.at(i);
        SCOPED_TRACE(nameOf(road));
        ASSERT_NO_FATAL_FAILURE(startOver());
        ASSERT_NO_FATAL_FAILURE(leavePopoverOn(c.before, static_cast<int>(i)));
        // A copy, because the road may end the submission; the job's ID and phase are still needed
        // for comparison afterwards.
        const std::optional<ForegroundSubmitSession> left = h.state->foregroundSubmit();
        // Set only when the popover was closed on a failure, and then used to check that the job
        // is still in the queue to be retried.
        std::optional<QUuid> keptForRetry;
        if (const auto *failed = left->phase.as<ForegroundSubmitPhase::Failed>()) {
            keptForRetry = failed->retryJobID;
        }

        ASSERT_NO_FATAL_FAILURE(take(road));
        ASSERT_TRUE(spinUntil([&] { return delegate->isPopoverShown(); })) << "the popover did not open";
        if (road == Road::screenshotShortcut) {
            // In the new task's draft, or kept for the next task while the submission stays.
            ASSERT_TRUE(spinUntil([&] {
                // The sum covers both outcomes: 1 + 0 when the draft took the screenshot, 0 + 1
                // when it waits behind a submission that stays. A picture that landed in both
                // places would give 2 and fail.
                return h.state->draft().attachments().size() + h.state->keptCaptures().size() == 1;
            })) << "no screenshot";
        }
        // What the views were sent (a widget to show, one to delete) has arrived.
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so a view that was replaced could
        // still be around for the checks below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        ASSERT_NE(signedIn(), nullptr);
        EXPECT_EQ(h.state->activeTab(), expected.tab);
        EXPECT_EQ(signedIn()->shownComposeContent(), expected.content);
        EXPECT_EQ(showsSetupSheet(), expected.setupSheet);
        // The other branch also takes the case with the tasks tab in front: its content is the
        // finished task, which must still be the same submission.
        if (expected.tab == PopoverTab::compose && expected.content == ComposeContent::composer) {
            // An empty composer for the new task, or the screenshot's.
            EXPECT_TRUE(h.state->draft().name().isEmpty());
            EXPECT_EQ(h.state->draft().attachments().size(), road == Road::screenshotShortcut ? 1U : 0U);
        } else {
            // What stays is the same submission; a failure is still there to retry.
            ASSERT_TRUE(h.state->foregroundSubmit().has_value());
            EXPECT_EQ(h.state->foregroundSubmit()->jobID, left->jobID);
            if (keptForRetry) {
                // A failure must come through unchanged, phase included. For a running job or a
                // created task only the job's ID is compared.
                EXPECT_TRUE(h.state->foregroundSubmit()->phase == left->phase);
                EXPECT_TRUE(h.state->submitQueue().failedJob(*keptForRetry).has_value());
            }
        }
    }
}

namespace {

constexpr Expected composer{PopoverTab::compose, ComposeContent::composer, false};
constexpr Expected composerWithSheet{PopoverTab::compose, ComposeContent::composer, true};
constexpr Expected failure{PopoverTab::compose, ComposeContent::failed, false};
constexpr Expected failureWithSheet{PopoverTab::compose, ComposeContent::failed, true};
constexpr Expected progress{PopoverTab::compose, ComposeContent::progress, false};
constexpr Expected progressWithSheet{PopoverTab::compose, ComposeContent::progress, true};
// The finished task stays because the road opened the other tab: the "Create" tab was not asked
// for, so its result is still there behind it.
constexpr Expected tasksTab{PopoverTab::myDay, ComposeContent::taskDone, false};

} // namespace

// Roads in the order of `roads`: the tray icon, the compose shortcut, "New Task", "Record
// Screen…", the recording shortcut, the screenshot shortcut.
INSTANTIATE_TEST_SUITE_P(
    Roads, ShellNextTask,
    ::testing::Values(
        Case{"ACreatedTask", Before::created,
             {composer, composer, composer, composerWithSheet, composerWithSheet, composer}},
        Case{"AFailureToRetry", Before::failedWithRetry,
             {failure, failure, failure, failureWithSheet, failureWithSheet, failure}},
        // The icon and the compose shortcut open the tab last shown; the others are for the
        // "Create" tab.
        Case{"ACreatedTaskBehindTheTasksTab", Before::createdBehindTheTasksTab,
             {tasksTab, tasksTab, composer, composerWithSheet, composerWithSheet, composer}},
        Case{"ARunningJob", Before::stillCreating,
             {progress, progress, progress, progressWithSheet, progressWithSheet, progress}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });


// A screenshot, a finished recording or a file or image pasted (Ctrl+V) while a submission
// stays on the "Create" tab leaves the draft behind it alone: it is kept for the next task,
// the view on show says so, and whichever way the submission ends into a new task the
// capture comes with it, once, in the order taken; back to editing a failure, it joins the
// failed task's own text.

namespace {

// What the last submission left on show when the capture came.
enum class OnShow { running, created, createdWithRetry, bulkWithRetry, failure };

// The two recordings differ in when they begin: the replacing one is set up while the submission
// is on show, the added one was started before it, by the test itself.
enum class Taken { screenshot, screenshotWithTemplate, replacingRecording, addedRecording, pastedFile, pastedImage };

// A step has to fit what is on show: the ones beginning with "jobEnds" need the running job at
// gate 0, "createNewTask" the progress view, and the two ending in "BackToEditing" or
// "backToEditing" a failure. A mismatch fails on the view's null check.
enum class NextStep {
    createNewTask,
    jobEndsThenDone,
    jobEndsThenTrayIcon,
    jobEndsThenTypedKey,
    done,
    trayIcon,
    openInKestrik,
    typedKey,
    retryThenDone,
    backToEditing,
    retryThenBackToEditing,
};

struct CaptureCase
{
    const char *name;
    OnShow onShow;
    // The order matters: the draft's attachments are compared with the captures one by one in this
    // order.
    std::vector<Taken> taken;
    NextStep step;
    // What the view on show says while they wait.
    QString note;
    // The name the draft then holds; its attachments are the captures, in the order taken.
    QString draftName;
};

void PrintTo(const CaptureCase &c, std::ostream *out)
{
    *out << c.name;
}

// The text the template puts into the task's name, not the name of the template itself, which is
// "Bug report".
const QString templateName = QStringLiteral("Bug: ");
const QString typed = QStringLiteral("x");

// Adds to the shell what a capture needs: a template to choose, a record of opened links, and
// counters that keep the staged files' names apart.
struct CaptureWhileOnShow : ShellFixture, ::testing::WithParamInterface<CaptureCase>
{
    TaskTemplate screenshotTemplate;
    std::vector<QUrl> opened;
    // Counted up before use, so the names run "movie-1.mp4", "movie-2.mp4"; `copiedFiles` does the
    // same for the pasted files.
    int movies = 0;
    int copiedFiles = 0;

    CaptureWhileOnShow()
    {
        // The handler is static and captures this fixture, so it has to be taken out again in the
        // destructor; otherwise a later test would call into a destroyed object. With it in place
        // a link is recorded, not opened in a browser.
        views::WebLinkOpener::setHandlerForTesting([this](const QUrl &url) {
            opened.push_back(url);
            return true;
        });
    }
    ~CaptureWhileOnShow() override
    {
        views::WebLinkOpener::setHandlerForTesting({});
        // The clipboard is shared by the whole process, so what one case copied must not be there
        // for the next.
        QGuiApplication::clipboard()->clear();
    }

    // Reads the optional without a check: a submission has to be there. waitForPhase() tests for
    // one first for this reason.
    [[nodiscard]] const ForegroundSubmitPhase &phase() const { return h.state->foregroundSubmit()->phase; }

    template<typename Phase>
    bool waitForPhase()
    {
        return spinUntil([&] { return h.state->foregroundSubmit() && phase().is<Phase>(); });
    }

    template<typename View>
    View *shownView()
    {
        // Events run first, so that a change of view already on its way has happened. The result
        // is null for a view of another type, while asking for QWidget gives whichever view is
        // shown.
        QApplication::processEvents();
        return signedIn() != nullptr ? qobject_cast<View *>(signedIn()->content()) : nullptr;
    }

    void submit(OnShow onShow)
    {
        delegate->showPopover();
        QApplication::processEvents();
        switch (onShow) {
        case OnShow::running:
            // One submission a test, so gate 0 is enough; takeStep() opens the same gate when the
            // job is to end.
            heldAt = 0;
            h.state->draft().setName(QStringLiteral("Write docs"));
            h.state->submitDraft();
            ASSERT_TRUE(spinUntil([&] { return createGates.at(0).waiting() == 1; }));
            break;
        case OnShow::created:
            h.state->draft().setName(QStringLiteral("Write docs"));
            h.state->submitDraft();
            ASSERT_TRUE(waitForPhase<ForegroundSubmitPhase::Done>());
            // Confirms the plain result. With a job left to retry this would be the
            // `createdWithRetry` state, which the last submission leaves differently.
            ASSERT_FALSE(phase().as<ForegroundSubmitPhase::Done>()->retryJobID.has_value());
            break;
        case OnShow::createdWithRetry:
            // Its file is refused by the service.
            h.state->draft().setName(QStringLiteral("Write docs"));
            h.state->draft().appendAttachments({stagedFile(h.folders.tempDir(), QStringLiteral("notes.txt"))});
            h.state->submitDraft();
            ASSERT_TRUE(waitForPhase<ForegroundSubmitPhase::Done>());
            // The task itself was created, so the phase is Done and not Failed, with a job kept
            // for the file that did not get through.
            ASSERT_TRUE(phase().as<ForegroundSubmitPhase::Done>()->retryJobID.has_value());
            break;
        case OnShow::bulkWithRetry:
            h.state->setIsBulkMode(true);
            // One task a line: "Write docs" is created and the refused name is not, which gives a
            // bulk result with something left to retry.
            h.state->setBulkLines(QStringLiteral("Write docs\n") + QString::fromStdString(refusedName));
            h.state->submitDraft();
            ASSERT_TRUE(waitForPhase<ForegroundSubmitPhase::BulkDone>());
            ASSERT_TRUE(phase().as<ForegroundSubmitPhase::BulkDone>()->retryJobID.has_value());
            break;
        case OnShow::failure:
            h.state->draft().setName(QString::fromStdString(refusedName));
            h.state->submitDraft();
            ASSERT_TRUE(waitForPhase<ForegroundSubmitPhase::Failed>());
            break;
        }
    }

    // Takes one capture; gives the attachment it became.
    void take(Taken taken, std::vector<StagedAttachment> &captures)
    {
        // Counted beforehand, so that the wait below is for one more than there was, also for the
        // second and third capture of a case.
        const std::size_t before = h.state->keptCaptures().size();
        switch (taken) {
        case Taken::screenshotWithTemplate:
            // The choice is made just before the shortcut and stays in the settings, so
            // screenshots after it in the same case would use the template as well.
            h.state->settings().mutate([&](AppSettings &s) { s.screenshotTemplateID = screenshotTemplate.id; });
            [[fallthrough]];
        case Taken::screenshot:
            press(HotKeyID::screenshot);
            break;
        case Taken::replacingRecording:
            // A new setup that would normally replace the draft, confirmed at once. The finished
            // movie is then handed over by the next case, which the added recording shares because
            // its own setup was done before the submission.
            h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(std::nullopt));
            h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
            [[fallthrough]];
        case Taken::addedRecording:
            // A staged file goes straight to the coordinator as the finished recording, so nothing
            // is really recorded.
            h.coordinator.attach(
                stagedFile(h.folders.tempDir(), QStringLiteral("movie-%1.mp4").arg(++movies)));
            break;
        case Taken::pastedFile:
        case Taken::pastedImage: {
            // Copied in another program, then Ctrl+V into the open popover.
            auto *clipboard = new QMimeData;
            if (taken == Taken::pastedFile) {
                clipboard->setUrls(
                    {stagedFile(h.folders.tempDir(), QStringLiteral("copied-%1.pdf").arg(++copiedFiles)).fileURL});
            } else {
                QImage picture(12, 9, QImage::Format_RGB32);
                picture.fill(Qt::darkMagenta);
                clipboard->setImageData(picture);
            }
            // The clipboard takes ownership of the data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(clipboard);
            ASSERT_TRUE(delegate->isPopoverShown());
            // Sent to the window and not to a chosen widget, so the paste has to find its own way
            // from wherever the focus is, as it does for a user.
            QTest::keyClick(delegate->popover().windowHandle(), Qt::Key_V, Qt::ControlModifier);
            break;
        }
        }
        // The wait is on the kept captures, so one that went into the draft behind the submission
        // runs into the time limit, and the message gives the draft's attachment count.
        ASSERT_TRUE(spinUntil([&] { return h.state->keptCaptures().size() == before + 1; }))
            << "the capture went elsewhere: the draft holds " << h.state->draft().attachments().size();
        ASSERT_TRUE(spinUntil([&] { return delegate->isPopoverShown(); }));
        // Takes the last entry as the new one, which relies on captures being kept in the order
        // they came.
        captures.push_back(h.state->keptCaptures().back().attachment);
    }

    // The key goes to the view on show, which has no text field chosen for it; what was typed must
    // then turn up as the name of the new draft.
    void typeKey()
    {
        QWidget *view = shownView<QWidget>();
        ASSERT_NE(view, nullptr);
        QTest::keyClick(view, typed.at(0).toLatin1());
    }

    void takeStep(NextStep step)
    {
        switch (step) {
        case NextStep::createNewTask: {
            auto *progress = shownView<views::SubmitProgressView>();
            ASSERT_NE(progress, nullptr);
            progress->createNewTaskButton()->click();
            break;
        }
        case NextStep::jobEndsThenDone:
        case NextStep::jobEndsThenTrayIcon:
        case NextStep::jobEndsThenTypedKey:
            // Lets the held creation through, so the running job becomes a result while the
            // captures still wait. The note is checked again there before the step goes on through
            // one of the ordinary ways.
            createGates.at(0).open();
            ASSERT_TRUE(waitForPhase<ForegroundSubmitPhase::Done>());
            // The result says what still waits.
            ASSERT_NO_FATAL_FAILURE(expectNote(GetParam().note));
            if (step == NextStep::jobEndsThenDone) {
                takeStep(NextStep::done);
            } else if (step == NextStep::jobEndsThenTrayIcon) {
                takeStep(NextStep::trayIcon);
            } else {
                typeKey();
            }
            break;
        case NextStep::trayIcon:
            // Closed first, so that the click opens the popover again, which is the way into a new
            // task tested here.
            delegate->closePopover();
            item->click();
            break;
        case NextStep::done:
            // Two views have such a button. The bulk result is tried first, and the break leaves
            // the whole switch, so the single result is asserted only when no bulk one is shown.
            if (auto *bulk = shownView<views::BulkDoneView>()) {
                bulk->doneButton()->click();
                break;
            }
            ASSERT_NE(shownView<views::SubmitDoneView>(), nullptr);
            shownView<views::SubmitDoneView>()->doneButton()->click();
            break;
        case NextStep::openInKestrik:
            ASSERT_NE(shownView<views::SubmitDoneView>(), nullptr);
            shownView<views::SubmitDoneView>()->openButton()->click();
            // Exactly one link reached the handler set in the constructor.
            ASSERT_EQ(opened.size(), 1U);
            break;
        case NextStep::typedKey: typeKey(); break;
        case NextStep::retryThenDone:
            ASSERT_NE(shownView<views::SubmitDoneView>(), nullptr);
            shownView<views::SubmitDoneView>()->retryUploadsButton()->click();
            // Done was already the phase before the retry, so it would prove little alone; the
            // requests must have come to rest as well. The note must survive the retry.
            ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0 && phase().is<ForegroundSubmitPhase::Done>(); }));
            ASSERT_NO_FATAL_FAILURE(expectNote(GetParam().note));
            takeStep(NextStep::done);
            break;
        case NextStep::retryThenBackToEditing:
            ASSERT_NE(shownView<views::SubmitFailedView>(), nullptr);
            shownView<views::SubmitFailedView>()->retryButton()->click();
            // The name is still refused, so the retry fails again, and the captures must still be
            // waiting before the case falls through to editing.
            ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0 && phase().is<ForegroundSubmitPhase::Failed>(); }));
            ASSERT_NO_FATAL_FAILURE(expectNote(GetParam().note));
            [[fallthrough]];
        case NextStep::backToEditing:
            ASSERT_NE(shownView<views::SubmitFailedView>(), nullptr);
            shownView<views::SubmitFailedView>()->backToEditingButton()->click();
            break;
        }
        QApplication::processEvents();
    }

    void expectNote(const QString &note)
    {
        // Found by its object name inside the view on show, which is how one check serves the
        // progress, result and failure views alike.
        auto *line = shownView<QWidget>() != nullptr ? shownView<QWidget>()->findChild<QLabel *>(QStringLiteral("keptCaptures"))
                                                    : nullptr;
        ASSERT_NE(line, nullptr) << "the view on show says nothing of what waits";
        // Asks about the label in relation to its view, so a label that exists but was hidden
        // fails, whatever the state of the window around it.
        EXPECT_TRUE(line->isVisibleTo(shownView<QWidget>()));
        EXPECT_EQ(line->text(), note);
    }
};

} // namespace

TEST_P(CaptureWhileOnShow, TheCaptureWaitsForTheNextTaskAndTheSentDraftStays)
{
    // The template is stored for every case but chosen only by a templated screenshot, so the
    // plain ones must leave the name empty.
    const CaptureCase &c = GetParam();
    screenshotTemplate.name = QStringLiteral("Bug report");
    screenshotTemplate.taskName = templateName;
    screenshotTemplate.descriptionMarkdown = QStringLiteral("## Steps");
    h.state->settings().mutate([&](AppSettings &s) { s.templates = {screenshotTemplate}; });

    const bool adds = std::find(c.taken.begin(), c.taken.end(), Taken::addedRecording) != c.taken.end();
    if (adds) {
        // A recording to be added to the draft, begun before the submission.
        h.state->startScreenRecording(ScreenRecordingStartMode::appendToDraft());
        h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
    }
    ASSERT_NO_FATAL_FAILURE(submit(c.onShow));
    // Copies of the submission and the draft are taken before the first capture, as the measure of
    // what must not change.
    const ForegroundSubmitSession onShow = *h.state->foregroundSubmit();
    const QString sentName = h.state->draft().name();
    const TaskDraft::Attachments sentFiles = h.state->draft().attachments();

    std::vector<StagedAttachment> captures;
    for (const Taken taken : c.taken) {
        ASSERT_NO_FATAL_FAILURE(take(taken, captures));
    }
    // The same submission on show, the draft behind it as it was sent, and a word on what
    // waits.
    ASSERT_TRUE(h.state->foregroundSubmit().has_value());
    EXPECT_EQ(h.state->foregroundSubmit()->jobID, onShow.jobID);
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);
    EXPECT_EQ(h.state->draft().name(), sentName);
    // Compared with what the draft held after submitting, so a capture slipped in behind the view
    // would show up here even if it was also kept.
    EXPECT_EQ(h.state->draft().attachments(), sentFiles);
    ASSERT_NO_FATAL_FAILURE(expectNote(c.note));

    ASSERT_NO_FATAL_FAILURE(takeStep(c.step));
    // Waits on the name because it shows that the draft has moved on: "Write docs" has to become
    // empty, "x" or the template's text. Back from a failure the name is right from the start and
    // the wait ends at once.
    ASSERT_TRUE(spinUntil([&] { return h.state->draft().name() == c.draftName; }))
        << "name '" << h.state->draft().name().toStdString() << "'";
    EXPECT_FALSE(h.state->foregroundSubmit().has_value());
    EXPECT_EQ(signedIn()->shownComposeContent(), ComposeContent::composer);
    // Emptied by the handover, so the same capture cannot come along a second time with the task
    // after this one.
    EXPECT_TRUE(h.state->keptCaptures().empty());
    const bool backToEditing = c.step == NextStep::backToEditing || c.step == NextStep::retryThenBackToEditing;
    // Only a return to editing keeps the sent files. After a created task whose "notes.txt" was
    // refused, the new draft holds the captures alone; after a failure they follow what the failed
    // task already had.
    TaskDraft::Attachments expected = backToEditing ? sentFiles : TaskDraft::Attachments{};
    expected.insert(expected.end(), captures.begin(), captures.end());
    EXPECT_EQ(h.state->draft().attachments(), expected);
    if (!backToEditing) {
        // Matters for the bulk case, where submit() switched the mode on: the new task must start
        // as a single one.
        EXPECT_FALSE(h.state->isBulkMode());
    }
}

// The notes follow a pattern: one capture alone is named without a number, two of a kind are
// counted, and mixed kinds are listed as screenshots, recordings, files, whatever the order taken.
// An image, a recording and a screenshot give "1 screenshot, 1 recording and 1 file", while the
// draft keeps them in the order taken. A pasted image counts as a file.
INSTANTIATE_TEST_SUITE_P(
    States, CaptureWhileOnShow,
    ::testing::Values(
        CaptureCase{"RunningScreenshotThenCreateNewTask", OnShow::running, {Taken::screenshot}, NextStep::createNewTask,
                    QStringLiteral("Screenshot kept for the next task"), QString()},
        CaptureCase{"RunningRecordingThenDone", OnShow::running, {Taken::replacingRecording},
                    NextStep::jobEndsThenDone, QStringLiteral("Recording kept for the next task"), QString()},
        CaptureCase{"RunningTwoScreenshotsThenTheTrayIcon", OnShow::running, {Taken::screenshot, Taken::screenshot},
                    NextStep::jobEndsThenTrayIcon, QStringLiteral("2 screenshots kept for the next task"), QString()},
        CaptureCase{"RunningScreenshotThenATypedKey", OnShow::running, {Taken::screenshot},
                    NextStep::jobEndsThenTypedKey, QStringLiteral("Screenshot kept for the next task"), typed},
        CaptureCase{"CreatedWithRetryTemplatedScreenshotThenDone", OnShow::createdWithRetry,
                    {Taken::screenshotWithTemplate}, NextStep::done,
                    QStringLiteral("Screenshot kept for the next task"), templateName},
        CaptureCase{"CreatedWithRetryAddedRecordingThenATypedKey", OnShow::createdWithRetry, {Taken::addedRecording},
                    NextStep::typedKey, QStringLiteral("Recording kept for the next task"), typed},
        CaptureCase{"CreatedWithRetryScreenshotThenRetryAndDone", OnShow::createdWithRetry, {Taken::screenshot},
                    NextStep::retryThenDone, QStringLiteral("Screenshot kept for the next task"), QString()},
        CaptureCase{"CreatedWithRetryRecordingThenOpenInKestrik", OnShow::createdWithRetry,
                    {Taken::replacingRecording}, NextStep::openInKestrik,
                    QStringLiteral("Recording kept for the next task"), QString()},
        CaptureCase{"BulkWithRetryScreenshotAndRecordingThenDone", OnShow::bulkWithRetry,
                    {Taken::screenshot, Taken::replacingRecording}, NextStep::done,
                    QStringLiteral("1 screenshot and 1 recording kept for the next task"), QString()},
        CaptureCase{"FailureScreenshotThenBackToEditing", OnShow::failure, {Taken::screenshot},
                    NextStep::backToEditing, QStringLiteral("Screenshot kept for the next task"),
                    QString::fromStdString(refusedName)},
        CaptureCase{"FailureRecordingAndTemplatedScreenshotThenRetryAndBackToEditing", OnShow::failure,
                    {Taken::replacingRecording, Taken::screenshotWithTemplate}, NextStep::retryThenBackToEditing,
                    QStringLiteral("1 screenshot and 1 recording kept for the next task"),
                    QString::fromStdString(refusedName)},
        CaptureCase{"FailureAddedRecordingThenBackToEditing", OnShow::failure, {Taken::addedRecording},
                    NextStep::backToEditing, QStringLiteral("Recording kept for the next task"),
                    QString::fromStdString(refusedName)},
        // Pasted files and images wait like the captures, on every view and every way on.
        CaptureCase{"RunningPastedFileThenCreateNewTask", OnShow::running, {Taken::pastedFile},
                    NextStep::createNewTask, QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"RunningPastedImageThenATypedKey", OnShow::running, {Taken::pastedImage}, NextStep::typedKey,
                    QStringLiteral("File kept for the next task"), typed},
        CaptureCase{"RunningScreenshotAndPastedFileThenDone", OnShow::running,
                    {Taken::screenshot, Taken::pastedFile}, NextStep::jobEndsThenDone,
                    QStringLiteral("1 screenshot and 1 file kept for the next task"), QString()},
        CaptureCase{"RunningPastedFileThenTheTrayIcon", OnShow::running, {Taken::pastedFile},
                    NextStep::jobEndsThenTrayIcon, QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"RunningTwoPastedFilesThenATypedKeyOnTheResult", OnShow::running,
                    {Taken::pastedFile, Taken::pastedFile}, NextStep::jobEndsThenTypedKey,
                    QStringLiteral("2 files kept for the next task"), typed},
        CaptureCase{"CreatedPastedFileThenDone", OnShow::created, {Taken::pastedFile}, NextStep::done,
                    QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"CreatedPastedImageThenTheTrayIcon", OnShow::created, {Taken::pastedImage}, NextStep::trayIcon,
                    QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"CreatedPastedFileThenATypedKey", OnShow::created, {Taken::pastedFile}, NextStep::typedKey,
                    QStringLiteral("File kept for the next task"), typed},
        CaptureCase{"CreatedPastedFileThenOpenInKestrik", OnShow::created, {Taken::pastedFile},
                    NextStep::openInKestrik, QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"CreatedWithRetryPastedFileThenRetryAndDone", OnShow::createdWithRetry, {Taken::pastedFile},
                    NextStep::retryThenDone, QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"CreatedWithRetryPastedImageThenATypedKey", OnShow::createdWithRetry, {Taken::pastedImage},
                    NextStep::typedKey, QStringLiteral("File kept for the next task"), typed},
        CaptureCase{"BulkWithRetryPastedFileThenDone", OnShow::bulkWithRetry, {Taken::pastedFile}, NextStep::done,
                    QStringLiteral("File kept for the next task"), QString()},
        CaptureCase{"FailurePastedFileThenBackToEditing", OnShow::failure, {Taken::pastedFile},
                    NextStep::backToEditing, QStringLiteral("File kept for the next task"),
                    QString::fromStdString(refusedName)},
        CaptureCase{"FailurePastedImageRecordingAndScreenshotThenRetryAndBackToEditing", OnShow::failure,
                    {Taken::pastedImage, Taken::replacingRecording, Taken::screenshot},
                    NextStep::retryThenBackToEditing,
                    QStringLiteral("1 screenshot, 1 recording and 1 file kept for the next task"),
                    QString::fromStdString(refusedName)},
        CaptureCase{"FailurePastedFileThenATypedKey", OnShow::failure, {Taken::pastedFile}, NextStep::typedKey,
                    QStringLiteral("File kept for the next task"), typed}),
    [](const ::testing::TestParamInfo<CaptureCase> &info) { return std::string(info.param.name); });

namespace {

// User 1 also belongs to workspace w3, whose spaces come only once the gate opens; its list
// L9 is where the screenshot template is pinned.
struct ScreenshotTemplateLookedUp : ShellFixture
{
    // Holds the lookup of the template's list for as long as a test needs to look at the popover
    // meanwhile.
    Gate spaces;
    TaskTemplate report;

    void SetUp() override
    {
        // The replies are in place before the shared SetUp(), which signs in and launches the
        // shell and so may already ask for them.
        h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w3","name":"Field"}]})"));
        h.fake.onHandler("GET", "team/w3/space", spaces.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"spaces":[{"id":"s3","name":"Support"}]})");
        }));
        h.fake.on("GET", "space/s3/list", FakeReply::json(R"({"lists":[{"id":"L9","name":"Reports"}]})"));
        h.fake.on("GET", "space/s3/folder", FakeReply::json(R"({"folders":[]})"));
        ShellFixture::SetUp();
        // Set after the launch. The list L9 lies in w3 while L1 in w1 is selected, so choosing the
        // template's list cannot be done from the workspace at hand.
        report.name = QStringLiteral("Field report");
        report.listID = QStringLiteral("L9");
        report.taskName = QStringLiteral("Report: ");
        report.tags = {QStringLiteral("field")};
        h.state->settings().mutate([&](AppSettings &s) {
            s.templates = {report};
            s.screenshotTemplateID = report.id;
        });
    }

    void TearDown() override
    {
        // Opened before the shared teardown, so that a test that stopped early does not leave the
        // lookup waiting while the shell is destroyed.
        spaces.open();
        ShellFixture::TearDown();
    }
};

} // namespace

// The screenshot shortcut with a template whose list has to be looked up first: the popover
// comes back at once with the composer holding the screenshot and the template's text, and
// every other way in shows the same composer meanwhile. The list follows when it is found.
TEST_F(ScreenshotTemplateLookedUp, ThePopoverShowsTheScreenshotWhileTheListIsLookedUp)
{
    ASSERT_FALSE(delegate->isPopoverShown());
    press(HotKeyID::screenshot);
    // With the lookup known to be held at the gate, a popover that opens now opened without its
    // answer.
    ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; })) << "the list was not looked up";
    ASSERT_TRUE(spinUntil([&] { return delegate->isPopoverShown(); }))
        << "no popover while the template's list is looked up";
    const auto expectTheComposerWithTheScreenshot = [&] {
        ASSERT_TRUE(delegate->isPopoverShown());
        EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);
        EXPECT_EQ(signedIn()->shownComposeContent(), ComposeContent::composer);
        EXPECT_EQ(h.state->draft().name(), report.taskName);
        EXPECT_EQ(h.state->draft().attachments().size(), 1U);
        // The list must not have moved yet: L9 showing here would mean the lookup was not what the
        // selection waited for.
        EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    };
    ASSERT_NO_FATAL_FAILURE(expectTheComposerWithTheScreenshot());

    // Only roads that ask for nothing but the composer: they must find the draft in progress and
    // not clear it as they would a finished submission. The recording roads would add a sheet and
    // the screenshot shortcut a second picture.
    for (const Road road : {Road::trayIcon, Road::menuNewTask, Road::composeShortcut}) {
        SCOPED_TRACE(nameOf(road));
        delegate->closePopover();
        QApplication::processEvents();
        take(road);
        QApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(expectTheComposerWithTheScreenshot());
    }

    // Nothing moved the draft on: its template's list is selected once found.
    spaces.open();
    // The answer arrives after the popover was closed and reopened three times, and must still
    // apply to the same draft.
    ASSERT_TRUE(spinUntil([&] { return h.selectedListID() == QStringLiteral("L9"); }));
    EXPECT_EQ(h.state->draft().tags(), report.tags);
    // Still one: applying the list late must neither lose the screenshot nor attach it again.
    EXPECT_EQ(h.state->draft().attachments().size(), 1U);
}
