// A window the real module records: partly off the screen, scaled down to the movie, dragged
// across the screen's edge, hidden or closed while it moves, and the pointer over it drawn in.

#include "FfmpegRecordingFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// A test card of bright blocks, 50 pixels square, each of its own colour: where a block
// shows in a picture says which part of the card it is, and at what scale.
constexpr int cardBlock = 50;

QRgb cardColour(int column, int row)
{
    return qRgb(120 + column * 37 % 130, 120 + row * 53 % 130, 120 + (column + row) * 71 % 130);
}

QImage testCard(QSize size)
{
    QImage card(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(card.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = cardColour(x / cardBlock, y / cardBlock);
        }
    }
    return card;
}

// A picture of the part `visible` of a test card of `card` size, recorded as the whole card
// scaled to the picture's size, the rest black. What is wrong with it, or nothing.
QStringList testCardFaults(const QImage &picture, QSize card, const QRect &visible)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const double scaleX = double(image.width()) / card.width();
    const double scaleY = double(image.height()) / card.height();
    // The part's edges where the whole card's scaled edges would be, each to the nearest pixel.
    const QRect place(QPoint(int(std::lround(visible.left() * scaleX)), int(std::lround(visible.top() * scaleY))),
                      QPoint(int(std::lround((visible.right() + 1) * scaleX)) - 1,
                             int(std::lround((visible.bottom() + 1) * scaleY)) - 1));
    const auto grey = [&image](int x, int y) {
        return qGray(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]);
    };
    QStringList faults;

    // Black all around the part, to a pixel or two of its edges (the movie's compression
    // blurs an edge a little).
    int lit = 0;
    QPoint firstLit;
    const QRect nearPlace = place.adjusted(-2, -2, 2, 2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!nearPlace.contains(x, y) && grey(x, y) > 40 && lit++ == 0) {
                firstLit = {x, y};
            }
        }
    }
    if (lit > 0) {
        faults << QStringLiteral("%1 pixels off the screen are not black, the first at (%2, %3)")
                      .arg(lit)
                      .arg(firstLit.x())
                      .arg(firstLit.y());
    }

    // Each edge of the part on the screen lies exactly where it should: the outermost bright
    // pixel, on a few lines across it.
    const auto bright = [&grey](int x, int y) { return grey(x, y) > 80; };
    const auto outermost = [&](QPoint from, QPoint step) {
        QPoint at = from;
        while (image.rect().contains(at) && !bright(at.x(), at.y())) {
            at += step;
        }
        return at;
    };
    for (int k = 1; k <= 5; ++k) {
        const int y = place.top() + place.height() * k / 6;
        const int x = place.left() + place.width() * k / 6;
        const struct
        {
            const char *edge;
            int found;
            int expected;
        } edges[] = {
            {"left", outermost({0, y}, {1, 0}).x(), place.left()},
            {"right", outermost({image.width() - 1, y}, {-1, 0}).x(), place.right()},
            {"top", outermost({x, 0}, {0, 1}).y(), place.top()},
            {"bottom", outermost({x, image.height() - 1}, {0, -1}).y(), place.bottom()},
        };
        for (const auto &edge : edges) {
            if (edge.found != edge.expected) {
                faults << QStringLiteral("the %1 edge of the part on the screen at %2, not %3")
                              .arg(QLatin1String(edge.edge))
                              .arg(edge.found)
                              .arg(edge.expected);
            }
        }
    }

    // Every block of the card on the screen shows in its colour at its scaled place.
    const QSize blocks((card.width() + cardBlock - 1) / cardBlock, (card.height() + cardBlock - 1) / cardBlock);
    for (int row = 0; row < blocks.height(); ++row) {
        for (int column = 0; column < blocks.width(); ++column) {
            const QRect block =
                QRect(column * cardBlock, row * cardBlock, cardBlock, cardBlock).intersected(QRect({}, card));
            if (!visible.contains(block)) {
                continue;
            }
            const QPoint centre(int((block.x() + block.width() / 2.0) * scaleX),
                                int((block.y() + block.height() / 2.0) * scaleY));
            int red = 0;
            int green = 0;
            int blue = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const QRgb pixel = image.pixel(centre + QPoint(dx, dy));
                    red += qRed(pixel);
                    green += qGreen(pixel);
                    blue += qBlue(pixel);
                }
            }
            const QRgb expected = cardColour(column, row);
            const int off = std::abs(red / 25 - qRed(expected)) + std::abs(green / 25 - qGreen(expected))
                            + std::abs(blue / 25 - qBlue(expected));
            if (off > 30) {
                faults << QStringLiteral("block (%1, %2) at (%3, %4) is off its colour by %5")
                              .arg(column)
                              .arg(row)
                              .arg(centre.x())
                              .arg(centre.y())
                              .arg(off);
            }
        }
    }
    return faults;
}

} // namespace

TEST_F(FfmpegRecordingTest, AWindowPartlyOffTheScreenIsStillRecordedAndClosingItStopsTheRecording)
{
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());
    std::optional<TestWindow> window(std::in_place, QStringLiteral("401x301+40+40"));
    ASSERT_FALSE(window->id.isEmpty());
    const auto watched = std::make_shared<WatchedBackend>(module());
    auto engine = make(options(false), watched);
    runTask(engine->start(CaptureContent::window(window->id.toULongLong(), QRectF(QPointF(40, 40), window->size), 1.0)));
    recordFor(0.5);

    // Moved so that only its top-left corner stays on the screen.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::fromLatin1(window->id),
                                                 QStringLiteral("1700"), QStringLiteral("900")}));
    const Clock::time_point moved = Clock::now();
    ASSERT_TRUE(watched->waitForFrameAfter(moved + 1s));

    window.reset();
    ASSERT_TRUE(spinUntil([&] { return !contentGone.isEmpty(); }, 30s)) << "the recording went on without its window";
    EXPECT_EQ(contentGone, QStringList{QStringLiteral("The recording stopped because its window was closed.")});
    const auto result = runTask(engine->stop());

    const auto movie = decodeMovie(result.url.toLocalFile());
    ASSERT_TRUE(movie);
    ASSERT_FALSE(movie->frames.empty());
    const double movedAt = secondsBetween(watched->frameTimes().front(), moved);
    const auto afterMove = std::count_if(movie->frames.begin(), movie->frames.end(),
                                         [&](const DecodedMovie::Frame &frame) { return frame.time > movedAt + 0.2; });
    EXPECT_GE(afterMove, 5) << "frames after the move";
    // The part on the screen shows the window; the part off it is black.
    const QImage &last = movie->frames.back().image;
    EXPECT_GT(qGray(last.pixel(10, 10)), 150);
    EXPECT_LT(qGray(last.pixel(last.width() - 10, last.height() - 10)), 30);
    QFile::remove(result.url.toLocalFile());
}

// A window too tall for the movie is scaled down to it; while it is partly off the screen,
// each frame shows its part on the screen where the whole window's scaled picture has it, to
// the pixel, and black where the rest would be, whatever the frames before it showed there:
// whether it was moved there while recording or the recording began there, and whether its
// pixels come through memory shared with the X server or through the connection.
TEST_F(FfmpegRecordingTest, AScaledDownWindowPartlyOffTheScreenShowsItsPartInPlaceAndTheRestBlack)
{
    const QSize windowSize(1700, 1150);
    const QRect screen(0, 0, 1920, 1200);
    // Each place hides a part of the window that the one before showed.
    const struct
    {
        const char *name;
        QPoint at;
    } places[] = {
        {"all on the screen", {100, 25}},
        {"off the right edge", {700, 25}},
        {"off the left edge", {-523, 25}},
        {"off the bottom edge", {100, 610}},
        {"off the top and left edges", {-310, -420}},
        {"off the right and bottom edges", {1010, 705}},
    };
    const std::size_t placeCount = std::size(places);
    const struct
    {
        const char *name;
        QStringList displayOptions;
        // Where the window is as the recording begins; from there it goes through every place.
        std::size_t firstPlace;
    } roads[] = {
        {"moved off the screen while recording", {}, 0},
        {"recorded from partly off the screen, through the connection",
         {QStringLiteral("-extension"), QStringLiteral("MIT-SHM")}, 2},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        OwnDisplay display(QStringLiteral("1920x1200x24"), road.displayOptions);
        ASSERT_TRUE(display.isRunning());
        const QPoint from = places[road.firstPlace].at;
        PatternWindow window(testCard(windowSize), from);
        ASSERT_TRUE(window.isShown());
        const auto watched = std::make_shared<WatchedBackend>(module());
        RecordingConfiguration configuration = options(false);
        configuration.showCursor = false;
        auto engine = make(configuration, watched);
        runTask(engine->start(CaptureContent::window(window.id(), QRectF(from, windowSize), 1.0)));
        ASSERT_TRUE(watched->waitForFrameAfter(Clock::now()));

        // The places in their order, and when the frames of each begin and end, as captured:
        // from the second frame taken after the move (the first may have been grabbed while
        // the server moved the window) to the last one taken before the next move began.
        std::vector<std::size_t> order;
        std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
        for (std::size_t i = 0; i < placeCount; ++i) {
            const std::size_t k = (road.firstPlace + i) % placeCount;
            if (!spans.empty()) {
                spans.back().second = Clock::now();
            }
            window.move(places[k].at);
            const auto after = watched->waitForFramesAfter(Clock::now(), 3);
            ASSERT_GE(after.size(), 3U) << places[k].name;
            order.push_back(k);
            spans.emplace_back(after[1], Clock::time_point::max());
        }
        spans.back().second = Clock::now();
        const auto result = runTask(engine->stop());

        const Clock::time_point start = watched->frameTimes().front();
        const auto spanAt = [&](double time) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < spans.size(); ++i) {
                if (time >= secondsBetween(start, spans[i].first) - 0.001
                    && time < secondsBetween(start, spans[i].second)) {
                    return i;
                }
            }
            return std::nullopt;
        };
        // Only the frames to look at are kept: a movie of this size takes a lot of memory.
        const auto movie = decodeMovie(result.url.toLocalFile(), [&](double time) { return spanAt(time).has_value(); });
        QFile::remove(result.url.toLocalFile());
        ASSERT_TRUE(movie);
        std::vector<int> looked(placeCount);
        for (const DecodedMovie::Frame &frame : movie->frames) {
            const std::size_t k = order[*spanAt(frame.time)];
            const auto &place = places[k];
            ++looked[k];
            ASSERT_EQ(frame.image.size(), QSize(1596, 1080));
            const QRect visible = QRect(place.at, windowSize).intersected(screen).translated(-place.at);
            const QStringList faults = testCardFaults(frame.image, windowSize, visible);
            EXPECT_TRUE(faults.isEmpty()) << place.name << ", frame at " << frame.time << " s: "
                                          << faults.mid(0, 5).join(QStringLiteral("; ")).toStdString();
        }
        for (std::size_t k = 0; k < placeCount; ++k) {
            EXPECT_GT(looked[k], 0) << "frames of the window " << places[k].name;
        }
    }
}

// A window dragged across the screen's edge, in or out, slowly or fast, is recorded as it
// moves: each move shows in the movie soon after it is made, the part off the screen black.
TEST_F(FfmpegRecordingTest, AWindowMovingAcrossTheScreensEdgeIsRecordedAsItMoves)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    const TestWindow window(QStringLiteral("401x301+40+40"));
    ASSERT_FALSE(window.id.isEmpty());
    const WindowDrag drags[] = {
        {"out across the right edge, 5 px a frame", {239, 90}, {5, 0}, 60},
        {"out across the right edge, 1 px a frame", {239, 90}, {1, 0}, 90},
        {"in across the left edge, 5 px a frame", {-300, 90}, {5, 0}, 60},
        {"out across the top edge, 3 px a frame", {120, 0}, {0, -3}, 60},
        {"in across the bottom edge, 1 px a frame", {120, 400}, {0, -1}, 90},
        {"dragged while partly off two edges", {-200, -150}, {4, 2}, 45},
    };
    for (const WindowDrag &drag : drags) {
        expectRecordedAsItMoves(window, drag);
    }
}

// Where the X server shares no memory with us (another machine's display), the window's
// pixels come through the connection, and a drag is recorded all the same.
TEST_F(FfmpegRecordingTest, AWindowMovingIsRecordedAsItMovesFromADisplayThatSharesNoMemory)
{
    OwnDisplay display(QStringLiteral("640x480x24"), {QStringLiteral("-extension"), QStringLiteral("MIT-SHM")});
    ASSERT_TRUE(display.isRunning());
    ASSERT_FALSE(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xdpyinfo | grep -q MIT-SHM")}));
    const TestWindow window(QStringLiteral("401x301+40+40"));
    ASSERT_FALSE(window.id.isEmpty());
    expectRecordedAsItMoves(window, {"out across the right edge, 5 px a frame", {239, 90}, {5, 0}, 60});
}

// A window hidden while it moves gives no frames until it shows again, then where it is
// by then; one closed while it moves ends the recording with the reason.
TEST_F(FfmpegRecordingTest, AWindowHiddenOrClosedWhileItMovesIsFollowedToItsEnd)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    std::optional<TestWindow> window(std::in_place, QStringLiteral("401x301+239+90"));
    ASSERT_FALSE(window->id.isEmpty());
    const QByteArray id = window->id;
    const int width = window->size.width();
    const auto watched = std::make_shared<WatchedBackend>(module());
    auto engine = make(options(false), watched);
    runTask(engine->start(CaptureContent::window(id.toULongLong(), QRectF(QPointF(239, 90), window->size), 1.0)));
    ASSERT_TRUE(watched->waitForFrameAfter(Clock::now()));

    const auto moveAlong = [&](QPoint from, int steps) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), windowMoves(id, from, {3, 0}, steps)), 0);
    };
    moveAlong({239, 90}, 20);
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QStringLiteral("--sync"),
                                                 QString::fromLatin1(id)}));
    const Clock::time_point hidden = Clock::now();
    moveAlong({299, 90}, 20);
    const Clock::time_point showing = Clock::now();
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowmap"), QStringLiteral("--sync"),
                                                 QString::fromLatin1(id)}));
    ASSERT_TRUE(watched->waitForFrameAfter(Clock::now() + 300ms)) << "no frame after the window showed again";
    const auto times = watched->frameTimes();
    EXPECT_EQ(std::count_if(times.begin(), times.end(),
                            [&](Clock::time_point time) { return time > hidden + 200ms && time < showing; }),
              0)
        << "frames while the window was hidden";

    // Closed halfway through a drag back.
    QProcess mover;
    mover.start(QStringLiteral("xdotool"), windowMoves(id, {359, 90}, {-2, 0}, 60));
    ASSERT_TRUE(watched->waitForFrameAfter(Clock::now() + 300ms));
    window.reset();
    ASSERT_TRUE(spinUntil([&] { return !contentGone.isEmpty(); }, 30s)) << "the recording went on without its window";
    EXPECT_EQ(contentGone, QStringList{QStringLiteral("The recording stopped because its window was closed.")});
    mover.waitForFinished();
    const auto result = runTask(engine->stop());

    const auto movie = decodeMovie(result.url.toLocalFile());
    QFile::remove(result.url.toLocalFile());
    ASSERT_TRUE(movie);
    // After it showed again, the window was recorded where it then stood, partly off the right edge.
    const double shownAt = secondsBetween(watched->frameTimes().front(), showing);
    const auto shown = std::find_if(movie->frames.begin(), movie->frames.end(),
                                    [&](const DecodedMovie::Frame &frame) { return frame.time > shownAt; });
    ASSERT_NE(shown, movie->frames.end());
    EXPECT_NEAR(blackMargins(shown->image).columns, (359 + width - 640) * shown->image.width() / width, 3);
}

// The pointer over a recorded window is drawn into its frames when asked, where it is, with
// the window wholly on the screen or partly off it; otherwise the frames show the window alone.
TEST_F(FfmpegRecordingTest, APointerOverARecordedWindowIsDrawnInWhenAsked)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    const TestWindow window(QStringLiteral("401x301+40+90"));
    ASSERT_FALSE(window.id.isEmpty());
    const QString id = QString::fromLatin1(window.id);
    const struct
    {
        const char *name;
        QPoint at;
    } places[] = {{"on the screen", {40, 90}}, {"partly off the screen", {-100, 90}}};
    for (const auto &place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("windowmove"), QStringLiteral("--sync"), QStringLiteral("--"), id,
                         QString::number(place.at.x()), QString::number(place.at.y())}));
        // A third of the way down, 200 px from the window's left edge, away from its text.
        const QPoint pointer = place.at + QPoint(200, window.size.height() / 3);
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                     QString::number(pointer.x()), QString::number(pointer.y())}));
        std::optional<QImage> pictures[2];
        for (const bool showCursor : {false, true}) {
            updates.clear();
            RecordingConfiguration configuration = options(false);
            configuration.showCursor = showCursor;
            auto engine = make(configuration);
            runTask(engine->start(CaptureContent::window(window.id.toULongLong(), QRectF(place.at, window.size), 1.0)));
            recordFor(1.0);
            const auto result = runTask(engine->stop());
            const auto movie = decodeMovie(result.url.toLocalFile());
            QFile::remove(result.url.toLocalFile());
            ASSERT_TRUE(movie);
            ASSERT_FALSE(movie->frames.empty());
            pictures[showCursor] = movie->frames.back().image.convertToFormat(QImage::Format_RGB32);
        }
        ASSERT_EQ(pictures[0]->size(), pictures[1]->size());
        // Where the two pictures differ, in the pointer's square and elsewhere.
        const QRect square(pointer - place.at - QPoint(16, 16), QSize(32, 32));
        int nearPointer = 0;
        int elsewhere = 0;
        for (int y = 0; y < pictures[0]->height(); ++y) {
            for (int x = 0; x < pictures[0]->width(); ++x) {
                if (std::abs(qGray(pictures[0]->pixel(x, y)) - qGray(pictures[1]->pixel(x, y))) > 80) {
                    ++(square.contains(x, y) ? nearPointer : elsewhere);
                }
            }
        }
        EXPECT_GT(nearPointer, 20) << "pixels of the pointer";
        EXPECT_LT(elsewhere, 20) << "pixels that differ away from the pointer";
    }
}
