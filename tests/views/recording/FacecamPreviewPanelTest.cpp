// The live camera preview as a window on the test session's X display: where it sits, its
// shape, the pictures it shows and the clicks it lets through.

#include "features/capture/attachments/screenrecording/FacecamRenderer.h"
#include "platform/WindowDesktops.h"
#include "platform/camera/FakeCameraSession.h"
#include "views/recording/FacecamPreviewPanel.h"

#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using platform::FakeCameraSession;
using views::FacecamPreviewPanel;

namespace {

// A plain window under the preview that counts the presses it gets.
class Backdrop final : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The tests built on this fixture read screen pixels, window flags or window masks, so they need a
// real X display. The shape test further down uses plain TEST and runs without one.
class FacecamPreviewPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running. The panel has been constructed by
        // then, as members come before SetUp().
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display";
        }
    }

    // Declared before the panel, so the panel is destroyed first, while the fixture still holds
    // its camera.
    std::shared_ptr<FakeCameraSession> camera = std::make_shared<FakeCameraSession>();
    FacecamPreviewPanel panel;

    static FacecamStyle styleAt(FacecamCorner corner, double cornerRadius)
    {
        FacecamStyle style;
        style.corner = corner;
        style.cornerRadius = cornerRadius;
        return style;
    }

    // Asks the renderer for the frame, so the tests check that the panel follows it rather than
    // the numbers themselves. The available geometry leaves out space reserved by desktop panels.
    static QRect expectedFrame(const FacecamStyle &style)
    {
        return FacecamRenderer::livePreviewScreenFrame(style, QGuiApplication::primaryScreen()->availableGeometry());
    }

    // What the X server shows at `point` of the screen.
    static QColor screenPixel(QPoint point)
    {
        // Window 0 means the whole screen, so the one pixel grabbed is whatever lies on top at
        // that point, be it the preview or a window below.
        return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    // One flat colour, so the centre of the preview has that colour however the 640 by 480 picture
    // is scaled or cropped.
    static QImage picture(QColor colour)
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
};

} // namespace

TEST(FacecamPreviewShape, CircleSquareOrRoundedCornersOfRadiusTimesHalfTheWidth)
{
    const QRectF square(0, 0, 160, 160);
    struct Case
    {
        double cornerRadius;
        bool corner;      // (1, 1)
        bool nearCorner;  // (8, 8): inside corners of radius 20, outside the circle
        bool rim;         // (4, 4): outside corners of radius 20
    };
    // Half the width is 80, so the radii are 0, 20 and 80. With radius 20 the arc is centred on
    // (20, 20): (8, 8) is about 17 away and inside, (4, 4) about 22.6 and outside. For the circle,
    // centred on (80, 80), even (8, 8) is about 102 away and outside.
    for (const Case c : {Case{0, true, true, true}, Case{0.25, false, true, false}, Case{1, false, false, false}}) {
        SCOPED_TRACE(c.cornerRadius);
        FacecamStyle style;
        style.cornerRadius = c.cornerRadius;
        const QPainterPath path = FacecamPreviewPanel::maskPath(square, style);
        EXPECT_EQ(path.boundingRect(), square);
        EXPECT_EQ(path.contains(QPointF(1, 1)), c.corner);
        EXPECT_EQ(path.contains(QPointF(8, 8)), c.nearCorner);
        EXPECT_EQ(path.contains(QPointF(4, 4)), c.rim);
        EXPECT_TRUE(path.contains(QPointF(80, 80)));
    }
}

// A style that isn't visible must cost nothing: no window is made and the camera gets no receiver.
TEST_F(FacecamPreviewPanelTest, AHiddenStyleBeforeAnyShowingMakesNoWindow)
{
    FacecamStyle hidden;
    hidden.isVisible = false;
    panel.show(camera, hidden);
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_FALSE(camera->hasReceivers());
}

TEST_F(FacecamPreviewPanelTest, TheLivePictureShowsInItsCornerAboveEveryDesktopAndLetsClicksThrough)
{
    const FacecamStyle style = styleAt(FacecamCorner::bottomRight, 1);
    const QRect frame = expectedFrame(style);

    Backdrop backdrop;
    backdrop.setWindowFlag(Qt::FramelessWindowHint);
    backdrop.setPalette(QPalette(Qt::magenta));
    backdrop.setAutoFillBackground(true);
    // Reaches 40 pixels beyond the frame to the left and above, so the backdrop lies under the
    // whole preview, cut corners included.
    backdrop.setGeometry(frame.adjusted(-40, -40, 0, 0));
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    panel.show(camera, style);
    QWidget *window = panel.window();
    ASSERT_NE(window, nullptr);
    // Pixels can be read once the window is really on the screen, which comes some time after
    // show().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->geometry(), frame);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(platform::WindowDesktops::desktopOf(window->windowHandle()), platform::WindowDesktops::allDesktops);

    camera->deliver(picture(Qt::green));
    const QPoint centre = frame.center();
    // The picture reaches the screen after a delay, so the pixel is polled; on failure the message
    // names the colour found instead.
    EXPECT_TRUE(spinUntil([&] { return screenPixel(centre) == QColor(Qt::green); }))
        << screenPixel(centre).name().toStdString();
    // Cut to a circle: the square's corner shows the window below.
    EXPECT_EQ(screenPixel(frame.topLeft() + QPoint(3, 3)), QColor(Qt::magenta));

    // A newer picture replaces the shown one.
    camera->deliver(picture(Qt::blue));
    EXPECT_TRUE(spinUntil([&] { return screenPixel(centre) == QColor(Qt::blue); }));

    // A click made on the desktop, so the X server decides which window gets it. A QTest click
    // goes to a widget picked by the test and would prove nothing about clicks passing through.
    DesktopDriver::click(centre);
    EXPECT_TRUE(spinUntil([&] { return backdrop.presses == 1; })) << "the click stayed in the preview";
    EXPECT_FALSE(window->isActiveWindow());
}

// Shows one panel four times: with another camera and style, hidden, then visible again. The
// window stays the same object throughout, while camera, place, shape and visibility follow the
// latest call.
TEST_F(FacecamPreviewPanelTest, EachShowingTakesTheSessionAndStyleAnewInTheSameWindow)
{
    panel.show(camera, styleAt(FacecamCorner::bottomRight, 1));
    QWidget *window = panel.window();
    ASSERT_NE(window, nullptr);

    const auto second = std::make_shared<FakeCameraSession>();
    const FacecamStyle square = styleAt(FacecamCorner::topLeft, 0);
    panel.show(second, square);
    EXPECT_EQ(panel.window(), window);
    // The panel has to leave the earlier camera when it takes a new one, or pictures from both
    // would arrive.
    EXPECT_FALSE(camera->hasReceivers());
    EXPECT_TRUE(second->hasReceivers());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->geometry(), expectedFrame(square));
    // With radius 0 the mask keeps the corner pixel; the last showing has radius 1 and must cut it
    // away again.
    EXPECT_TRUE(window->mask().contains(QPoint(1, 1)));

    FacecamStyle hidden = square;
    hidden.isVisible = false;
    panel.show(second, hidden);
    // Hiding keeps an existing window, unlike a hidden style at the very start, which makes none.
    EXPECT_EQ(panel.window(), window);
    EXPECT_FALSE(window->isVisible());

    panel.show(second, styleAt(FacecamCorner::topRight, 1));
    EXPECT_EQ(panel.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->mask().contains(QPoint(1, 1)));
    EXPECT_EQ(window->geometry(), expectedFrame(styleAt(FacecamCorner::topRight, 1)));
}

TEST_F(FacecamPreviewPanelTest, DismissingLetsTheWindowGoAndTheNextShowingMakesANewOne)
{
    // Dismissing before anything was shown must do no harm, and neither must the second of the two
    // calls below.
    panel.dismiss();
    panel.show(camera, {});
    // The QPointer turns null when the window is deleted. It is checked right after dismiss() with
    // no wait in between, so the window has to be gone by the time the call returns.
    const QPointer<QWidget> first = panel.window();
    ASSERT_TRUE(first);
    panel.dismiss();
    panel.dismiss();
    EXPECT_FALSE(first);
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_FALSE(camera->hasReceivers());
    // A picture arriving now goes nowhere.
    camera->deliver(picture(Qt::red));

    // A dismissed panel can be used again: it makes a new window and takes up the camera once
    // more.
    panel.show(camera, {});
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(camera->hasReceivers());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.window()));
}
