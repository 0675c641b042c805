// The recording's views under the offscreen platform: the setup sheet writing every choice
// at once, the recording bar's lines and badge, the review window over a player that plays
// nothing, the chooser's regions and the countdown.

#include "features/capture/attachments/screenrecording/FacecamBackgroundStore.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "views/recording/CountdownOverlay.h"
#include "views/recording/MoviePlayer.h"
#include "views/recording/RecordingContentChooser.h"
#include "views/recording/RecordingPreviewPanel.h"
#include "views/recording/ScreenRecordingControlsView.h"
#include "views/recording/ScreenRecordingSetupSheet.h"

#include "features/capture/attachments/screenrecording/RecordingFakes.h"
#include "testsupport/DesktopFont.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace kestrik::views;
using namespace std::chrono_literals;

namespace {

// --- Setup sheet -----------------------------------------------------------------------------

// The settings behind the sheet: what it reads, and every write it makes.
struct StoredOptions
{
    // The sheet reads from and writes to this one value. It starts at the type's defaults, so a
    // test sets just the fields it cares about before it builds a sheet.
    RecordingConfiguration configuration;
    // Counts saves, not changed fields, so zero shows that building a sheet stored nothing.
    int writes = 0;
    int starts = 0;
    int cancels = 0;

    // Each call builds a new sheet over the same stored options, so a test can change the
    // configuration between two calls and see what a newly opened sheet makes of it. The callbacks
    // capture this object by pointer, so it must outlive the sheet. The tests keep to that by
    // declaring the options first.
    std::unique_ptr<ScreenRecordingSetupSheet> sheet()
    {
        auto made = std::make_unique<ScreenRecordingSetupSheet>(
            [this] { return configuration; },
            [this](const RecordingConfiguration &c) {
                // The sheet hands over a whole configuration, not one field. Each write replaces
                // everything stored, so a field the sheet failed to carry along would show up as
                // changed in a later check.
                configuration = c;
                ++writes;
            },
            [this] { ++starts; }, [this] { ++cancels; });
        return made;
    }
};

// Reading is tolerant and writing is exact: a stored roundness is matched to one of three button
// ids, but a click stores that button's own value, which is 0.0, 0.35 or 1.0 for ids 0, 1 and 2.
TEST(ScreenRecordingSetupSheetTest, TheShapeReadsStoredRoundnessAndWritesItsPreset)
{
    const struct
    {
        // The ends have a little slack: 0.995 reads as the full preset 2 and 0.005 as the square
        // preset 0. A value well between them, such as 0.5, reads as preset 1 although that preset
        // would store 0.35.
        double stored;
        int preset;
    } cases[] = {{0.5, 1}, {0.35, 1}, {0.995, 2}, {1.0, 2}, {0.005, 0}, {0.0, 0}};
    for (const auto &c : cases) {
        StoredOptions options;
        options.configuration.includeFacecam = true;
        options.configuration.facecamStyle.cornerRadius = c.stored;
        // The roundness is stored before the sheet exists, so the checked button can come only
        // from reading it and not from a click.
        const auto sheet = options.sheet();
        EXPECT_EQ(sheet->shapeField()->checkedId(), c.preset) << c.stored;
    }

    StoredOptions options;
    options.configuration.includeFacecam = true;
    options.configuration.facecamStyle.cornerRadius = 0.5;
    const auto sheet = options.sheet();
    // The stored 0.5 already shows this button as checked, so the click changes no selection. It
    // must still write 0.35, which a handler that waits for the checked button to change would
    // miss.
    sheet->shapeField()->button(1)->click();  // "Rounded" again
    EXPECT_DOUBLE_EQ(options.configuration.facecamStyle.cornerRadius, 0.35);
    sheet->shapeField()->button(0)->click();
    EXPECT_DOUBLE_EQ(options.configuration.facecamStyle.cornerRadius, 0.0);
    sheet->shapeField()->button(2)->click();
    EXPECT_DOUBLE_EQ(options.configuration.facecamStyle.cornerRadius, 1.0);
}

TEST(ScreenRecordingSetupSheetTest, TheMaximumDurationShowsOnlyAChoiceItMatches)
{
    StoredOptions options;
    // 2700 seconds are 45 times 60, which is exactly one of the listed choices.
    options.configuration.maxDurationSeconds = 2700;
    auto sheet = options.sheet();
    EXPECT_EQ(sheet->maxDurationField()->currentText(), QStringLiteral("45 minutes"));

    options.configuration.maxDurationSeconds = 150;  // 2 minutes: none of the choices
    // The field is filled when a sheet is built, so the changed duration needs a new one.
    // Assigning it destroys the first sheet.
    sheet = options.sheet();
    // Index -1 is an empty selection in a combo box. Showing the nearest choice instead would
    // claim a limit that is not the stored one.
    EXPECT_EQ(sheet->maxDurationField()->currentIndex(), -1);
    // Filling the fields must not count as a change, or just opening the sheet would overwrite a
    // duration it cannot show.
    EXPECT_EQ(options.writes, 0);
    // Setting the index from code does not emit activated(), which Qt keeps for a pick by the
    // user, so the next line emits it by hand. Index 1 stores 600 seconds, or ten minutes.
    sheet->maxDurationField()->setCurrentIndex(1);
    Q_EMIT sheet->maxDurationField()->activated(1);
    EXPECT_DOUBLE_EQ(options.configuration.maxDurationSeconds, 600);
}

// There is no confirming step to wait for: each check reads the stored configuration straight
// after the click or index change that should have written it.
TEST(ScreenRecordingSetupSheetTest, EveryOptionIsWrittenTheMomentItChanges)
{
    StoredOptions options;
    // Set to hidden on purpose, so that the later check proves that including the facecam turns
    // visibility on and does not merely find it on already.
    options.configuration.facecamStyle.isVisible = false;
    const auto sheet = options.sheet();
    // Children of a window that was never shown report isVisible() as false. Without this call the
    // check for the hidden section would pass for the wrong reason and the later one for the open
    // section would fail.
    sheet->show();
    EXPECT_FALSE(sheet->facecamSection()->isVisible());
    // The form asks for at least 220 pixels without the facecam section and at least 380 with it,
    // as checked again once the section opens.
    EXPECT_GE(sheet->form()->minimumHeight(), 220);

    sheet->qualityField()->setCurrentIndex(1);
    sheet->microphoneField()->click();
    sheet->cursorField()->click();
    EXPECT_EQ(options.configuration.quality, RecordingQuality::hd1080);
    EXPECT_FALSE(options.configuration.captureMicrophone);
    EXPECT_FALSE(options.configuration.showCursor);

    // Including the facecam shows it as well, and opens its section.
    sheet->facecamField()->click();
    // One click writes two fields: the configuration's own switch and the style's visibility,
    // which was stored as false above.
    EXPECT_TRUE(options.configuration.includeFacecam);
    EXPECT_TRUE(options.configuration.facecamStyle.isVisible);
    EXPECT_TRUE(sheet->facecamSection()->isVisible());
    EXPECT_GE(sheet->form()->minimumHeight(), 380);
    sheet->positionField()->setCurrentIndex(0);
    EXPECT_EQ(options.configuration.facecamStyle.corner, FacecamCorner::topLeft);

    // Leaving it out keeps the style as it was.
    const FacecamStyle style = options.configuration.facecamStyle;
    // The style was copied after the corner and the visibility had changed, so the comparison
    // below covers both. Turning the facecam off may clear includeFacecam but must leave the style
    // ready for the next time.
    sheet->facecamField()->click();
    EXPECT_FALSE(options.configuration.includeFacecam);
    EXPECT_EQ(options.configuration.facecamStyle, style);
    EXPECT_FALSE(sheet->facecamSection()->isVisible());

    // Return acts as "Choose Screen…"; the sheet stays for its host to close.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(options.starts, 1);
    sheet->cancelButton()->click();
    EXPECT_EQ(options.cancels, 1);
}

TEST(ScreenRecordingSetupSheetTest, ABackgroundPictureIsCopiedAndForgottenWithAnotherBackground)
{
    // Declared first, so it is destroyed after the options and the sheet that work with files.
    ScopedUserFolders folders;
    const QString picture = QDir(folders.root()).filePath(QStringLiteral("beach.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // An assertion, because the copy made later needs a real picture on disk. A failed save would
    // otherwise look like a fault of the sheet.
    ASSERT_TRUE(image.save(picture));

    StoredOptions options;
    options.configuration.includeFacecam = true;
    auto sheet = options.sheet();
    sheet->show();
    // Empty means that the user cancelled. The chooser captures this variable by reference, so
    // assigning a path later changes its next answer without installing it again.
    std::optional<QString> answer;
    sheet->setImageFileChooser([&](QWidget *) { return answer; });

    sheet->backgroundField()->setCurrentIndex(2);  // "Custom image"
    // Choosing the custom background opens the row for picking a picture before there is one, so
    // the label has to say that none is selected.
    EXPECT_TRUE(sheet->imageRow()->isVisible());
    EXPECT_EQ(sheet->imageNameLabel()->text(), QStringLiteral("No image selected"));
    sheet->pickBackgroundImage();  // cancelled
    EXPECT_FALSE(options.configuration.facecamStyle.customImagePath);

    answer = picture;
    // The cancelled attempt called pickBackgroundImage() directly. This one goes through the
    // button, so both ways to the chooser are covered.
    sheet->chooseImageButton()->click();
    ASSERT_TRUE(options.configuration.facecamStyle.customImagePath);
    const QString copy = *options.configuration.facecamStyle.customImagePath;
    // The stored path is that of the copy in the store's folder, not of the picture the user
    // picked, so the setting does not point at a file outside that folder.
    EXPECT_TRUE(copy.startsWith(FacecamBackgroundStore::folderPath()));
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(options.configuration.facecamStyle.backgroundKind, FacecamBackgroundKind::customImage);
    // The sheet that made the copy still shows the name of the picked file, while the
    // configuration holds only the copy's path. That is why a sheet opened later can show just the
    // copy's file name.
    EXPECT_EQ(sheet->imageNameLabel()->text(), QStringLiteral("beach.png"));

    // A sheet opened anew names the stored copy.
    sheet = options.sheet();
    sheet->show();
    EXPECT_EQ(sheet->imageNameLabel()->text(), QFileInfo(copy).fileName());

    sheet->backgroundField()->setCurrentIndex(1);  // "Blur"
    EXPECT_EQ(options.configuration.facecamStyle.backgroundKind, FacecamBackgroundKind::blur);
    // Moving to another background clears the path as well as the kind, and the sheet drops the
    // name it remembered.
    EXPECT_FALSE(options.configuration.facecamStyle.customImagePath);
    EXPECT_FALSE(sheet->backgroundImageName());
    sheet->backgroundField()->setCurrentIndex(2);
    // Coming back to the custom image therefore starts over. The earlier picture is not brought
    // back.
    EXPECT_EQ(sheet->imageNameLabel()->text(), QStringLiteral("No image selected"));
}

// --- Recording bar ---------------------------------------------------------------------------

class IdleWindows : public RecordingWindows
{
public:
    // None of these overrides keeps or calls the answers and completions it receives, so nothing
    // that waits for the user moves on. A subclass replaces just the calls a test wants to answer.
    void presentChooser(ChooserAnswers) override {}
    void releaseChooser() override {}
    void showCountdown(int, std::function<void()>) override {}
    void showControls(ScreenRecordingCoordinator &) override {}
    void dismissControls() override {}
    void showFacecamPreview(const std::shared_ptr<platform::CameraCaptureSession> &, const FacecamStyle &) override {}
    void hideFacecamPreview() override {}
    void dismissFacecamPreview() override {}
    void showReview(const PendingRecordingPreview &, ReviewActions) override {}
    void dismissReview() override {}
    void raiseReview() override {}
};

// These checks call the view's static functions with plain values, so they need neither a bar nor
// a coordinator.
TEST(ScreenRecordingControlsViewTest, TheMicrophoneBadgeWarningLineAndSizeLine)
{
    using Tone = ScreenRecordingControlsView::BadgeTone;
    const QString warning = ScreenRecordingCoordinator::noMicrophoneSignalText();
    const struct
    {
        // The rows go from strongest to weakest. A warning wins even with both flags set. Next,
        // both flags set give "Mic connected". With the first flag clear the label stays "Mic on",
        // and only the longer text tells a detected signal from none.
        std::optional<QString> warning;
        bool receiving;
        bool delivered;
        ScreenRecordingControlsView::MicBadge badge;
    } cases[] = {
        {warning, true, true, {QStringLiteral("No mic"), Tone::warning, warning, true}},
        {std::nullopt, true, true,
         {QStringLiteral("Mic connected"), Tone::connected,
          QStringLiteral("Microphone audio is being saved to the recording."), false}},
        {std::nullopt, false, true,
         {QStringLiteral("Mic on"), Tone::waiting,
          QStringLiteral("Microphone signal detected. Waiting for audio to be written."), false}},
        {std::nullopt, false, false,
         {QStringLiteral("Mic on"), Tone::waiting, QStringLiteral("Waiting for microphone signal from system."), false}},
    };
    for (const auto &c : cases) {
        // Compares the whole badge at once: label, tone, longer text and flag.
        EXPECT_EQ(ScreenRecordingControlsView::micBadge(c.warning, c.receiving, c.delivered), c.badge)
            << c.badge.label.toStdString();
    }

    const QString size = QStringLiteral("Recording is approaching Kestrik's 1 GB limit (600 MB estimated).");
    // There is one warning line for two possible warnings, and the size warning takes it. The
    // microphone's warning still reaches the user through the badge, which is worked out
    // separately.
    EXPECT_EQ(ScreenRecordingControlsView::warningLine(size, warning), size);
    EXPECT_EQ(ScreenRecordingControlsView::warningLine(std::nullopt, warning), warning);
    EXPECT_FALSE(ScreenRecordingControlsView::warningLine(std::nullopt, std::nullopt));

    // Zero bytes gives no text at all, so a recording without an estimate shows no size.
    EXPECT_FALSE(ScreenRecordingControlsView::sizeLine(0));
    // Units are decimal: 12,400,000 divided by 1,000,000 is 12.4 MB, and 1,070,000,000 divided by
    // 1,000,000,000 is 1.07 GB.
    EXPECT_EQ(ScreenRecordingControlsView::sizeLine(12'400'000), QStringLiteral("~12.4 MB"));
    EXPECT_EQ(ScreenRecordingControlsView::sizeLine(1'070'000'000), QStringLiteral("~1.07 GB"));
    // A single byte is raised to 1 KB, so a recording that holds something does not read as zero.
    EXPECT_EQ(ScreenRecordingControlsView::sizeLine(1), QStringLiteral("~1 KB"));
    EXPECT_EQ(ScreenRecordingControlsView::sizeLine(375'000), QStringLiteral("~375 KB"));
}

TEST(ScreenRecordingControlsViewTest, ABarWithoutARecordingShowsTheStartAndItsControlsDoNothing)
{
    // The coordinator gets a plain pointer to these windows, so they are declared before it and
    // destroyed after it.
    IdleWindows windows;
    ScreenRecordingCoordinator coordinator({&windows, {}, {}});
    ScreenRecordingControlsView bar(coordinator);
    bar.show();
    EXPECT_EQ(bar.timeLabel()->text(), QStringLiteral("0:00"));
    EXPECT_FALSE(bar.sizeLabel()->isVisible());
    EXPECT_TRUE(bar.micBadgeLabel()->isVisible());  // the microphone is on by default
    EXPECT_EQ(bar.micBadgeLabel()->text(), QStringLiteral("Mic on"));
    EXPECT_FALSE(bar.warningLabel()->isVisible());
    // Started without facecam: the button is disabled and follows the style's visibility.
    EXPECT_FALSE(bar.facecamButton()->isEnabled());
    EXPECT_EQ(bar.facecamButton()->toolTip(), QStringLiteral("Hide facecam"));
    EXPECT_EQ(bar.pauseButton()->toolTip(), QStringLiteral("Pause"));

    // No recording has begun, so there is nothing to stop or pause. Neither click may leave the
    // coordinator marked as finishing or paused.
    bar.stopButton()->click();
    bar.pauseButton()->click();
    EXPECT_FALSE(coordinator.isFinishingRecording());
    EXPECT_FALSE(coordinator.isPaused());
}

// Answers the chooser with a region and ends the countdown at once.
class ChoosingWindows final : public IdleWindows
{
public:
    // Keeps the answers and does not reply from inside the call. RecordingUnderWay::start() waits
    // for them to appear and then chooses the region.
    void presentChooser(ChooserAnswers answers) override { chooser = std::move(answers); }
    // Ignores the number of seconds and keeps the completion, so the caller decides when the
    // countdown is over and no real time passes.
    void showCountdown(int, std::function<void()> completion) override { countdownDone = std::move(completion); }

    // Empty until the coordinator presents the chooser, which is the sign start() waits for.
    std::optional<ChooserAnswers> chooser;
    std::function<void()> countdownDone;
};

// A recording with the microphone on, through the real coordinator and engine over fake
// capture; the microphone checks and the engine's ticker wait on a clock that moves only
// when the test moves it.
class RecordingUnderWay
{
public:
    RecordingUnderWay()
    {
        ScreenRecordingCoordinator::Dependencies dependencies;
        dependencies.windows = &windows;
        dependencies.sleeper = clock;
        // Called when the coordinator needs an engine. It passes the configuration through and
        // swaps in the fake capture and the manual clock.
        dependencies.makeEngine = [this](const RecordingConfiguration &configuration) {
            ScreenRecordingEngine::Dependencies engine;
            // Captures a copy of the shared pointer, not this object, so the engine can ask for
            // its backend without depending on the fixture's lifetime.
            engine.backend = [backend = backend] { return backend; };
            // The engine's time and its waits come from the same manual clock, so one advance()
            // moves both and they cannot drift apart.
            engine.now = clock->clock();
            engine.sleeper = clock;
            return std::make_shared<ScreenRecordingEngine>(configuration, engine);
        };
        coordinator = std::make_unique<ScreenRecordingCoordinator>(dependencies);
    }
    ~RecordingUnderWay()
    {
        // A test may end in mid-recording. The cancel runs here, in the destructor's body, while
        // the windows, backend and clock are still alive. The engine pointer is checked first
        // because start() may have failed before there was one.
        if (coordinator->engine() && coordinator->engine()->isRecording()) {
            runTask(coordinator->engine()->cancel());
        }
    }

    // Begins, picks a region, sits through the countdown and waits until the engine records.
    [[nodiscard]] bool start()
    {
        // Returns false, without going further, if the chooser does not appear in time. A true
        // result means the engine is recording, which engineReports() relies on.
        coordinator->begin(RecordingConfiguration{}, ScreenRecordingStartMode::appendToDraft(), [](const auto &) {},
                           [](const auto &) {});
        if (!spinUntil([this] { return windows.chooser.has_value(); })) {
            return false;
        }
        windows.chooser->chosen(CaptureContent::region({10, 10, 64, 36}, 1.0));
        // Emptying the member before the call means the completion runs once, even if it leads to
        // another countdown being stored. With no countdown pending, this step is skipped.
        if (windows.countdownDone) {
            std::exchange(windows.countdownDone, {})();
        }
        // Recording begins some time after the countdown ends, so the result comes from polling
        // the coordinator and not from the call above.
        return spinUntil([this] { return coordinator->isRecording(); });
    }

    // What the engine tells the coordinator.
    [[nodiscard]] const ScreenRecordingEngine::Callbacks &engineReports() const
    {
        // Follows the engine pointer unchecked, so call it only after start() has returned true.
        // Calling these callbacks lets a test play the engine's part and report times, sizes and
        // microphone events of its own choosing.
        return coordinator->engine()->callbacks();
    }

    ChoosingWindows windows;  // outlives the coordinator
    std::shared_ptr<FakeRecordingBackend> backend = std::make_shared<FakeRecordingBackend>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared last and therefore destroyed first, while the clock and backend it was given still
    // exist.
    std::unique_ptr<ScreenRecordingCoordinator> coordinator;
};

// Whether `inner` lies wholly within `outer`.
bool wholly(const QRegion &outer, const QRect &inner)
{
    // Subtracts the outer shape and asks whether anything is left. QRegion's own contains() for a
    // rectangle would not do, as it is already true when the two merely overlap.
    return (QRegion(inner) - outer).isEmpty();
}

// Each text of the bar whole within its label, each label and control within the bar, and
// the bar and its warning within the window's shape.
void expectNothingCutOff(ScreenRecordingControlsView &bar)
{
    // A changed text only requests a new layout. Handling the pending events first makes the
    // geometry below that of the new text and not of the one before.
    QApplication::processEvents();
    // The labels and buttons are placed in this strip, so their geometry is compared with its
    // rectangle. The warning is mapped to the bar's coordinates instead.
    QWidget *strip = bar.timeLabel()->parentWidget();
    // An empty mask means that the window has no special shape, so its whole rectangle counts.
    const QRegion shape = bar.mask().isEmpty() ? QRegion(bar.rect()) : bar.mask();
    const auto inWindow = [&](const QWidget *widget) { return QRect(widget->mapTo(&bar, QPoint()), widget->size()); };
    EXPECT_TRUE(bar.rect().contains(strip->geometry()));
    EXPECT_TRUE(wholly(shape, strip->geometry()));
    for (const QLabel *label : {bar.timeLabel(), bar.sizeLabel(), bar.micBadgeLabel()}) {
        // The size label is hidden while the estimate is zero, and a hidden label has no layout
        // worth measuring.
        if (!label->isVisibleTo(&bar)) {
            continue;
        }
        const std::string text = label->text().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << text;
        EXPECT_GE(label->height(), label->sizeHint().height()) << text;
        // Checked besides the size hint because it measures the text itself against the room left
        // inside the label's margins.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << text;
        EXPECT_TRUE(strip->rect().contains(label->geometry())) << text;
    }
    for (const QWidget *control :
         std::initializer_list<const QWidget *>{bar.facecamButton(), bar.pauseButton(), bar.stopButton()}) {
        EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
        EXPECT_GE(control->height(), control->sizeHint().height()) << control->objectName().toStdString();
        EXPECT_TRUE(strip->rect().contains(control->geometry())) << control->objectName().toStdString();
    }
    const QLabel *warning = bar.warningLabel();
    if (warning->isVisibleTo(&bar)) {
        // A wrapped text needs more height the narrower it is, so the height required has to be
        // asked for at the label's actual width.
        EXPECT_GE(warning->height(), warning->heightForWidth(warning->width())) << warning->text().toStdString();
        EXPECT_TRUE(bar.rect().contains(inWindow(warning))) << warning->text().toStdString();
        EXPECT_TRUE(wholly(shape, inWindow(warning))) << warning->text().toStdString();
    }
}

// Every text the bar can show, each microphone state with the time up to hours, paused, and
// each warning below it, at the desktop's own font and at larger ones: nothing is cut off.
TEST(ScreenRecordingControlsViewTest, EveryTextIsShownWholeAtTheDesktopFontAndLargerOnes)
{
    ScopedUserFolders folders;
    using Steps = std::function<void(RecordingUnderWay &)>;
    const struct
    {
        const char *name;
        // Brings a running recording into the state by reports or by moving the clock. It is
        // called after the bar is shown, so the bar has to follow the change.
        Steps enter;
        const char *badge;
    } microphoneStates[] = {
        {"waiting for the system's signal", [](RecordingUnderWay &) {}, "Mic on"},
        {"signal, not yet written", [](RecordingUnderWay &r) { r.engineReports().onMicSamplesReceived(); }, "Mic on"},
        {"connected", [](RecordingUnderWay &r) { r.engineReports().onMicConnected(); }, "Mic connected"},
        {"no signal", [](RecordingUnderWay &r) { r.clock->advance(ScreenRecordingCoordinator::microphoneCheckInterval); },
         "No mic"},
        {"signal never written",
         [](RecordingUnderWay &r) {
             // The first check finds no signal at all. Samples then arrive, but no report says
             // they were written, so the second check still leaves the badge at "No mic".
             r.clock->advance(ScreenRecordingCoordinator::microphoneCheckInterval);
             r.engineReports().onMicSamplesReceived();
             r.clock->advance(ScreenRecordingCoordinator::microphoneCheckInterval);
         },
         "No mic"},
    };
    // Recorded seconds and estimated bytes as the engine reports them, up to hours.
    const std::pair<double, std::int64_t> progress[] = {
        {0, 0}, {59.6, 12'400'000}, {3599.4, 999'900'000}, {3600, 1'070'000'000}, {35'999, 2'070'000'000},
    };
    // The warnings the bar can hang below it: the size estimate's, the microphone's, and the
    // reasons a recording stops by itself.
    const QString warnings[] = {
        QStringLiteral("Recording is approaching Kestrik's 1 GB limit (999.9 MB estimated)."),
        ScreenRecordingCoordinator::microphoneNotWrittenText(),
        ScreenRecordingCoordinator::sizeLimitReachedText(),
        ScreenRecordingError::writerFailed(QStringLiteral("No space left on device")).errorDescription().value_or(QString()),
        QStringLiteral("The recording stopped because the screen could no longer be captured."),
        QStringLiteral("Facecam unavailable: No camera found."),
    };
    // Zero stands for the desktop's own font size, as the trace message below also treats it.
    for (const qreal points : {0.0, 14.0, 16.0}) {
        // Set before the recording and its bar are made, so the bar is built with this font. It
        // lasts for one pass of the loop.
        const DesktopFont font(points);
        for (const auto &microphone : microphoneStates) {
            SCOPED_TRACE(testing::Message() << (points > 0 ? points : QApplication::font().pointSizeF()) << " pt, "
                                            << "microphone " << microphone.name);
            // A fresh recording for each state, since a microphone reported as connected could not
            // be taken back to waiting. It comes before the bar, which refers to its coordinator.
            RecordingUnderWay recording;
            ASSERT_TRUE(recording.start());
            ScreenRecordingControlsView bar(*recording.coordinator);
            bar.show();
            microphone.enter(recording);
            EXPECT_EQ(bar.micBadgeLabel()->text(), QString::fromLatin1(microphone.badge));
            // The fixed width is required only for the desktop's own font with the short badge. A
            // larger font or the longer "Mic connected" may make the bar wider.
            if (points == 0 && bar.micBadgeLabel()->text() == QStringLiteral("Mic on")) {
                EXPECT_EQ(bar.width(), ScreenRecordingControlsView::barWidth) << "a bar whose texts fit keeps its width";
            }
            // The times sit at the edges where the text gets longer: 59.6 seconds is close to a
            // minute, 3599.4 is just short of an hour, 3600 is the first with an hours part, and
            // 35,999 is 9:59:59.
            for (const auto &[seconds, bytes] : progress) {
                recording.engineReports().onElapsedUpdate(seconds, bytes);
                SCOPED_TRACE(bar.timeLabel()->text().toStdString() + " " + bar.sizeLabel()->text().toStdString());
                expectNothingCutOff(bar);
            }
            // Pausing comes after the last progress report, so the paused bar is measured with the
            // longest time still showing.
            recording.coordinator->pauseOrResume();
            ASSERT_TRUE(spinUntil([&] { return recording.coordinator->isPaused(); }));
            expectNothingCutOff(bar);
            for (const QString &text : warnings) {
                // The size report carries each of these texts because it takes the warning line
                // ahead of the microphone's warning. The given text is thus shown in the "No mic"
                // states too.
                recording.engineReports().onSizeWarning(text);
                SCOPED_TRACE(text.toStdString());
                expectNothingCutOff(bar);
            }
        }
    }
}

// --- Review window ----------------------------------------------------------------------------

// A player that plays nothing and remembers what it was asked.
class FakeMoviePlayer final : public MoviePlayer
{
public:
    QUrl source;
    bool playing = false;
    int releases = 0;
    QWidget *picture = new QWidget;
    std::function<void()> onChange;

    QWidget *videoWidget() override { return picture; }
    void setSource(const QUrl &url) override { source = url; }
    void play() override
    {
        // The flag changes before the callback runs, so a listener that asks isPlaying() gets the
        // new state.
        playing = true;
        changed();
    }
    void pause() override
    {
        playing = false;
        changed();
    }
    // Clears the source and counts the call, but reports no change. The count lets a test tell one
    // release from none or from two.
    void release() override
    {
        playing = false;
        source.clear();
        ++releases;
    }
    bool isPlaying() const override { return playing; }
    qint64 position() const override { return 0; }
    // Two seconds, unlike the 65 in the test movies. The review's "1:05" can therefore come only
    // from the preview's own length.
    qint64 duration() const override { return 2000; }
    void setPosition(qint64) override {}
    void setOnChange(std::function<void()> callback) override { onChange = std::move(callback); }

private:
    void changed()
    {
        // The player may be told to play or pause before a callback is set.
        if (onChange) {
            onChange();
        }
    }
};

// Builds a panel over a factory of fake players and a list that takes the save requests. Each
// window shown gets its own player, added at the end of the list.
class RecordingPreviewPanelTest : public ::testing::Test
{
public:
    ScopedUserFolders folders;
    // Alive until their review window is deleted (after the next event loop turn).
    QList<FakeMoviePlayer *> players;
    QList<std::pair<QUrl, QString>> saves;
    RecordingPreviewPanel panel{[this] {
                                    auto player = std::make_unique<FakeMoviePlayer>();
                                    // Noted before ownership moves on in the next line, after
                                    // which this pointer would be null. The list does not keep the
                                    // players alive.
                                    players << player.get();
                                    return std::unique_ptr<MoviePlayer>(std::move(player));
                                },
                                [this](const QUrl &movie, const QString &name) { saves.append({movie, name}); }};
    int attaches = 0;
    int reRecords = 0;
    int discards = 0;

    // Writes the movie file afresh at the same path on each call. A later movie().url therefore
    // equals the URL shown before, but it also resets the file to the given size.
    PendingRecordingPreview movie(std::optional<QString> warning = std::nullopt,
                                  std::optional<QString> attachRefusal = std::nullopt, qint64 size = 12'400'000)
    {
        const QString path = QDir(folders.root()).filePath(QStringLiteral("kestrikbar-rec-1.mov"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the size of the file matters here, as the fake player never reads the contents. The
        // 65 below is the length in seconds, shown as 1:05.
        file.write(QByteArray(size, '\0'));
        file.close();
        return {QUrl::fromLocalFile(path), 65, ScreenRecordingStartMode::appendToDraft(), std::move(warning),
                std::move(attachRefusal)};
    }

    // Ties each way out to its own counter, so a test can see which one was reported and how
    // often.
    void show(const PendingRecordingPreview &preview)
    {
        panel.show(
            preview, [this] { ++attaches; }, [this] { ++reRecords; }, [this] { ++discards; });
    }
};

} // namespace

TEST_F(RecordingPreviewPanelTest, TheMoviePlaysWithItsFactsAndWarnings)
{
    show(movie());
    ASSERT_TRUE(panel.window());
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("Review Recording"));
    // With no warning and no refusal the window keeps this size. Longer texts may make it grow.
    EXPECT_EQ(panel.window()->size(), QSize(560, 420));
    RecordingPreviewView *view = panel.view();
    // The last player in the list belongs to the window shown most recently. It is already playing
    // without a click.
    EXPECT_TRUE(players.back()->playing);
    EXPECT_EQ(players.back()->source, movie().url);
    EXPECT_EQ(view->infoLabel()->text(), QStringLiteral("1:05  \u00b7  12.4 MB"));
    EXPECT_FALSE(view->warningLabel()->isVisible());

    const QString both = QStringLiteral("This file is 600 MB, which is large.\n\n")
                         + ScreenRecordingCoordinator::microphoneNotSavedText();
    show(movie(both));  // replaces the first window without a report
    EXPECT_EQ(discards, 0);
    // The first player is the one that was replaced. It can still be read here because its window
    // is deleted only when the event loop turns.
    EXPECT_EQ(players.front()->releases, 1);
    EXPECT_TRUE(panel.view()->warningLabel()->isVisible());
    EXPECT_EQ(panel.view()->warningLabel()->text(), both);

    // A movie that cannot be measured shows its length alone; a small one reads in kilobytes.
    EXPECT_EQ(RecordingPreviewView::infoText(3600, QUrl::fromLocalFile(QStringLiteral("/nowhere.mov"))),
              QStringLiteral("1:00:00"));
    show(movie(std::nullopt, std::nullopt, 15'000));
    EXPECT_EQ(panel.view()->infoLabel()->text(), QStringLiteral("1:05  \u00b7  15 KB"));
}

TEST_F(RecordingPreviewPanelTest, AMovieOverTheLimitCannotBeAttachedButIsSavedOrDiscarded)
{
    const QString refusal = QStringLiteral("This file is 1.2 GB, which exceeds Kestrik's 998.6 MB attachment limit. "
                                           "Try a shorter recording or lower quality.");
    show(movie(ScreenRecordingCoordinator::sizeLimitReachedText() + QStringLiteral("\n\n")
                   + ScreenRecordingCoordinator::microphoneNotSavedText(),
               refusal));
    RecordingPreviewView *view = panel.view();
    // The file on disk has just 12.4 MB, so the button is disabled because a refusal was passed
    // in, not because the view measured the file.
    EXPECT_FALSE(view->attachButton()->isEnabled());
    // The reason stands beside the button, whole, inside the window.
    QLabel *reason = view->attachRefusalLabel();
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), refusal);
    // The checks below take this as the reference: the reason must end to the left of the button
    // and overlap the button's row in height.
    const QRect button = view->attachButton()->geometry();
    EXPECT_LE(reason->geometry().right(), button.left());
    EXPECT_TRUE(reason->geometry().intersects(QRect(0, button.top(), view->width(), button.height())));
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
    EXPECT_TRUE(view->rect().contains(reason->geometry()));
    EXPECT_TRUE(view->warningLabel()->isVisible());
    // The window grows to the longer texts instead of laying them over the player.
    EXPECT_GE(view->infoLabel()->y(), view->playButton()->mapTo(view, QPoint(0, view->playButton()->height())).y());

    // Return normally presses the attach button. Both the key and the click are tried, since
    // disabling the button has to block both.
    QTest::keyClick(view, Qt::Key_Return);
    view->attachButton()->click();
    EXPECT_EQ(attaches, 0);
    view->saveButton()->click();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].first, movie().url);
    // Saving leaves the review open. This must hold before the view is used again in the next
    // line.
    ASSERT_TRUE(panel.window());
    view->discardButton()->click();
    EXPECT_EQ(discards, 1);
    EXPECT_FALSE(panel.window());
}

// Each way out closes its window, so a new movie is shown before the next one is tried. The
// counters run on through the whole test.
TEST_F(RecordingPreviewPanelTest, EachWayOutReportsOnceAndClosingIsDiscard)
{
    show(movie());
    QTest::keyClick(panel.view(), Qt::Key_Return);  // the default button
    EXPECT_EQ(attaches, 1);
    EXPECT_FALSE(panel.window());

    show(movie());
    panel.view()->reRecordButton()->click();
    EXPECT_EQ(reRecords, 1);
    EXPECT_FALSE(panel.window());

    show(movie());
    panel.view()->discardButton()->click();
    EXPECT_EQ(discards, 1);
    EXPECT_FALSE(panel.window());

    show(movie());
    // Closing the window directly raises the same counter as the button did, from 1 to 2.
    panel.window()->close();
    EXPECT_EQ(discards, 2);
    EXPECT_FALSE(panel.window());

    // The coordinator's own dismissal reports nothing.
    show(movie());
    panel.dismiss();
    // One attach, one re-record and two discards make 4. A report from dismiss() would make it 5.
    EXPECT_EQ(attaches + reRecords + discards, 4);
    EXPECT_EQ(players.back()->releases, 1);
}

TEST_F(RecordingPreviewPanelTest, SaveOffersACopyAndKeepsTheReviewOpen)
{
    show(movie());
    panel.view()->saveButton()->click();
    // A second save must work like the first, so a save may not close the review or use up the
    // movie.
    panel.view()->saveButton()->click();
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(saves[0].first, movie().url);
    EXPECT_TRUE(saves[0].second.startsWith(QStringLiteral("Screen Recording ")));
    // The movie started playing when it was shown, so saving must have paused it.
    EXPECT_FALSE(players.back()->playing);
    ASSERT_TRUE(panel.window());
    panel.view()->attachButton()->click();
    EXPECT_EQ(attaches, 1);

    // The time 15:02:09 becomes 15.02.09, with the single digits of month, day, minute and second
    // padded. The ending follows the movie's own, and a movie without one gets .mov.
    const QDateTime at(QDate(2026, 3, 4), QTime(15, 2, 9));
    EXPECT_EQ(RecordingPreviewView::suggestedSaveName(at, QUrl::fromLocalFile(QStringLiteral("/tmp/a.mov"))),
              QStringLiteral("Screen Recording 2026-03-04 at 15.02.09.mov"));
    EXPECT_EQ(RecordingPreviewView::suggestedSaveName(at, QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4"))),
              QStringLiteral("Screen Recording 2026-03-04 at 15.02.09.mp4"));
    EXPECT_EQ(RecordingPreviewView::suggestedSaveName(at, QUrl::fromLocalFile(QStringLiteral("/tmp/movie"))),
              QStringLiteral("Screen Recording 2026-03-04 at 15.02.09.mov"));
}

// --- Chooser and countdown -----------------------------------------------------------------------

TEST(RecordingContentChooserTest, ADragMakesARegionWithinTheDesktop)
{
    const QRect desktop(0, 0, 1920, 1080);
    // Both end points belong to the region: from 100 to 499 is 499 - 100 + 1 = 400 pixels. Past
    // the edge the region is cut to the desktop, so 1920 - 1800 leaves 120. A drag 11 pixels wide
    // is refused although it is 191 tall.
    const struct
    {
        QPoint from;
        QPoint to;
        std::optional<QRect> region;
    } cases[] = {
        {{100, 100}, {499, 299}, QRect(100, 100, 400, 200)},
        {{499, 299}, {100, 100}, QRect(100, 100, 400, 200)},  // dragged up and left
        {{1800, 1000}, {2200, 1300}, QRect(1800, 1000, 120, 80)},  // past the edge
        {{10, 10}, {20, 200}, std::nullopt},  // too narrow: a click
        {{10, 10}, {10, 10}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RecordingContentChooser::dragRegion(c.from, c.to, desktop), c.region);
    }
}

TEST(CountdownOverlayTest, TheCountEndsOnceAtZero)
{
    int completions = 0;
    auto *now = new CountdownOverlay(0, [&] { ++completions; });
    // A count of zero completes inside start(). The check on the next line needs no event loop
    // turn.
    now->start();
    EXPECT_EQ(completions, 1);

    int later = 0;
    // A QPointer becomes null when its object is deleted, so the test can see the overlay go
    // without touching freed memory.
    QPointer<CountdownOverlay> counting = new CountdownOverlay(1, [&] { ++later; });
    counting->start();
    EXPECT_EQ(counting->remaining(), 1);
    EXPECT_EQ(later, 0);
    // Completion and deletion are awaited separately, because the overlay may still exist for a
    // moment after it has reported.
    ASSERT_TRUE(spinUntil([&] { return later == 1; }, 10s));
    spinUntil([&] { return !counting; }, 2s);
    EXPECT_FALSE(counting);  // closed and gone
    // Checked again after more events have run, so a second report during closing would be caught.
    EXPECT_EQ(later, 1);
}
