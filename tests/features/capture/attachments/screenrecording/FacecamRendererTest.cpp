/*
 * Checks facecam drawing by comparing single pixels and rectangles with values worked out by hand.
 * The tests take the steps separately: choosing and cutting the shape, making the background,
 * making the person mask, blending the two pictures through a mask, and placing the preview.
 * Inputs are flat colours, stripes or a two-colour split, so that a wrong scale, offset or flip
 * shows up as a wrong colour. A fake segmenter supplies the person masks, so no real detection
 * runs.
 */
#include "features/capture/attachments/screenrecording/FacecamRenderer.h"
#include "FacecamFakes.h"
#include "testsupport/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrik;
using namespace kestrik::test;
using CutShape = FacecamRenderer::CutShape;

namespace {

// Converts to premultiplied ARGB, which has an alpha channel that a cut can clear; the RGB32 of
// solidPicture has none. Every pixel starts at alpha 255.
QImage opaque(QSize size, QColor colour)
{
    return solidPicture(size, colour).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Vertical stripes: the outer quarters red and blue, the middle half green.
QImage stripes(QSize size)
{
    // At 1000 pixels wide, red covers 0 to 249, green 250 to 749 and blue 750 to 999.
    QImage image = solidPicture(size, Qt::green);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 4, size.height(), Qt::red);
    painter.fillRect(size.width() * 3 / 4, 0, size.width() / 4, size.height(), Qt::blue);
    return image;
}

} // namespace

TEST(FacecamRenderer, TheShapeFollowsTheRadiusThresholds)
{
    const QRectF overlay(0, 0, 194.4, 194.4);
    struct Case
    {
        QRectF rect;
        double radius;
        CutShape shape;
    };
    // Half the shorter side decides the circle: 194.4 / 2 − 0.5 = 96.7, and for 300 × 100 it is
    // 49.5, so 49.6 is already a circle. For the 1 × 1 rectangle that limit is 0, which a radius
    // of 0.4 also passes, so the case fails if the circle test is moved ahead of the rectangle
    // test.
    const std::vector<Case> cases{
        {overlay, 0, CutShape::rectangle},
        {overlay, 0.5, CutShape::rectangle},
        {overlay, 0.51, CutShape::roundedRectangle},
        {overlay, 96.6, CutShape::roundedRectangle},
        {overlay, 96.7, CutShape::circle},  // half − 0.5
        {overlay, 97.2, CutShape::circle},
        {overlay, 500, CutShape::circle},
        // A rectangle two pixels high or less: the plain-rectangle test comes first.
        {QRectF(0, 0, 1, 1), 0.4, CutShape::rectangle},
        {QRectF(0, 0, 300, 100), 49.6, CutShape::circle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(FacecamRenderer::cutShape(c.rect, c.radius), c.shape);
    }
}

TEST(FacecamRenderer, TheCutKeepsThePictureInsideItsShapeAndClearsTheRest)
{
    // 195 is 194.4 rounded up, so the last row and column are only 0.4 covered by the rectangle.
    const QImage picture = opaque({195, 195}, Qt::blue);
    const QRectF rect(0, 0, 194.4, 194.4);

    const QImage square = FacecamRenderer::applyRoundedMask(picture, rect, 0.5);
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 255);
    // 0.16 × 255 = 40.8, hence 41.
    EXPECT_NEAR(qAlpha(square.pixel(194, 194)), 41, 2);  // 0.4 × 0.4 of the pixel

    const QImage circle = FacecamRenderer::applyRoundedMask(picture, rect, 97.2);
    EXPECT_EQ(qAlpha(circle.pixel(97, 97)), 255);
    EXPECT_EQ(qAlpha(circle.pixel(97, 1)), 255);  // just inside the top of the circle
    EXPECT_EQ(qAlpha(circle.pixel(5, 5)), 0);
    // The edge fades to clear over one pixel beyond the radius.
    const double distance = std::hypot(97.2 - 30.5, 97.2 - 26.5);
    // Pixel centres lie at half coordinates, so pixel (30, 26) is measured from (30.5, 26.5). Its
    // distance is about 97.198, and 98.2 − 97.198 is just over 1, which the clamp turns into full
    // alpha, 255.
    const int expected = static_cast<int>(std::lround(std::clamp(98.2 - distance, 0.0, 1.0) * 255));
    EXPECT_NEAR(qAlpha(circle.pixel(30, 26)), expected, 2);

    const QImage rounded = FacecamRenderer::applyRoundedMask(picture, rect, 48.6);
    EXPECT_EQ(qAlpha(rounded.pixel(2, 2)), 0);
    // From the middle (97.2, 97.2) this pixel is about 99.5 away, beyond the circle's 97.2. From
    // the corner's own centre (48.6, 48.6) it is only about 34 away, within the radius of 48.6.
    EXPECT_EQ(qAlpha(rounded.pixel(15, 40)), 255);  // outside a circle, inside the rounded corner
    EXPECT_EQ(qAlpha(rounded.pixel(60, 1)), 255);
    EXPECT_EQ(QColor::fromRgba(rounded.pixel(97, 97)), QColor(Qt::blue));
}

TEST(FacecamRenderer, RoundedMasksAreDrawnAtTheRectanglesWholePixelSize)
{
    const QImage mask = FacecamRenderer::roundedRectMaskImage(QRectF(0, 0, 194.4, 194.4), 96.6);
    EXPECT_EQ(mask.size(), QSize(195, 195));
    EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 0);
    // The mask is white with its shape in the alpha channel, so all four channels are 255 inside.
    EXPECT_EQ(mask.pixel(97, 97), qRgba(255, 255, 255, 255));

    // Sides under one pixel still give a drawable mask: 0.5 × 40 becomes 1 × 40, and 40 × 0.9
    // becomes 40 × 1. The radius of 10 must not clear the corner, and the (3, 3) origin must not
    // shift the drawing.
    for (const QRectF thin : {QRectF(0, 0, 0.5, 40), QRectF(3, 3, 40, 0.9)}) {
        const QImage solid = FacecamRenderer::roundedRectMaskImage(thin, 10);
        ASSERT_FALSE(solid.isNull());
        EXPECT_EQ(solid.size(), QSize(static_cast<int>(std::ceil(thin.width())), static_cast<int>(std::ceil(thin.height()))));
        EXPECT_EQ(solid.pixel(0, 0), qRgba(255, 255, 255, 255));
    }
}

TEST(FacecamRenderer, ACustomBackgroundFillsThePictureFromItsMiddle)
{
    ScopedUserFolders folders;
    const QString wide = folders.root() + QStringLiteral("/wide.png");
    // PNG is lossless, so the stripe colours can be compared exactly after loading.
    ASSERT_TRUE(stripes({1000, 500}).save(wide));
    FacecamStyle style;
    style.backgroundKind = FacecamBackgroundKind::customImage;
    style.customImagePath = wide;

    // Scaled by 0.4 to 400 × 200 and moved by (−100, 0): only the green middle shows.
    const QImage behindSquare = FacecamRenderer::backgroundImage(opaque({200, 200}, Qt::black), style);
    ASSERT_EQ(behindSquare.size(), QSize(200, 200));
    // The green ends exactly at the picture's sides, so the samples stay one pixel in, where
    // smoothing against red or blue matters less.
    for (const int x : {1, 100, 198}) {
        EXPECT_EQ(QColor::fromRgba(behindSquare.pixel(x, 100)), QColor(Qt::green)) << x;
    }
    // Behind a wider picture the whole width shows, cut at the top and bottom.
    const QImage behindWide = FacecamRenderer::backgroundImage(opaque({400, 100}, Qt::black), style);
    // The larger of 400 / 1000 and 100 / 500 is 0.4, giving 400 × 200 with 50 rows cut at the top
    // and bottom. Red then covers x from 0 to 100 and blue from 300 to 400.
    EXPECT_EQ(QColor::fromRgba(behindWide.pixel(5, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor::fromRgba(behindWide.pixel(394, 50)), QColor(Qt::blue));

    const QString notAnImage = folders.root() + QStringLiteral("/notes.png");
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the buffered text; otherwise the renderer could find an empty file instead
    // of one with undecodable contents.
    file.close();
    // One path exists but holds no image, the other does not exist. Both must give the picture
    // back as its own background.
    for (const QString &path : {notAnImage, folders.root() + QStringLiteral("/gone.jpg")}) {
        style.customImagePath = path;
        const QImage unchanged = FacecamRenderer::backgroundImage(opaque({200, 200}, Qt::black), style);
        EXPECT_EQ(QColor::fromRgba(unchanged.pixel(100, 100)), QColor(Qt::black));
    }
}

TEST(FacecamRenderer, TheBlurredBackgroundIsAGaussianThatStaysOpaqueToTheEdges)
{
    // Black on the left half, white on the right.
    const QImage picture = splitPicture({200, 200}, Qt::black, Qt::white).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    FacecamStyle style;
    style.backgroundKind = FacecamBackgroundKind::blur;
    style.blurRadius = 20;
    const QImage blurred = FacecamRenderer::backgroundImage(picture, style);
    ASSERT_EQ(blurred.size(), picture.size());
    // Walks all four borders at once, where a blur that reads clear pixels from outside the
    // picture would lose alpha.
    for (int i = 0; i < 200; ++i) {
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 199), QPoint(0, i), QPoint(199, i)}) {
            ASSERT_EQ(qAlpha(blurred.pixel(p)), 255) << p.x() << "," << p.y();
        }
    }
    // A step blurred by a Gaussian of sigma 20: half way at the step, 84 % one sigma
    // beyond it, 98 % two sigmas beyond; the edge rows are like the middle ones.
    const auto level = [&](int x, int y = 100) { return qGray(blurred.pixel(x, y)) / 255.0; };
    // The step lies between pixels 99 and 100, whose centres are equally far from it, so their
    // levels are mirror images and add up to 1.
    EXPECT_NEAR(level(100) + level(99), 1.0, 0.03);
    EXPECT_NEAR(level(120), 0.84, 0.03);
    EXPECT_NEAR(level(140), 0.977, 0.02);
    // Pixel 79 mirrors pixel 120: their centres are 20.5 pixels either side of the step, so the
    // levels add up to 1.
    EXPECT_NEAR(level(79), 0.16, 0.03);
    EXPECT_NEAR(level(120, 0), level(120), 0.01);
    // Far from the step the picture keeps its values: the edges were repeated, not darkened.
    EXPECT_EQ(qGray(blurred.pixel(199, 100)), 255);
    EXPECT_EQ(qGray(blurred.pixel(0, 100)), 0);
}

TEST(FacecamRenderer, TheBackgroundShowsWhereTheMaskIsClearAndBlendsWhereItIsSoft)
{
    const QImage picture = opaque({4, 1}, Qt::white);
    const QImage background = opaque({4, 1}, Qt::black);
    QImage mask(4, 1, QImage::Format_Alpha8);
    const uchar weights[4] = {0, 64, 128, 255};
    // Writing straight to bits() works because the row is 4 bytes long, which matches QImage's
    // 4-byte row alignment; another width would leave padding at the end of each row.
    std::copy(std::begin(weights), std::end(weights), mask.bits());
    const QImage blended = FacecamRenderer::applyBackground(picture, mask, background);
    // White over black makes the red level equal to the mask weight: 255 × 64 / 255 = 64. Alpha
    // stays 255 because both layers are opaque.
    const std::vector<int> expected{0, 64, 128, 255};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(qRed(blended.pixel(x, 0)), expected[static_cast<std::size_t>(x)]);
        EXPECT_EQ(qAlpha(blended.pixel(x, 0)), 255);
    }
}

TEST(FacecamRenderer, ThePersonMaskIsFlippedAndScaledOverThePicture)
{
    // The mask is 16:9 like the camera picture but smaller, while the result is square, so size
    // and shape both have to change.
    FakeSegmenter segmenter({leftHalfPersonMask({256, 144})});
    const std::optional<QImage> mask =
        FacecamRenderer::generatePersonMask(segmenter, solidPicture({1280, 720}, Qt::gray), {195, 195});
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), QSize(195, 195));
    EXPECT_EQ(mask->format(), QImage::Format_Alpha8);
    // The person was on the left as delivered, so after the flip the left is clear and the right
    // is solid. Both samples lie far from the seam near x = 97, where scaling may soften the edge.
    EXPECT_EQ(qAlpha(mask->pixel(10, 100)), 0);
    EXPECT_EQ(qAlpha(mask->pixel(185, 100)), 255);

    // A segmenter without an answer must give no mask at all, rather than an empty or solid one.
    FakeSegmenter finds({std::nullopt});
    EXPECT_FALSE(FacecamRenderer::generatePersonMask(finds, solidPicture({640, 480}, Qt::gray), {195, 195}));
}

TEST(FacecamRenderer, ThePreviewSitsSixteenPixelsInsideTheStylesCornerOfTheFreeArea)
{
    // A 1440 × 900 screen whose bottom 25 pixels hold a panel: free area (0, 0, 1440, 875).
    const QRect free(0, 0, 1440, 875);
    // A second screen to the right whose top 32 pixels hold a panel.
    const QRect second(1440, 32, 1920, 1048);
    struct Case
    {
        QRect area;
        FacecamCorner corner;
        QRect frame;
    };
    // Far edges subtract the margin and the 160-pixel side: 1440 − 16 − 160 = 1264 and 875 − 16 −
    // 160 = 699. The second screen adds its origin: 1440 + 1920 − 176 = 3184 and 32 + 1048 − 176 =
    // 904.
    const std::vector<Case> cases{
        {free, FacecamCorner::bottomRight, {1264, 699, 160, 160}},
        {free, FacecamCorner::topLeft, {16, 16, 160, 160}},
        {free, FacecamCorner::topRight, {1264, 16, 160, 160}},
        {free, FacecamCorner::bottomLeft, {16, 699, 160, 160}},
        {second, FacecamCorner::topLeft, {1456, 48, 160, 160}},
        {second, FacecamCorner::bottomRight, {3184, 904, 160, 160}},
    };
    for (const Case &c : cases) {
        FacecamStyle style;
        style.corner = c.corner;
        style.sizeFraction = 0.3;  // the preview keeps its size
        EXPECT_EQ(FacecamRenderer::livePreviewScreenFrame(style, c.area), c.frame);
    }
}
