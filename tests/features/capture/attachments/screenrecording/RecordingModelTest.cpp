/*
 * Checks three pieces of the recording's model against expected values: the text an error shows
 * the user, the equality of start modes, and the geometry that sizes the movie and places the
 * facecam. The tests share no fixture or state, so their order doesn't matter. The looped tables
 * print a row's error kind, name or corner on a mismatch, which tells which row failed.
 */
#include "features/capture/attachments/screenrecording/CaptureGeometry.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingStartMode.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrik;

TEST(ScreenRecordingErrorText, EachCaseShowsItsOwnTextOrNothing)
{
    // The same sentence builds the expected text, so its row shows that writerFailed puts a prefix
    // before the reason and leaves the reason itself unchanged.
    const QString sentence = QStringLiteral("Couldn't write the movie file: No space left on device");
    const struct
    {
        ScreenRecordingError error;
        // Absent means nothing is shown, as for a cancelled recording; an empty string would not
        // match it.
        std::optional<QString> shown;
    } cases[] = {
        {ScreenRecordingError::permissionDenied(QStringLiteral("Couldn't open the microphone. Check your sound settings.")),
         QStringLiteral("Couldn't open the microphone. Check your sound settings.")},
        {ScreenRecordingError::writerFailed(sentence), QStringLiteral("Recording failed: ") + sentence},
        {ScreenRecordingError::fileTooLarge(QStringLiteral("The file is empty.")), QStringLiteral("The file is empty.")},
        {ScreenRecordingError::cancelled(), std::nullopt},
        {ScreenRecordingError::noContentSelected(), QStringLiteral("No screen, window, or region was selected.")},
        {ScreenRecordingError::stagingFailed(), QStringLiteral("Could not attach the recording.")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.shown) << int(c.error.kind());
    }
}

TEST(ScreenRecordingStartModeEquality, TemplatesMustMatchAndAbsentEqualsAbsent)
{
    // Two random ids, so the replaceDraft modes made from them differ in their template alone.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    using Mode = ScreenRecordingStartMode;
    EXPECT_EQ(Mode::replaceDraft(std::nullopt), Mode::replaceDraft(std::nullopt));
    EXPECT_EQ(Mode::replaceDraft(a), Mode::replaceDraft(a));
    EXPECT_EQ(Mode::appendToDraft(), Mode::appendToDraft());
    EXPECT_NE(Mode::replaceDraft(std::nullopt), Mode::appendToDraft());
    EXPECT_NE(Mode::replaceDraft(std::nullopt), Mode::replaceDraft(a));
    EXPECT_NE(Mode::replaceDraft(a), Mode::replaceDraft(b));
}

TEST(CaptureDimensions, DevicePixelsMadeEvenAndCappedAt1080High)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *name;
        QRectF rect;
        double scale;
        // The rows need the size made even before the cap as well as after it. The window at 2x is
        // 2001 × 1201.4 pixels: evened to 2000 × 1200 and scaled by 0.9 it gives 1800 × 1080,
        // while scaling the raw size would give a width near 1798.8. A side of at least one pixel
        // ends no smaller than 2, but an empty, narrower or NaN side falls back to 1280 × 720.
        QSize expected;
    } cases[] = {
        {"tall Retina-like display", {0, 0, 1512, 982}, 2.0, {1662, 1080}},
        {"full HD display", {0, 0, 1920, 1080}, 1.0, {1920, 1080}},
        {"fractional window at 2x", {10, 10, 1000.5, 600.7}, 2.0, {1800, 1080}},
        {"odd window", {0, 0, 1001, 601}, 1.0, {1000, 600}},
        {"empty rectangle", {0, 0, 0, 0}, 1.0, {1280, 720}},
        {"under one pixel wide", {0, 0, 0.4, 500}, 1.0, {1280, 720}},
        {"one pixel", {0, 0, 1, 1}, 1.0, {2, 2}},
        {"sliver", {0, 0, 3, 4000}, 1.0, {2, 1080}},
        {"not a number", {0, 0, nan, 100}, 1.0, {1280, 720}},
        {"absurdly large", {0, 0, 1e12, 1e12}, 1.0, {1080, 1080}},
        {"fractional scale", {0, 0, 1280, 720}, 1.5, {1920, 1080}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CaptureGeometry::captureDimensions(CaptureContent::region(c.rect, c.scale)), c.expected) << c.name;
    }
}

TEST(FacecamPlacement, SixteenPixelsInsideTheChosenCornerOfATopLeftOriginFrame)
{
    const QSize hd(1920, 1080);
    const double side = 194.4;  // 0.18 × 1080
    const struct
    {
        FacecamCorner corner;
        // The square's top-left corner, with y growing downwards: at the bottom right, x is 1920 -
        // 194.4 - 16 = 1709.6.
        QPointF origin;
    } cases[] = {
        {FacecamCorner::bottomRight, {1920 - side - 16, 1080 - side - 16}},
        {FacecamCorner::bottomLeft, {16, 1080 - side - 16}},
        {FacecamCorner::topRight, {1920 - side - 16, 16}},
        {FacecamCorner::topLeft, {16, 16}},
    };
    for (const auto &c : cases) {
        const QRectF rect = CaptureGeometry::facecamOverlayRect(c.corner, hd, 0.18);
        // 194.4 has no exact binary form, so positions are compared within a tolerance.
        EXPECT_NEAR(rect.x(), c.origin.x(), 1e-9) << rawValue(c.corner).toStdString();
        EXPECT_NEAR(rect.y(), c.origin.y(), 1e-9) << rawValue(c.corner).toStdString();
        EXPECT_NEAR(rect.width(), side, 1e-9);
        EXPECT_NEAR(rect.height(), side, 1e-9);
    }
    // The bottom-right square ends 16 pixels from the right and bottom edges (1709.6, 869.6).
    const QRectF bottomRight = CaptureGeometry::facecamOverlayRect(FacecamCorner::bottomRight, hd, 0.18);
    EXPECT_NEAR(bottomRight.right(), 1904, 1e-9);
    EXPECT_NEAR(bottomRight.bottom(), 1064, 1e-9);
}
