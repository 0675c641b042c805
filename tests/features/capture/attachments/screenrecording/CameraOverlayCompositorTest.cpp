/*
 * Drives the compositor that turns camera pictures into the small facecam overlay of a screen
 * recording. start picks a camera, configures it and polls until it runs; from then on
 * makePipImage builds an overlay from the latest delivered picture, the current style and, for
 * background effects, a person mask cached between calls. stop turns the camera off and drops that
 * mask. Camera, clock and segmenter are fakes shared with the fixture, so the tests can count
 * starts, waits and segmentations and choose each answer.
 */
#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "FacecamFakes.h"
#include "platform/camera/FakeCameraSession.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;
using platform::CameraDevice;
using platform::FakeCameraSession;

namespace {

// The fixture holds the fakes through shared pointers, so their counters can still be read after a
// compositor has gone.
class CameraOverlayCompositorTest : public ::testing::Test
{
public:
    std::shared_ptr<FakeCameraSession> camera = std::make_shared<FakeCameraSession>();
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();

    // Takes the fakes as they are at the time of the call. A test that wants another camera,
    // sleeper or segmenter has to replace the member first.
    std::shared_ptr<CameraOverlayCompositor> make(FacecamStyle style = {})
    {
        CameraOverlayCompositor::Dependencies dependencies;
        dependencies.session = camera;
        dependencies.segmenter = segmenter;
        dependencies.sleeper = sleeper;
        return CameraOverlayCompositor::make(style, dependencies);
    }

    std::shared_ptr<CameraOverlayCompositor> running(FacecamStyle style = {})
    {
        auto compositor = make(style);
        runTask(compositor->start());
        return compositor;
    }

    // Square corners keep the edges of the overlay opaque, so that colours can be sampled close to
    // them.
    static FacecamStyle squareWith(FacecamBackgroundKind background)
    {
        FacecamStyle style;
        style.cornerRadius = 0;
        style.backgroundKind = background;
        return style;
    }

    // Turns the outcome of a start into a text that a table can compare. Success and an error
    // without a description get their own texts in brackets, and an exception of another type
    // passes through and fails the test.
    static QString failureOf(QCoro::Task<void> task)
    {
        try {
            runTask(std::move(task));
        } catch (const ScreenRecordingError &error) {
            return error.errorDescription().value_or(QStringLiteral("(nothing shown)"));
        }
        return QStringLiteral("(started)");
    }

    // fromRgba keeps the alpha value, whereas building a QColor straight from the pixel would make
    // it opaque and hide transparent spots from near.
    static QColor colourAt(const QImage &image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }
};

// Compares channel by channel, alpha included, and allows a small difference for the rounding that
// scaling and blending bring.
bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

TEST_F(CameraOverlayCompositorTest, StartFailuresSayWhatWentWrongAndLeaveTheCameraOff)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeCameraSession &)> arrange;
        QString failure;
        int sleeps;
    };
    const QString cannotOpen = QStringLiteral("Couldn't open the camera. Check that it is connected and not in use.");
    // The first three failures are known at once and cost no wait. A camera that never reports
    // running is polled 160 times at 50 ms, so start gives up after 8 seconds, which the fake
    // sleeper only counts.
    const std::vector<Case> cases{
        {"no camera at all",
         [](FakeCameraSession &c) {
             c.cameras.clear();
             c.defaultDevice.reset();
         },
         QStringLiteral("Recording failed: No camera found."), 0},
        {"the camera cannot be opened",
         [](FakeCameraSession &c) { c.configureFailure = QStringLiteral("Device or resource busy"); }, cannotOpen, 0},
        {"the camera fails while starting", [](FakeCameraSession &c) { c.startFailure = QStringLiteral("gone"); },
         cannotOpen, 0},
        {"the camera never runs", [](FakeCameraSession &c) { c.notRunningAnswers = -1; },
         QStringLiteral("Recording failed: Camera failed to start."), 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case start the counters at zero, and they have to be in place
        // before make hands them to the compositor.
        camera = std::make_shared<FakeCameraSession>();
        sleeper = std::make_shared<FakeSleeper>();
        c.arrange(*camera);
        auto compositor = make();
        EXPECT_EQ(failureOf(compositor->start()), c.failure);
        EXPECT_FALSE(compositor->isRunning());
        EXPECT_EQ(static_cast<int>(sleeper->waits.size()), c.sleeps);
        for (const auto wait : sleeper->waits) {
            EXPECT_EQ(wait, 50ms);
        }
        // A camera asked to start is told to stop again, so it cannot come up unseen later.
        EXPECT_EQ(camera->stopCount, camera->startCount);
        EXPECT_FALSE(camera->isRunning());
    }
}

TEST_F(CameraOverlayCompositorTest, StartWaitsForTheCameraAndReturnsAtOnceWhenRunning)
{
    // Three answers of "not running" cost three waits, and the fourth question finds the camera
    // ready.
    camera->notRunningAnswers = 3;
    auto compositor = make();
    runTask(compositor->start());
    EXPECT_TRUE(compositor->isRunning());
    EXPECT_EQ(sleeper->waits.size(), 3u);
    EXPECT_EQ(camera->configureCount, 1);

    // A start while running must change nothing: no second configuration, no second start of the
    // camera and no further wait.
    runTask(compositor->start());
    EXPECT_EQ(camera->configureCount, 1);
    EXPECT_EQ(camera->startCount, 1);
    EXPECT_EQ(sleeper->waits.size(), 3u);
}

TEST_F(CameraOverlayCompositorTest, TheFrontCameraIsPreferredThenTheDefaultThenTheFirst)
{
    using Position = CameraDevice::Position;
    const CameraDevice usb = FakeCameraSession::camera("usb");
    const CameraDevice front = FakeCameraSession::camera("front", Position::front);
    const CameraDevice builtIn = FakeCameraSession::camera("builtin");
    struct Case
    {
        const char *name;
        QList<CameraDevice> offered;
        std::optional<CameraDevice> defaultCamera;
        std::optional<CameraDevice> chosen;
    };
    // A front camera wins even over a different default. Without one, the default counts only if
    // it is among the cameras offered: in the third case the default has the front position but is
    // not on offer, so the first in the list is taken. Only an empty list lets the default through
    // unchecked.
    const std::vector<Case> cases{
        {"an external camera listed before a front one", {usb, front}, usb, front},
        {"no front camera: the default", {usb, builtIn}, builtIn, builtIn},
        {"a default that is not offered: the first", {usb, builtIn}, front, usb},
        {"none offered: the default", {}, builtIn, builtIn},
        {"none at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCameraSession session;
        session.cameras = c.offered;
        session.defaultDevice = c.defaultCamera;
        EXPECT_EQ(CameraOverlayCompositor::preferredCameraDevice(session), c.chosen);
    }
}

TEST_F(CameraOverlayCompositorTest, NoOverlayWithoutARunningVisibleCameraPicture)
{
    auto compositor = make();
    // This picture comes before the start and must not be kept: there is still no overlay right
    // after the start, until another picture arrives.
    camera->deliver(solidPicture({640, 480}, Qt::green));
    EXPECT_TRUE(compositor->makePipImage({1920, 1080}).isNull()) << "before the start";

    runTask(compositor->start());
    EXPECT_TRUE(compositor->makePipImage({1920, 1080}).isNull()) << "before the first picture";

    camera->deliver(solidPicture({640, 480}, Qt::green));
    FacecamStyle hidden;
    hidden.isVisible = false;
    compositor->setStyle(hidden);
    EXPECT_TRUE(compositor->makePipImage({1920, 1080}).isNull()) << "hidden";
    // A hidden overlay returns before the counter moves, so calls made while hidden do not shift
    // the rhythm in which person masks fall due.
    EXPECT_EQ(compositor->segmentationFrameCounter(), 0);

    // No new picture is delivered here. The one that came before hiding is still held and is
    // enough for an overlay.
    compositor->setStyle({});
    EXPECT_FALSE(compositor->makePipImage({1920, 1080}).isNull()) << "visible again";
    EXPECT_EQ(compositor->segmentationFrameCounter(), 1);

    compositor->stop();
    // A second stop in a row must not reach the camera again, so the count stays at 1.
    compositor->stop();
    EXPECT_EQ(camera->stopCount, 1);
    EXPECT_FALSE(compositor->isRunning());
    camera->deliver(solidPicture({640, 480}, Qt::green));
    EXPECT_TRUE(compositor->makePipImage({1920, 1080}).isNull()) << "after the stop";
    // The counter keeps its value over the stop; the call that gave no overlay did not add to it.
    EXPECT_EQ(compositor->segmentationFrameCounter(), 1);
}

// A stopped camera is told to stop once, also when the compositor goes later; a new start
// brings the overlay back. One that never stopped is stopped when the compositor goes.
TEST_F(CameraOverlayCompositorTest, TheCameraStopsOnceAndAnotherStartBringsTheOverlayBack)
{
    auto compositor = running();
    compositor->stop();
    EXPECT_EQ(camera->stopCount, 1);

    runTask(compositor->start());
    EXPECT_EQ(camera->startCount, 2);
    camera->deliver(solidPicture({640, 480}, Qt::green));
    EXPECT_FALSE(compositor->makePipImage({1920, 1080}).isNull()) << "after a second start";
    compositor->stop();
    compositor.reset();
    EXPECT_EQ(camera->stopCount, 2) << "one stop per start, none more when it goes";

    // The temporary pointer is the only owner, so reset destroys a compositor that is still
    // running, and its destructor has to stop the camera.
    running().reset();
    EXPECT_EQ(camera->startCount, 3);
    EXPECT_EQ(camera->stopCount, 3) << "never stopped: stopped as it goes";
}

TEST_F(CameraOverlayCompositorTest, TheOverlayIsASquareOfTheFramesShorterSideFlippedAndSqueezed)
{
    auto compositor = running(squareWith(FacecamBackgroundKind::none));
    // As delivered: red on the left, blue on the right, and a green band over the top quarter.
    QImage picture = splitPicture({640, 480}, Qt::red, Qt::blue);
    // The temporary painter ends with this statement, so the drawing is finished before the
    // picture is delivered.
    QPainter(&picture).fillRect(0, 0, 640, 120, Qt::green);
    camera->deliver(picture);

    // Both frames have a shorter side of 1080, so the landscape and the portrait one must give the
    // same overlay.
    for (const QSizeF frame : {QSizeF(1920, 1080), QSizeF(1080, 1920)}) {
        SCOPED_TRACE(frame.width());
        const QImage overlay = compositor->makePipImage(frame);
        // 0.18 × 1080 = 194.4: the square of whole pixels that holds it.
        ASSERT_EQ(overlay.size(), QSize(195, 195));
        // The leftmost column as delivered ends up on the right, and the 4:3 picture fills
        // the square without keeping its proportions: the band still covers a quarter.
        EXPECT_TRUE(near(colourAt(overlay, 20, 100), Qt::blue));
        EXPECT_TRUE(near(colourAt(overlay, 170, 100), Qt::red));
        // A quarter of 194.4 is 48.6, so row 40 lies inside the green band and row 55 just below
        // it.
        EXPECT_TRUE(near(colourAt(overlay, 20, 40), Qt::green));
        EXPECT_TRUE(near(colourAt(overlay, 20, 55), Qt::blue));
        // The last column lies 0.4 inside the square.
        EXPECT_NEAR(qAlpha(overlay.pixel(194, 100)), 102, 2);
    }
}

TEST_F(CameraOverlayCompositorTest, ThePersonMaskIsDueOnEveryThirdPictureAndAfterAnEmptyOne)
{
    // The answers are used up in order, one for each segmentation. The empty third one goes to
    // call 7 and the fourth to call 8, which is why exactly four are enough.
    segmenter = std::make_shared<FakeSegmenter>(std::deque<std::optional<QImage>>{
        leftHalfPersonMask(), leftHalfPersonMask(), std::nullopt, leftHalfPersonMask()});
    auto compositor = running(squareWith(FacecamBackgroundKind::blur));
    std::vector<int> callsAfter;
    for (int call = 1; call <= 8; ++call) {
        camera->deliver(solidPicture({640, 480}, Qt::gray));
        ASSERT_FALSE(compositor->makePipImage({1920, 1080}).isNull());
        callsAfter.push_back(segmenter->calls());
    }
    // Calls 1 and 4 segment; call 7 finds nothing, so call 8 tries again.
    EXPECT_EQ(callsAfter, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 4}));
    // The counter goes up with every overlay made and not with every segmentation: 8 here against
    // 4 calls of the segmenter.
    EXPECT_EQ(compositor->segmentationFrameCounter(), 8);
    EXPECT_TRUE(compositor->hasCachedSegmentationMask());

    compositor->stop();
    // A mask from before the stop would show the person where they no longer are after another
    // start, so it is dropped.
    EXPECT_FALSE(compositor->hasCachedSegmentationMask());
}

TEST_F(CameraOverlayCompositorTest, WithoutABackgroundEffectNothingIsSegmentedAndTheCacheIsLeftAlone)
{
    auto compositor = running(squareWith(FacecamBackgroundKind::blur));
    camera->deliver(solidPicture({640, 480}, Qt::gray));
    // Fills the cache with a first mask, which the rest of the test expects to find untouched.
    compositor->makePipImage({1920, 1080});
    ASSERT_EQ(segmenter->calls(), 1);

    compositor->setStyle(squareWith(FacecamBackgroundKind::none));
    // Six more calls cover two whole rounds of three, so a mask would have fallen due twice had
    // the background effect still been on.
    for (int call = 0; call < 6; ++call) {
        compositor->makePipImage({1920, 1080});
    }
    EXPECT_EQ(segmenter->calls(), 1);
    EXPECT_TRUE(compositor->hasCachedSegmentationMask());
}

TEST_F(CameraOverlayCompositorTest, TheBackgroundIsReplacedBesideThePersonWhoIsFlippedWithThePicture)
{
    ScopedUserFolders folders;
    const QString backgroundPath = folders.root() + QStringLiteral("/beach.png");
    ASSERT_TRUE(solidPicture({300, 100}, Qt::yellow).save(backgroundPath));
    FacecamStyle style = squareWith(FacecamBackgroundKind::customImage);
    style.customImagePath = backgroundPath;
    auto compositor = running(style);

    // The person fills the left half as delivered, so the right half of the overlay.
    camera->deliver(solidPicture({640, 480}, Qt::blue));
    // The first call segments at once. The mask has to be flipped together with the picture, or
    // the person would be cut out on the wrong side.
    const QImage overlay = compositor->makePipImage({1920, 1080});
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(near(colourAt(overlay, 10, 100), Qt::yellow));
    EXPECT_TRUE(near(colourAt(overlay, 180, 100), Qt::blue));

    // The cached mask keeps the person where they were; a new image is read when it changes.
    ASSERT_TRUE(solidPicture({300, 100}, Qt::magenta).save(backgroundPath));
    {
        QFile file(backgroundPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The file is rewritten so soon that its time could come out the same as before. Moving it
        // five seconds ahead makes the change certain to be seen.
        file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
    // No camera picture was delivered in between and no new mask is due on this second call. Only
    // the background may differ from the first overlay.
    const QImage next = compositor->makePipImage({1920, 1080});
    EXPECT_TRUE(near(colourAt(next, 10, 100), Qt::magenta));
    EXPECT_TRUE(near(colourAt(next, 180, 100), Qt::blue));

    // A picture that cannot be read leaves the camera picture as it is.
    style.customImagePath = folders.root() + QStringLiteral("/missing.png");
    // The missing image must not fail the overlay: the left side, which held the background until
    // now, shows the blue of the camera again.
    compositor->setStyle(style);
    EXPECT_TRUE(near(colourAt(compositor->makePipImage({1920, 1080}), 10, 100), Qt::blue));
}

TEST_F(CameraOverlayCompositorTest, TheCornerRadiusIsAFractionOfHalfTheSide)
{
    struct Case
    {
        double cornerRadius;
        bool cornerKept;       // pixel (1, 1)
        bool nearCornerKept;   // pixel (15, 40): inside a radius of side / 4, outside the circle
    };
    // The side is 194.4, so 0.5 gives a radius of 48.6 and 1 gives 97.2, a full circle. The middle
    // of pixel (15, 40) lies about 34 from the centre of the smaller corner arc and so inside it,
    // but about 99 from the centre of the circle and so just outside.
    for (const Case c : {Case{0, true, true}, Case{0.5, false, true}, Case{1, false, false}}) {
        SCOPED_TRACE(c.cornerRadius);
        FacecamStyle style = squareWith(FacecamBackgroundKind::none);
        style.cornerRadius = c.cornerRadius;
        auto compositor = running(style);
        camera->deliver(solidPicture({640, 480}, Qt::blue));
        const QImage overlay = compositor->makePipImage({1920, 1080});
        // Only full opacity counts as kept; a pixel that the edge partly covers is treated as cut
        // away.
        EXPECT_EQ(qAlpha(overlay.pixel(1, 1)) == 255, c.cornerKept);
        EXPECT_EQ(qAlpha(overlay.pixel(15, 40)) == 255, c.nearCornerKept);
        EXPECT_EQ(qAlpha(overlay.pixel(97, 97)), 255);
        // All three compositors use the same camera fake, so each one lets go of it before the
        // next starts.
        compositor->stop();
    }
}

TEST_F(CameraOverlayCompositorTest, StylesOfAHandEditedSettingsFileThatAskForNoSquareGiveNoOverlay)
{
    // NaN fails every comparison, so a plain test for values of zero or below would let it pass. A
    // fraction of 40 asks for a side of 43'200 pixels, about 7.5 GB at four bytes a pixel, and has
    // to be refused as well.
    for (const double fraction : {0.0, -0.2, std::nan(""), 40.0}) {
        SCOPED_TRACE(fraction);
        FacecamStyle style;
        style.sizeFraction = fraction;
        auto compositor = running(style);
        // With a running camera and a picture at hand, the size fraction is the only thing left
        // that can prevent the overlay.
        camera->deliver(solidPicture({640, 480}, Qt::blue));
        EXPECT_TRUE(compositor->makePipImage({1920, 1080}).isNull());
        compositor->stop();
    }
}
