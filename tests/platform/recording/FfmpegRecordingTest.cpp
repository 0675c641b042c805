#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "MediaTestBed.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

// The real recording module: the X11 grabber on a display of the test's own, the sound
// server's microphone and the H.264 movie writer, driven by the engine with its real clock.
namespace {

using Clock = std::chrono::steady_clock;

// The real module with its screen source watched: the capture time of every frame it
// delivers. Its grabber can be made slow to open, as on a busy machine.
class WatchedBackend final : public RecordingBackend
{
public:
    explicit WatchedBackend(std::shared_ptr<RecordingBackend> inner, std::chrono::milliseconds openingTime = {})
        : m_inner(std::move(inner))
        , m_openingTime(openingTime)
    {
    }

    // Capture times of the frames delivered so far.
    std::vector<Clock::time_point> frameTimes() const
    {
        const std::lock_guard lock(m_frames->mutex);
        return m_frames->times;
    }
    // Waits until a frame taken at `time` or later has been delivered.
    bool waitForFrameAfter(Clock::time_point time) const
    {
        return spinUntil([&] {
            const auto times = frameTimes();
            return !times.empty() && times.back() >= time;
        }, 30s);
    }
    // Waits until `count` frames taken after `time` have been delivered; their capture times.
    std::vector<Clock::time_point> waitForFramesAfter(Clock::time_point time, std::size_t count) const
    {
        std::vector<Clock::time_point> after;
        spinUntil([&] {
            const auto times = frameTimes();
            after.assign(std::upper_bound(times.begin(), times.end(), time), times.end());
            return after.size() >= count;
        }, 30s);
        return after;
    }

    std::optional<QString> screenCaptureUnavailableReason() const override
    {
        return m_inner->screenCaptureUnavailableReason();
    }
    Opened<FrameSource> openFrameSource(const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration) override
    {
        QThread::msleep(m_openingTime.count());
        Opened<FrameSource> opened = m_inner->openFrameSource(content, configuration);
        if (opened.value) {
            opened.value = std::make_unique<Source>(std::move(opened.value), m_frames);
        }
        return opened;
    }
    Opened<AudioSource> openMicrophone() override { return m_inner->openMicrophone(); }
    Opened<MovieSink> makeMovieSink(const QString &filePath) override { return m_inner->makeMovieSink(filePath); }

private:
    struct Frames
    {
        mutable std::mutex mutex;
        std::vector<Clock::time_point> times;
    };
    class Source final : public FrameSource
    {
    public:
        Source(std::unique_ptr<FrameSource> inner, std::shared_ptr<Frames> frames)
            : m_inner(std::move(inner))
            , m_frames(std::move(frames))
        {
        }
        std::optional<QString> startCapture(Handler handler) override
        {
            return m_inner->startCapture([frames = m_frames, handler](VideoSample sample) {
                if (sample.isDataReady()) {
                    const std::lock_guard lock(frames->mutex);
                    frames->times.emplace_back(std::chrono::duration_cast<Clock::duration>(sample.presentationTime));
                }
                handler(std::move(sample));
            });
        }
        std::optional<QString> stopCapture() override { return m_inner->stopCapture(); }

    private:
        std::unique_ptr<FrameSource> m_inner;
        std::shared_ptr<Frames> m_frames;
    };

    std::shared_ptr<RecordingBackend> m_inner;
    std::chrono::milliseconds m_openingTime;
    std::shared_ptr<Frames> m_frames = std::make_shared<Frames>();
};

// Seconds from `from` to `to`.
double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The share of bright pixels in a few spots across the picture, from 0 to 1.
double brightness(const QImage &image)
{
    int bright = 0;
    int spots = 0;
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 4; ++x, ++spots) {
            bright += qGray(image.pixel(image.width() * x / 4, image.height() * y / 4)) > 200 ? 1 : 0;
        }
    }
    return double(bright) / spots;
}

// An X11 window of `xmessage` at the given geometry, with its id and size once it shows.
struct TestWindow
{
    QProcess process;
    QByteArray id;
    QSize size;

    explicit TestWindow(const QString &geometry)
    {
        process.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("kestrikwindow"),
                                                   QStringLiteral("-geometry"), geometry,
                                                   QStringLiteral("A window to record")});
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--classname"), QStringLiteral("kestrikwindow")});
        if (!search.waitForFinished(20'000)) {
            return;
        }
        id = search.readAllStandardOutput().split('\n').value(0).trimmed();
        QProcess geometryQuery;
        geometryQuery.start(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
        geometryQuery.waitForFinished(10'000);
        for (const QByteArray &line : geometryQuery.readAllStandardOutput().split('\n')) {
            if (line.startsWith("WIDTH=")) {
                size.setWidth(line.mid(6).toInt());
            } else if (line.startsWith("HEIGHT=")) {
                size.setHeight(line.mid(7).toInt());
            }
        }
    }
    ~TestWindow()
    {
        process.kill();
        process.waitForFinished();
    }
};

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Moves a window in steps of `step` pixels from `from`, one step every frame or so, as a
// hand dragging it does; the moves go through one xdotool, started at once. Each move waits
// until the server has made it (xdotool would otherwise send them all as it exits), and
// negative positions come after "--", where they are not taken for options.
QStringList windowMoves(const QByteArray &window, QPoint from, QPoint step, int steps)
{
    QStringList arguments;
    for (int i = 1; i <= steps; ++i) {
        const QPoint to = from + step * i;
        if (i > 1) {
            arguments << QStringLiteral("sleep") << QStringLiteral("0.033");
        }
        arguments << QStringLiteral("windowmove") << QStringLiteral("--sync") << QStringLiteral("--")
                  << QString::fromLatin1(window)
                  << QString::number(to.x()) << QString::number(to.y());
    }
    return arguments;
}

// How many whole columns and rows of a picture are black, as the part of a window off the
// screen is in its recording: it changes with every move across the edge.
struct BlackMargins
{
    int columns = 0;
    int rows = 0;
    bool operator==(const BlackMargins &) const = default;
};

BlackMargins blackMargins(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const auto isBlack = [&image](int x, int y) {
        return qGray(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]) < 40;
    };
    BlackMargins margins;
    for (int x = 0; x < image.width(); ++x) {
        bool black = true;
        for (int y = 0; y < image.height() && black; y += 3) {
            black = isBlack(x, y);
        }
        margins.columns += black ? 1 : 0;
    }
    for (int y = 0; y < image.height(); ++y) {
        bool black = true;
        for (int x = 0; x < image.width() && black; x += 3) {
            black = isBlack(x, y);
        }
        margins.rows += black ? 1 : 0;
    }
    return margins;
}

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

// A disk that is full beyond `bytes`: while it lives, no file of this process grows past
// that size (a write there fails with EFBIG; the signal that would end the process instead
// is ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = std::min(bytes, m_previous.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
};

// The real module whose screen shows noise: every captured frame's picture is replaced by
// random pixels of its size, which the encoder cannot make small, so the movie grows at its
// bit rate as it would for a busy screen.
class NoisyBackend final : public RecordingBackend
{
public:
    explicit NoisyBackend(std::shared_ptr<RecordingBackend> inner)
        : m_inner(std::move(inner))
    {
    }

    std::optional<QString> screenCaptureUnavailableReason() const override
    {
        return m_inner->screenCaptureUnavailableReason();
    }
    Opened<FrameSource> openFrameSource(const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration) override
    {
        Opened<FrameSource> opened = m_inner->openFrameSource(content, configuration);
        if (opened.value) {
            opened.value = std::make_unique<Source>(std::move(opened.value));
        }
        return opened;
    }
    Opened<AudioSource> openMicrophone() override { return m_inner->openMicrophone(); }
    Opened<MovieSink> makeMovieSink(const QString &filePath) override { return m_inner->makeMovieSink(filePath); }

private:
    class Source final : public FrameSource
    {
    public:
        explicit Source(std::unique_ptr<FrameSource> inner)
            : m_inner(std::move(inner))
        {
        }
        std::optional<QString> startCapture(Handler handler) override
        {
            // Frames come from one capture thread at a time.
            const auto random = std::make_shared<QRandomGenerator>(44);
            return m_inner->startCapture([random, handler](VideoSample sample) {
                if (sample.isDataReady()) {
                    QImage noise(sample.image.size(), QImage::Format_RGB32);
                    random->fillRange(reinterpret_cast<quint32 *>(noise.bits()), noise.sizeInBytes() / 4);
                    sample.image = noise;
                }
                handler(std::move(sample));
            });
        }
        std::optional<QString> stopCapture() override { return m_inner->stopCapture(); }

    private:
        std::unique_ptr<FrameSource> m_inner;
    };

    std::shared_ptr<RecordingBackend> m_inner;
};

// `count` frames of noise of `size`, a thirtieth of a second apart.
void appendNoise(MovieSink &movie, QSize size, int count, std::uint32_t seed)
{
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        QImage frame(size, QImage::Format_RGB32);
        random.fillRange(reinterpret_cast<quint32 *>(frame.bits()), frame.sizeInBytes() / 4);
        // Taken once: spinUntil asks its predicate again after it held.
        bool appended = false;
        ASSERT_TRUE(spinUntil([&] {
            appended = appended || movie.appendVideo(frame, std::chrono::microseconds(i * 33'333));
            return appended;
        }));
    }
}

class FfmpegRecordingTest : public ::testing::Test
{
protected:
    ScopedUserFolders folders;
    std::vector<std::pair<double, std::int64_t>> updates;
    bool updatesOnMainThread = true;
    int micConnected = 0;
    QStringList contentGone;

    static std::shared_ptr<RecordingBackend> module()
    {
        return RecordingBackendLoader::load(QStringLiteral(KESTRIK_RECORDING_MODULE));
    }

    std::unique_ptr<ScreenRecordingEngine> make(RecordingConfiguration configuration,
                                                std::shared_ptr<RecordingBackend> backend = nullptr)
    {
        ScreenRecordingEngine::Dependencies dependencies;
        if (backend) {
            dependencies.backend = [backend] { return backend; };
        } else {
            dependencies.backend = module;
        }
        auto engine = std::make_unique<ScreenRecordingEngine>(configuration, dependencies);
        ScreenRecordingEngine::Callbacks callbacks;
        callbacks.onElapsedUpdate = [this](double seconds, std::int64_t bytes) {
            updatesOnMainThread =
                updatesOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            updates.emplace_back(seconds, bytes);
        };
        callbacks.onMicConnected = [this] { ++micConnected; };
        callbacks.onContentGone = [this](const QString &text) { contentGone << text; };
        engine->setCallbacks(callbacks);
        return engine;
    }

    static RecordingConfiguration options(bool microphone)
    {
        RecordingConfiguration configuration;
        configuration.captureMicrophone = microphone;
        return configuration;
    }

    // Waits (on the real clock) until the engine has counted `seconds` of recording.
    void recordFor(double seconds)
    {
        ASSERT_TRUE(spinUntil([&] { return !updates.empty() && updates.back().first >= seconds; }, 30s))
            << "elapsed-time reports: " << updates.size();
    }

    static MovieFacts facts(const QUrl &movie)
    {
        const auto probed = probeMovie(movie.toLocalFile());
        EXPECT_TRUE(probed) << movie.toLocalFile().toStdString();
        return probed.value_or(MovieFacts{});
    }

    // One drag of a window across the edge of a 640×480 screen, as a hand makes it.
    struct WindowDrag
    {
        const char *name;
        QPoint from;
        QPoint step;
        int steps;
    };

    // Records a second of the window standing still at the drag's start, then the drag, and
    // expects each move in the movie as it is made. How many frames a second this machine
    // records is the benchmark's to say; a stall looks like a drag with far fewer pictures
    // than the machine records of the still window, or a long stretch of it on one picture.
    void expectRecordedAsItMoves(const TestWindow &window, const WindowDrag &drag)
    {
        SCOPED_TRACE(drag.name);
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("windowmove"), QStringLiteral("--sync"), QStringLiteral("--"),
                         QString::fromLatin1(window.id), QString::number(drag.from.x()), QString::number(drag.from.y())}));
        updates.clear();
        const auto watched = std::make_shared<WatchedBackend>(module());
        auto engine = make(options(false), watched);
        runTask(engine->start(CaptureContent::window(window.id.toULongLong(), QRectF(drag.from, window.size), 1.0)));

        ASSERT_TRUE(watched->waitForFrameAfter(Clock::now()));
        const Clock::time_point stillFrom = Clock::now();
        ASSERT_TRUE(watched->waitForFrameAfter(stillFrom + 1s));
        const Clock::time_point movedFrom = Clock::now();
        QProcess mover;
        mover.start(QStringLiteral("xdotool"), windowMoves(window.id, drag.from, drag.step, drag.steps));
        ASSERT_TRUE(spinUntil([&] { return mover.state() == QProcess::NotRunning; }, 60s));
        const Clock::time_point movedTo = Clock::now();
        ASSERT_EQ(mover.exitCode(), 0) << mover.readAllStandardError().toStdString();
        ASSERT_TRUE(watched->waitForFrameAfter(movedTo + 300ms));
        const auto result = runTask(engine->stop());
        const auto movie = decodeMovie(result.url.toLocalFile());
        QFile::remove(result.url.toLocalFile());
        ASSERT_TRUE(movie);
        ASSERT_FALSE(movie->frames.empty());

        const Clock::time_point start = watched->frameTimes().front();
        const double stillStart = secondsBetween(start, stillFrom);
        const double motionStart = secondsBetween(start, movedFrom);
        const double motionEnd = secondsBetween(start, movedTo);
        int stillFrames = 0;
        int changes = 0;
        double lastChange = motionStart;
        double longestStill = 0;
        std::optional<BlackMargins> previous;
        for (const DecodedMovie::Frame &frame : movie->frames) {
            const BlackMargins margins = blackMargins(frame.image);
            if (frame.time >= stillStart && frame.time < motionStart) {
                ++stillFrames;
            }
            if (frame.time > motionStart && frame.time <= motionEnd && previous && margins != *previous) {
                ++changes;
                longestStill = std::max(longestStill, frame.time - lastChange);
                lastChange = frame.time;
            }
            previous = margins;
        }
        longestStill = std::max(longestStill, motionEnd - lastChange);
        const double motion = motionEnd - motionStart;
        const double stillRate = stillFrames / (motionStart - stillStart);
        // Each move is a new picture, as far as the machine keeps up.
        const double pictures = std::min(double(drag.steps), stillRate * motion);
        std::cout << drag.name << ": still " << stillRate << " frames/s; " << drag.steps << " moves in " << motion
                  << " s, " << changes << " new pictures (" << changes / motion << "/s), longest on one picture "
                  << longestStill << " s\n";
        EXPECT_GE(changes, pictures / 2) << "pictures of the drag";
        EXPECT_LT(longestStill, motion / 3) << "seconds of the drag on one picture";

        // The last picture shows the window where the drag left it, its part off the screen black.
        const QRect end(drag.from + drag.step * drag.steps, window.size);
        const QRect onScreen = end.intersected(QRect(0, 0, 640, 480));
        const QSize pictureSize = movie->frames.back().image.size();
        const BlackMargins last = blackMargins(movie->frames.back().image);
        EXPECT_NEAR(last.columns, (end.width() - onScreen.width()) * pictureSize.width() / end.width(), 3);
        EXPECT_NEAR(last.rows, (end.height() - onScreen.height()) * pictureSize.height() / end.height(), 3);
    }
};

} // namespace

TEST_F(FfmpegRecordingTest, RecordsItsOwnDisplayIntoAnH264HighQuickTimeMovie)
{
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());
    auto engine = make(options(false));
    runTask(engine->start(CaptureContent::screen({0, 0, 1920, 1080}, 1.0)));
    recordFor(2.0);
    // Until it is finished, the movie has no index: a run cut short now leaves nothing that
    // plays, which the next start removes.
    const QStringList writing = UnsavedRecordings::findIn(PrivateTempFiles::directory());
    ASSERT_EQ(writing.size(), 1);
    EXPECT_FALSE(UnsavedRecordings::isWholeMovie(writing.front()));
    const auto result = runTask(engine->stop());

    EXPECT_TRUE(QFileInfo(result.url.toLocalFile()).fileName().startsWith(QStringLiteral("kestrikbar-rec-")));
    EXPECT_TRUE(UnsavedRecordings::isWholeMovie(result.url.toLocalFile()));
    EXPECT_GE(result.duration, 2.0);
    EXPECT_TRUE(result.microphoneAudioSaved);
    EXPECT_TRUE(updatesOnMainThread);
    // The real clock and timers: a report every half second of recorded time.
    EXPECT_GE(updates.front().first, 0.49);
    EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()));

    const MovieFacts movie = facts(result.url);
    EXPECT_EQ(movie.majorBrand, QStringLiteral("qt  "));
    EXPECT_EQ(movie.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(movie.videoProfile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(movie.size, QSize(1920, 1080));
    EXPECT_GT(movie.duration, 1.5);
    EXPECT_LT(movie.duration, 4.0);
    EXPECT_GT(movie.videoFrames, 1);  // how many depends on the machine: the benchmark measures that
    EXPECT_TRUE(movie.audioCodec.isEmpty());
    QFile::remove(result.url.toLocalFile());
}

TEST_F(FfmpegRecordingTest, ARegionAndAWindowAreRecordedAtTheirEvenPixelSize)
{
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());

    const TestWindow window(QStringLiteral("401x301+40+40"));
    const QByteArray &id = window.id;
    const QSize &windowSize = window.size;
    ASSERT_FALSE(id.isEmpty());
    ASSERT_FALSE(windowSize.isEmpty());

    const struct
    {
        const char *name;
        CaptureContent content;
        QSize expected;
        // The window's size for this case, when it changes.
        std::optional<QSize> windowSize;
    } cases[] = {
        {"odd region", CaptureContent::region({10, 10, 1001, 601}, 1.0), {1000, 600}, {}},
        {"window", CaptureContent::window(id.toULongLong(), QRectF(QPointF(40, 40), windowSize), 1.0),
         {windowSize.width() & ~1, windowSize.height() & ~1}, {}},
        // Its frames go to the movie as the server gave them, without a copy.
        {"even-sized window", CaptureContent::window(id.toULongLong(), QRectF(40, 40, 400, 300), 1.0), {400, 300},
         QSize(400, 300)},
    };
    for (const auto &c : cases) {
        if (c.windowSize) {
            ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"),
                                                         QString::fromLatin1(id), QString::number(c.windowSize->width()),
                                                         QString::number(c.windowSize->height())}));
        }
        updates.clear();
        auto engine = make(options(false));
        runTask(engine->start(c.content));
        recordFor(1.0);
        const auto result = runTask(engine->stop());
        const MovieFacts movie = facts(result.url);
        EXPECT_EQ(movie.size, c.expected) << c.name;
        EXPECT_EQ(movie.videoProfile, FF_PROFILE_H264_HIGH) << c.name;
        QFile::remove(result.url.toLocalFile());
    }
}

TEST_F(FfmpegRecordingTest, RecordsTheMicrophoneWithSilenceThroughAPause)
{
    OwnDisplay display(QStringLiteral("1280x720x24"));
    ASSERT_TRUE(display.isRunning());
    OwnSoundServer sound;
    ASSERT_TRUE(sound.isRunning()) << sound.log().toStdString();

    auto engine = make(options(true));
    runTask(engine->start(CaptureContent::screen({0, 0, 1280, 720}, 1.0)));
    // On a busy machine the movie may take a while to be set up: the sound is written by now.
    ASSERT_TRUE(spinUntil([&] { return micConnected == 1; }, 30s));
    recordFor(1.0);
    runTask(engine->pause());
    QThread::msleep(1000);
    runTask(engine->resume());
    const double before = updates.back().first;
    ASSERT_TRUE(spinUntil([&] { return updates.back().first >= before + 1.0; }, 30s));
    const auto result = runTask(engine->stop());

    EXPECT_TRUE(result.microphoneAudioSaved);
    EXPECT_EQ(micConnected, 1);
    const MovieFacts movie = facts(result.url);
    EXPECT_EQ(movie.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(movie.audioCodec, QStringLiteral("aac"));
    // The pause stays in the movie, as a held frame and silence, but not in the recorded time.
    EXPECT_GT(movie.videoDuration, result.duration + 0.7);
    EXPECT_NEAR(movie.audioDuration, movie.videoDuration, 0.5);
    QFile::remove(result.url.toLocalFile());
}

TEST_F(FfmpegRecordingTest, AMovieThatCannotBeWrittenIsToldAtOnceAndLeavesNoFile)
{
    OwnDisplay display(QStringLiteral("1280x720x24"));
    ASSERT_TRUE(display.isRunning());
    auto engine = make(options(false));
    std::optional<QString> failure;
    bool failureOnMainThread = false;
    ScreenRecordingEngine::Callbacks callbacks = engine->callbacks();
    callbacks.onWriteFailed = [&](const QString &text) {
        failure = text;
        failureOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    engine->setCallbacks(callbacks);
    {
        // A disk with no room: the movie's first bytes cannot be written.
        const FileSizeLimit fullDisk(0);
        runTask(engine->start(CaptureContent::screen({0, 0, 1280, 720}, 1.0)));
        ASSERT_TRUE(spinUntil([&] { return failure.has_value(); }, 30s))
            << "elapsed-time reports without a failure: " << updates.size();
    }
    EXPECT_EQ(failure, QStringLiteral("Couldn't write the movie file: File too large"));
    EXPECT_TRUE(failureOnMainThread);

    QString stopped = QStringLiteral("(finished)");
    try {
        runTask(engine->stop());
    } catch (const ScreenRecordingError &error) {
        stopped = error.errorDescription().value_or(QString());
    }
    EXPECT_EQ(stopped, QStringLiteral("Recording failed: Couldn't write the movie file: File too large"));
    runTask(engine->cancel());
    EXPECT_TRUE(QDir(PrivateTempFiles::directory()).entryList({QStringLiteral("kestrikbar-rec-*")}, QDir::Files).isEmpty());
}

// The disk fills up while recording: the recording is told at once, and stopping it keeps the
// movie recorded until then, finished in the room held for its index and playable to its end.
TEST_F(FfmpegRecordingTest, ARecordingThatFillsTheDiskKeepsWhatItRecorded)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    OwnSoundServer sound;
    ASSERT_TRUE(sound.isRunning()) << sound.log().toStdString();
    constexpr qint64 room = 2'500'000;
    const struct
    {
        const char *name;
        bool fullDisk;  // a small disk that fills up; otherwise the process's file size limit
        bool microphone;
        QString reason;
    } cases[] = {
        {"a full disk, with the microphone", true, true, QStringLiteral("No space left on device")},
        {"the file size limit", false, false, QStringLiteral("File too large")},
    };
    for (const auto &c : cases) {
        updates.clear();
        micConnected = 0;
        std::optional<SmallDisk> disk;
        std::optional<FileSizeLimit> limit;
        if (c.fullDisk) {
            disk.emplace(PrivateTempFiles::directory(), room);
            if (!disk->isMounted()) {
                std::cout << c.name << ": not run, no disk of its own can be mounted here ("
                          << disk->error().toStdString() << ")\n";
                continue;
            }
        } else {
            limit.emplace(room);
        }
        auto engine = make(options(c.microphone), std::make_shared<NoisyBackend>(module()));
        std::optional<QString> full;
        double recordedWhenFull = 0;
        QStringList failures;
        ScreenRecordingEngine::Callbacks callbacks = engine->callbacks();
        callbacks.onDiskFull = [&](const QString &text) {
            full = text;
            recordedWhenFull = updates.empty() ? 0 : updates.back().first;
        };
        callbacks.onWriteFailed = [&](const QString &text) { failures << text; };
        engine->setCallbacks(callbacks);
        runTask(engine->start(CaptureContent::region({0, 0, 320, 240}, 1.0)));
        ASSERT_TRUE(spinUntil([&] { return full || !failures.isEmpty(); }, 90s))
            << c.name << ": recorded " << (updates.empty() ? 0 : updates.back().first) << " s without filling the disk";
        EXPECT_TRUE(failures.isEmpty()) << c.name << ": " << failures.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(full, c.reason) << c.name;

        std::optional<ScreenRecordingEngine::Result> result;
        try {
            result = runTask(engine->stop());
        } catch (const ScreenRecordingError &error) {
            ADD_FAILURE() << c.name << ": " << error.errorDescription().value_or(QString()).toStdString();
        }
        ASSERT_TRUE(result) << c.name;
        const QString path = result->url.toLocalFile();
        // The movie took the room there was, less what its end needed.
        EXPECT_LE(QFileInfo(path).size(), room) << c.name;
        EXPECT_GT(QFileInfo(path).size(), room * 3 / 4) << c.name;
        const MovieFacts movie = facts(result->url);
        EXPECT_EQ(movie.videoCodec, QStringLiteral("h264")) << c.name;
        EXPECT_EQ(movie.size, QSize(320, 240)) << c.name;
        // It lasts no longer than the recording had run when the disk was full. It may end well
        // before: the pictures still waiting for the encoder then (its queue, and what the
        // encoder holds back) are not written, and on a busy machine those span seconds, so
        // what it keeps is told by the room it took, above.
        EXPECT_GT(movie.videoDuration, 1.0) << c.name;
        EXPECT_LT(movie.videoDuration, recordedWhenFull + 1.0) << c.name;
        if (c.microphone) {
            EXPECT_EQ(micConnected, 1) << c.name;
            EXPECT_EQ(movie.audioCodec, QStringLiteral("aac")) << c.name;
            EXPECT_GT(movie.audioDuration, movie.videoDuration - 1.0) << c.name;
        }
        // Every picture in it decodes, up to its end.
        const auto decoded = decodeMovie(path);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(qint64(decoded->frames.size()), movie.videoFrames) << c.name;
        ASSERT_FALSE(decoded->frames.empty()) << c.name;
        // Out of room, the movie ends with the last packet written in decoding order. Pictures
        // shown before that one may come after it in that order (the B-frames the encoder puts
        // between two of its anchors, three at most with the sink's preset) and so not be
        // written: the track's length then ends between the last picture and the one that many
        // before it, and never more than a frame past the last.
        constexpr std::size_t bFrames = 3;
        const auto &frames = decoded->frames;
        const double lastPicture = frames.back().time;
        const double earliestEnd = frames[frames.size() - std::min(frames.size(), bFrames + 1)].time;
        EXPECT_GE(movie.videoDuration, earliestEnd)
            << c.name << ": the last pictures at " << earliestEnd << " … " << lastPicture << " s";
        EXPECT_LE(movie.videoDuration, lastPicture + 1.0 / 30) << c.name;
        std::cout << c.name << ": full after " << recordedWhenFull << " s recorded; the movie keeps "
                  << movie.videoDuration << " s (its last picture at " << lastPicture << " s), "
                  << decoded->frames.size() << " frames, "
                  << QFileInfo(path).size() << " bytes\n";
        QFile::remove(path);
    }
}

// A recording paused while another program fills the disk, then stopped: the movie is
// finished in the room it held, with what was recorded before the pause.
TEST_F(FfmpegRecordingTest, ARecordingStoppedWhilePausedOnADiskFilledMeanwhileKeepsWhatItRecorded)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    SmallDisk disk(PrivateTempFiles::directory(), 8'000'000);
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no disk of its own can be mounted here: " << disk.error().toStdString();
    }
    auto engine = make(options(false), std::make_shared<NoisyBackend>(module()));
    runTask(engine->start(CaptureContent::region({0, 0, 320, 240}, 1.0)));
    recordFor(1.5);
    runTask(engine->pause());
    ASSERT_TRUE(disk.fill());
    const auto result = runTask(engine->stop());

    const auto decoded = decodeMovie(result.url.toLocalFile());
    ASSERT_TRUE(decoded);
    ASSERT_FALSE(decoded->frames.empty());
    const MovieFacts movie = facts(result.url);
    EXPECT_EQ(qint64(decoded->frames.size()), movie.videoFrames);
    EXPECT_GT(movie.videoDuration, 1.0);
    EXPECT_LT(movie.videoDuration, result.duration + 1.0);
    std::cout << "recorded " << result.duration << " s; the movie keeps " << movie.videoDuration << " s, "
              << decoded->frames.size() << " frames\n";
    QFile::remove(result.url.toLocalFile());
}

// What the movie still needs when it is finished finds its room held, though another program
// filled the disk meanwhile; and holding that room never refuses a movie the disk has room for.
TEST_F(FfmpegRecordingTest, TheMovieIsFinishedInTheRoomItHoldsOnADiskFilledMeanwhile)
{
    const QString folder = PrivateTempFiles::directory();
    SmallDisk disk(folder, 8'000'000);
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no disk of its own can be mounted here: " << disk.error().toStdString();
    }
    const struct
    {
        const char *name;
        QSize size;
        qint64 bitRate;
        qint64 leftBeforeStart;  // free bytes when the movie starts (-1: the disk as it is)
        bool fillBeforeFinish;
    } cases[] = {
        {"another program fills the disk before the stop", {320, 240}, 3'000'000, -1, true},
        // Less room than is held ahead when the disk allows.
        {"a nearly full disk with room for the movie", {160, 120}, 500'000, 600'000, false},
    };
    for (const auto &c : cases) {
        if (c.leftBeforeStart >= 0) {
            ASSERT_TRUE(disk.fill(c.leftBeforeStart)) << c.name;
        }
        const QString path = folder + QStringLiteral("/held.mov");
        std::unique_ptr<MovieSink> movie = module()->makeMovieSink(path).value;
        ASSERT_TRUE(movie) << c.name;
        std::atomic<bool> toldFull{false};
        movie->setOnFailure([&toldFull] { toldFull = true; });
        ASSERT_TRUE(movie->addVideoInput({c.size, c.bitRate})) << c.name;
        ASSERT_TRUE(movie->startWriting()) << c.name;
        appendNoise(*movie, c.size, 30, 7);
        if (c.fillBeforeFinish) {
            ASSERT_TRUE(disk.fill()) << c.name;
            EXPECT_LT(disk.freeBytes(), 4096) << c.name;
        }
        std::atomic<bool> finished{false};
        movie->finishWriting([&finished] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished.load(); }, 30s)) << c.name;
        EXPECT_EQ(movie->status(), MovieSink::Status::completed)
            << c.name << ": " << movie->error().value_or(QString()).toStdString();
        EXPECT_FALSE(toldFull) << c.name;
        const auto decoded = decodeMovie(path);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->frames.size(), 30u) << c.name;
        // The room held and not used is the disk's again.
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << c.name;
        EXPECT_LT(qint64(status.st_blocks) * 512, qint64(status.st_size) + 256 * 1024) << c.name;
        std::cout << c.name << ": " << QFileInfo(path).size() << " bytes\n";
        movie.reset();
        QFile::remove(path);
        disk.empty();
    }
}

TEST_F(FfmpegRecordingTest, TheMovieCountsTheBytesItWrites)
{
    const QString path = folders.root() + QStringLiteral("/counted.mov");
    Opened<MovieSink> opened = module()->makeMovieSink(path);
    ASSERT_TRUE(opened.value) << opened.error.toStdString();
    MovieSink &movie = *opened.value;
    ASSERT_TRUE(movie.addVideoInput({QSize(320, 240), 3'000'000}));
    ASSERT_TRUE(movie.startWriting());
    // A second of noise, which the encoder cannot make small.
    QRandomGenerator random(35);
    for (int i = 0; i < 30; ++i) {
        QImage frame(320, 240, QImage::Format_RGB32);
        random.fillRange(reinterpret_cast<quint32 *>(frame.bits()), frame.sizeInBytes() / 4);
        // Taken once: spinUntil asks its predicate again after it held.
        bool appended = false;
        ASSERT_TRUE(spinUntil([&] {
            appended = appended || movie.appendVideo(frame, std::chrono::microseconds(i * 33'333));
            return appended;
        }));
    }
    std::atomic<bool> finished{false};
    movie.finishWriting([&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished.load(); }));
    EXPECT_EQ(movie.status(), MovieSink::Status::completed);
    EXPECT_GT(movie.bytesWritten(), 100'000);
    EXPECT_EQ(movie.bytesWritten(), QFileInfo(path).size());
}

TEST_F(FfmpegRecordingTest, WhatTheDesktopCannotGiveRefusesTheStart)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    NoSoundServer silence;
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    const struct
    {
        const char *name;
        bool microphone;
        QByteArray display;
        QRectF region;
        QString failure;
    } cases[] = {
        {"no sound server", true, ownDisplay, {0, 0, 640, 480},
         QStringLiteral("recording: Couldn't open the microphone. Check your sound settings.")},
        {"no X11 session", false, QByteArray(), {0, 0, 640, 480},
         QStringLiteral("platform: Screen recording needs an X11 session.")},
        {"region beyond the screen", false, ownDisplay, {400, 300, 640, 480},
         QStringLiteral("platform: Couldn't capture the screen: ")},
    };
    for (const auto &c : cases) {
        if (c.display.isEmpty()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", c.display);
        }
        auto engine = make(options(c.microphone));
        QString failure = QStringLiteral("(started)");
        try {
            runTask(engine->start(CaptureContent::region(c.region, 1.0)));
        } catch (const ScreenRecordingError &error) {
            failure = QStringLiteral("recording: ") + error.errorDescription().value_or(QString());
        } catch (const RecordingPlatformError &error) {
            failure = QStringLiteral("platform: ") + error.errorDescription();
        }
        EXPECT_TRUE(failure.startsWith(c.failure)) << c.name << ": " << failure.toStdString();
        EXPECT_FALSE(engine->isRecording()) << c.name;
    }
    qputenv("DISPLAY", ownDisplay);
}

TEST_F(FfmpegRecordingTest, OnlyARecordingModuleLoads)
{
    for (const QString &path : {QStringLiteral("/nonexistent/kestrikbar-recording.so"),
                                folders.root() + QStringLiteral("/empty.so")}) {
        QFile(path).open(QIODevice::WriteOnly);
        EXPECT_THROW(RecordingBackendLoader::load(path), RecordingPlatformError) << path.toStdString();
    }
    EXPECT_NO_THROW(module());
}

TEST_F(FfmpegRecordingTest, TheMovieLastsUntilTheStopWithItsLastFrameHeld)
{
    using std::chrono::microseconds;
    const auto backend = module();
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const struct
    {
        const char *name;
        std::optional<microseconds> end;
        double duration;
    } cases[] = {
        {"stopped 1.8 s after the last frame", microseconds(2'000'000), 2.0},
        {"stopped with the last frame", microseconds(200'000), 0.2},
        {"no stop given", std::nullopt, 0.2},
    };
    for (const auto &c : cases) {
        const QString path = folders.root() + QStringLiteral("/held.mov");
        std::unique_ptr<MovieSink> movie = backend->makeMovieSink(path).value;
        ASSERT_TRUE(movie);
        ASSERT_TRUE(movie->addVideoInput({picture.size(), 3'000'000}));
        ASSERT_TRUE(movie->startWriting());
        for (const auto time : {microseconds(0), microseconds(100'000), microseconds(200'000)}) {
            ASSERT_TRUE(spinUntil([&] { return movie->isReadyForMoreVideo(); }));
            ASSERT_TRUE(movie->appendVideo(picture, time));
        }
        if (c.end) {
            movie->endSession(*c.end);
        }
        std::atomic<bool> finished{false};
        movie->finishWriting([&finished] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished.load(); }, 30s)) << c.name;
        EXPECT_EQ(movie->status(), MovieSink::Status::completed) << c.name;
        const MovieFacts written = facts(QUrl::fromLocalFile(path));
        EXPECT_NEAR(written.duration, c.duration, 0.01) << c.name;
        EXPECT_NEAR(written.videoDuration, c.duration, 0.01) << c.name;
        EXPECT_EQ(written.videoFrames, 3) << c.name;
        QFile::remove(path);
    }
}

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

// A beep played as the screen flashes white sits in the movie where it sounded, within 40 ms,
// at the start (the grabber slow to open while the microphone is ready) and after a pause.
TEST_F(FfmpegRecordingTest, TheSoundStaysWithThePictureAtTheStartAndAfterAPause)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    OwnSoundServer sound(OwnSoundServer::Sound::beepsOnly);
    ASSERT_TRUE(sound.isRunning()) << sound.log().toStdString();
    ASSERT_TRUE(run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("black")}));
    const auto watched = std::make_shared<WatchedBackend>(module(), 300ms);
    auto engine = make(options(true), watched);
    runTask(engine->start(CaptureContent::screen({0, 0, 640, 480}, 1.0)));
    ASSERT_TRUE(spinUntil([&] { return micConnected == 1; }, 30s));

    std::vector<Clock::time_point> flashes;
    std::vector<OwnSoundServer::Beep> beeps;
    const auto flashAndBeep = [&] {
        ASSERT_TRUE(watched->waitForFrameAfter(Clock::now() + 300ms));
        flashes.push_back(Clock::now());
        ASSERT_TRUE(run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("white")}));
        const auto beep = sound.beep();
        ASSERT_TRUE(beep);
        beeps.push_back(*beep);
        ASSERT_TRUE(watched->waitForFrameAfter(beep->heard + 400ms));
        ASSERT_TRUE(run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("black")}));
    };
    flashAndBeep();
    runTask(engine->pause());
    runTask(engine->resume());
    flashAndBeep();
    ASSERT_TRUE(watched->waitForFrameAfter(Clock::now() + 300ms));
    const auto result = runTask(engine->stop());

    const auto movie = decodeMovie(result.url.toLocalFile());
    ASSERT_TRUE(movie);
    ASSERT_GT(movie->sampleRate, 0);
    const Clock::time_point start = watched->frameTimes().front();
    // Where the beeps begin: loud after a quiet stretch.
    std::vector<double> onsets;
    const int quiet = movie->sampleRate / 20;
    for (std::size_t i = 0, lastLoud = 0; i < movie->sound.size(); ++i) {
        if (std::abs(movie->sound[i]) > 0.3f) {
            if (onsets.empty() || i - lastLoud > std::size_t(quiet)) {
                onsets.push_back(movie->soundStart + double(i) / movie->sampleRate);
            }
            lastLoud = i;
        }
    }
    QStringList heardAt;
    for (const auto &beep : beeps) {
        heardAt << QString::number(secondsBetween(start, beep.played));
    }
    QStringList foundAt;
    for (const double onset : onsets) {
        foundAt << QString::number(onset);
    }
    ASSERT_EQ(onsets.size(), beeps.size()) << "heard at " << heardAt.join(QStringLiteral(", ")).toStdString()
                                           << " s, in the movie at " << foundAt.join(QStringLiteral(", ")).toStdString();
    for (std::size_t k = 0; k < beeps.size(); ++k) {
        const double played = secondsBetween(start, beeps[k].played);
        const double heard = secondsBetween(start, beeps[k].heard);
        const double flashed = secondsBetween(start, flashes[k]);
        const auto flash = std::find_if(movie->frames.begin(), movie->frames.end(), [&](const DecodedMovie::Frame &frame) {
            return frame.time > flashed - 0.1 && brightness(frame.image) > 0.5;
        });
        ASSERT_NE(flash, movie->frames.end()) << "flash " << k;
        std::cout << "beep " << k << ": played at " << played << " s, heard at " << heard << " s, in the movie at "
                  << onsets[k] << " s; flash shown at " << flash->time << " s\n";
        // It sounded between the two: in the movie it is no more than 40 ms off that span.
        EXPECT_GE(onsets[k], played - 0.040) << "beep " << k;
        EXPECT_LE(onsets[k], heard + 0.040) << "beep " << k;
        EXPECT_GE(flash->time, flashed - 0.001) << "flash " << k;
    }
    QFile::remove(result.url.toLocalFile());
}
