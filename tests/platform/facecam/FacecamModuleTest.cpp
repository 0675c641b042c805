/*
 * Runs the built facecam module on a real photograph. Each call of module() goes to the loader;
 * the segmenter from it turns the photograph into an alpha mask, which the helpers reduce to black
 * and white points and measure by region or against another mask. The stored mask guards against
 * drift in the results, and the regions check that the person is found at all. The later tests use
 * the same model from several threads and inside the compositor, then cover a machine without a
 * camera and files that must not load.
 */
#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"
#include "features/capture/attachments/screenrecording/FacecamBackendLoader.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "platform/camera/FakeCameraSession.h"
#include "testsupport/RunTask.h"

#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace kestrik;
using namespace kestrik::test;
using platform::FakeCameraSession;

// The real facecam module: its person model on a real photograph, the compositor with that
// model, and the desktop's cameras (there are none here).
namespace {

// Also handed over as a function, to compositorFactory below, so its signature has to suit that
// use.
std::shared_ptr<FacecamBackend> module()
{
    return FacecamBackendLoader::load(QStringLiteral(KESTRIK_FACECAM_MODULE));
}

QString dataFile(const char *name)
{
    return QStringLiteral(KESTRIK_FACECAM_TEST_DATA "/") + QString::fromLatin1(name);
}

QImage astronaut()
{
    const QImage photo(dataFile("astronaut.png"));
    // EXPECT, as ASSERT cannot be used in a function that returns a value. A photograph that
    // failed to load has size 0 × 0 and is reported here.
    EXPECT_EQ(photo.size(), QSize(512, 512));
    return photo.convertToFormat(QImage::Format_RGB32);
}

// The points where the mask says "person" (probability 0.5 or more).
QImage personPoints(const QImage &mask)
{
    QImage points(mask.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // The mask carries its probability in the alpha channel, 0 to 255, so 128 is the first
            // step above one half (128 / 255 = 0.502). The result is pure white or black, which
            // the helpers below tell apart at 127.
            points.setPixel(x, y, qAlpha(mask.pixel(x, y)) >= 128 ? 0xFFFFFFFF : 0xFF000000);
        }
    }
    return points;
}

// The share of person points in `area` (in fractions of the mask's size).
double personShare(const QImage &points, QRectF area)
{
    // For the shoulders on a 256 × 256 mask this gives x 38, y 123, width 115 and height 26: 2990
    // points, of which at most 89 may be missed for a share above 0.97. The area must lie within
    // the mask and not round to nothing, as its point count is the divisor.
    const QRect pixels(qRound(area.x() * points.width()), qRound(area.y() * points.height()),
                       qRound(area.width() * points.width()), qRound(area.height() * points.height()));
    int person = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            person += qGray(points.pixel(x, y)) > 127 ? 1 : 0;
        }
    }
    return static_cast<double>(person) / (pixels.width() * pixels.height());
}

// Walks the points of `a`, so `b` must be at least as large. Two masks without a person agree
// fully and give 1, which also avoids dividing by zero. With 100 points in both and 2 in just one,
// the result is 100 / 102 = 0.98.
double intersectionOverUnion(const QImage &a, const QImage &b)
{
    int both = 0;
    int either = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = qGray(a.pixel(x, y)) > 127;
            const bool inB = qGray(b.pixel(x, y)) > 127;
            both += inA && inB ? 1 : 0;
            either += inA || inB ? 1 : 0;
        }
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

// The mean difference of two masks' probabilities, in steps of 1/255.
double meanMaskDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
        }
    }
    return sum / (a.width() * a.height());
}

double meanDifference(const QImage &a, const QImage &b, QRect area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // The 3 stands for the colour channels, so the result is a mean per channel on the scale of 0
    // to 255.
    return sum / (3.0 * area.width() * area.height());
}

// The face and shoulders of the photograph, and its top corners (wall and flag).
const QRectF face(0.42, 0.12, 0.14, 0.14);
const QRectF shoulders(0.15, 0.48, 0.45, 0.1);
const QRectF topLeftCorner(0.0, 0.0, 0.12, 0.12);
const QRectF topRightCorner(0.88, 0.0, 0.12, 0.12);

} // namespace

TEST(FacecamModule, ThePersonModelFindsTheAstronautAndMatchesTheMaskItGaveBefore)
{
    const std::shared_ptr<PersonSegmenter> segmenter = module()->makePersonSegmenter();
    const std::optional<QImage> mask = segmenter->personMask(astronaut());
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->size(), QSize(256, 256));
    // The size and format are asserted because the byte copy and the point-by-point comparison
    // below depend on them.
    ASSERT_EQ(mask->format(), QImage::Format_Alpha8);
    const QImage points = personPoints(*mask);

    EXPECT_GT(personShare(points, face), 0.97);
    EXPECT_GT(personShare(points, shoulders), 0.97);
    EXPECT_LT(personShare(points, topLeftCorner), 0.03);
    EXPECT_LT(personShare(points, topRightCorner), 0.03);

    // The mask as our pipeline gave it when it was written, probabilities as grey levels.
    const QString golden = dataFile("astronaut-person-mask.png");
    // With the variable set, the mask just computed replaces the stored one and is then compared
    // with itself, so such a run says nothing about drift.
    if (qEnvironmentVariableIsSet("KESTRIK_WRITE_GOLDEN_MASK")) {
        QImage grey = mask->convertToFormat(QImage::Format_Grayscale8);
        // The conversion only supplies an image of the right size; its points are overwritten with
        // the mask's bytes. Both formats use one byte a point and the same row length, so a single
        // copy of the whole buffer fits.
        std::memcpy(grey.bits(), mask->constBits(), static_cast<std::size_t>(mask->sizeInBytes()));
        ASSERT_TRUE(grey.save(golden));
    }
    QImage expected = QImage(golden).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(expected.size(), mask->size());
    // Relabels the bytes without changing them, so the grey levels count as alpha again, which is
    // what personPoints and meanMaskDifference read. Converting to Alpha8 would not keep them as
    // they are.
    expected.reinterpretAsFormat(QImage::Format_Alpha8);
    // A change of channel order moves the outline well past the first; the input's scale
    // ([0, 1] rather than [-1, 1]) shifts the probabilities past the second.
    EXPECT_GE(intersectionOverUnion(points, personPoints(expected)), 0.98);
    EXPECT_LT(meanMaskDifference(*mask, expected), 1.5);
}

TEST(FacecamModule, AWidePictureGoesThroughTheLandscapeModel)
{
    // The top 512 × 288 of the photograph: face, shoulders and the corners beside them.
    const QImage wide = astronaut().copy(0, 0, 512, 288);
    const std::optional<QImage> mask = module()->makePersonSegmenter()->personMask(wide);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), QSize(256, 144));
    const QImage points = personPoints(*mask);
    // The heights are fractions of 288 rows now, not 512, so the regions are restated: the face
    // starts at 0.22 × 288 = 63, close to 0.12 × 512 = 61 in the square picture.
    EXPECT_GT(personShare(points, QRectF(0.42, 0.22, 0.14, 0.24)), 0.97);
    EXPECT_LT(personShare(points, QRectF(0.0, 0.0, 0.12, 0.2)), 0.03);
    EXPECT_LT(personShare(points, QRectF(0.88, 0.0, 0.12, 0.2)), 0.03);
}

TEST(FacecamModule, SegmentersOnSeveralThreadsAtOnceAgree)
{
    const std::shared_ptr<PersonSegmenter> segmenter = module()->makePersonSegmenter();
    const QImage photo = astronaut();
    // Computed before any thread starts, so the threads are held against a result made without
    // competition.
    const QImage reference = personPoints(*segmenter->personMask(photo));
    std::vector<QImage> results(3);
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // `i` is captured by value because the loop goes on changing it. The vector has its full
        // size already and each thread writes only its own element, so the results need no lock.
        threads.emplace_back(QThread::create([&, i] {
            for (int round = 0; round < 3; ++round) {
                results[i] = personPoints(segmenter->personMask(photo).value_or(QImage(256, 256, QImage::Format_Alpha8)));
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads) {
        // Every thread must have finished before the results are read and before its QThread is
        // destroyed, as destroying a running one aborts the program.
        thread->wait();
    }
    for (const QImage &result : results) {
        EXPECT_EQ(result, reference);
    }
}

TEST(FacecamModule, TheCompositorBlursTheRoomButNotThePerson)
{
    const auto camera = std::make_shared<FakeCameraSession>();
    CameraOverlayCompositor::Dependencies dependencies;
    dependencies.session = camera;
    dependencies.segmenter = module()->makePersonSegmenter();
    FacecamStyle style;
    style.cornerRadius = 0;
    style.sizeFraction = 0.5;  // a 512-pixel overlay on a 1024 × 1024 frame: the photo's own size
    auto compositor = CameraOverlayCompositor::make(style, dependencies);
    runTask(compositor->start());
    // One frame is delivered and both pictures are made after it, so they differ by the style
    // alone.
    camera->deliver(astronaut());

    const QImage plain = compositor->makePipImage({1024, 1024});
    style.backgroundKind = FacecamBackgroundKind::blur;
    compositor->setStyle(style);
    const QImage blurred = compositor->makePipImage({1024, 1024});
    ASSERT_EQ(plain.size(), QSize(512, 512));
    ASSERT_EQ(blurred.size(), plain.size());

    // The overlay is the mirror image of the photograph: the face stays in the middle, the
    // photograph's top-right corner is the overlay's top left.
    EXPECT_LT(meanDifference(plain, blurred, QRect(225, 70, 50, 50)), 1.0);
    // Mirrored back, overlay columns 5 to 54 are the photograph's 457 to 506, or 0.89 to 0.99 of
    // its width, inside topRightCorner. The patch above, columns 225 to 274, comes from 237 to
    // 286, or 0.46 to 0.56, inside the face.
    EXPECT_GT(meanDifference(plain, blurred, QRect(5, 5, 50, 50)), 4.0);
    compositor->stop();
}

TEST(FacecamModule, WithoutACameraTheFacecamCannotStart)
{
    // The factory receives the loading function, not a loaded module.
    const CameraOverlayCompositorFactory factory = FacecamBackendLoader::compositorFactory(module);
    const std::shared_ptr<FacecamOverlaySource> facecam = factory({});
    ASSERT_TRUE(facecam);
    ASSERT_TRUE(facecam->captureSession());
    // Where a camera exists the start could succeed, so the test has nothing to show there and is
    // skipped.
    if (!facecam->captureSession()->availableCameras().isEmpty()) {
        GTEST_SKIP() << "this machine has a camera";
    }
    try {
        runTask(facecam->start());
        FAIL() << "started without a camera";
    } catch (const ScreenRecordingError &error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Recording failed: No camera found."));
    }
    EXPECT_FALSE(facecam->isRunning());
}

TEST(FacecamModule, OnlyAFacecamModuleLoadsAsOne)
{
    // First a library that exists but is no facecam module, then a path with nothing behind it.
    // Both must give the same error type, so a caller can handle them in one place.
    EXPECT_THROW(FacecamBackendLoader::load(QStringLiteral(KESTRIK_RECORDING_MODULE)), RecordingPlatformError);
    EXPECT_THROW(FacecamBackendLoader::load(QStringLiteral("/nonexistent/kestrikbar-facecam.so")), RecordingPlatformError);
}
