#pragma once

// The real recording module: the X11 grabber on a display of the test's own, the sound
// server's microphone and the H.264 movie writer, driven by the engine with its real clock.
// An engine made per test, the capture times of its frames, windows of the test's own on
// that display, and what the pictures of a movie show of them.

#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "MediaTestBed.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrik::test {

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
        }, std::chrono::seconds(30));
    }
    // Waits until `count` frames taken after `time` have been delivered; their capture times.
    std::vector<Clock::time_point> waitForFramesAfter(Clock::time_point time, std::size_t count) const
    {
        std::vector<Clock::time_point> after;
        spinUntil([&] {
            const auto times = frameTimes();
            after.assign(std::upper_bound(times.begin(), times.end(), time), times.end());
            return after.size() >= count;
        }, std::chrono::seconds(30));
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
inline double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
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

inline bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Moves a window in steps of `step` pixels from `from`, one step every frame or so, as a
// hand dragging it does; the moves go through one xdotool, started at once. Each move waits
// until the server has made it (xdotool would otherwise send them all as it exits), and
// negative positions come after "--", where they are not taken for options.
inline QStringList windowMoves(const QByteArray &window, QPoint from, QPoint step, int steps)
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

inline BlackMargins blackMargins(const QImage &picture)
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
        ASSERT_TRUE(spinUntil([&] { return !updates.empty() && updates.back().first >= seconds; },
                              std::chrono::seconds(30)))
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
        ASSERT_TRUE(watched->waitForFrameAfter(stillFrom + std::chrono::seconds(1)));
        const Clock::time_point movedFrom = Clock::now();
        QProcess mover;
        mover.start(QStringLiteral("xdotool"), windowMoves(window.id, drag.from, drag.step, drag.steps));
        ASSERT_TRUE(spinUntil([&] { return mover.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        const Clock::time_point movedTo = Clock::now();
        ASSERT_EQ(mover.exitCode(), 0) << mover.readAllStandardError().toStdString();
        ASSERT_TRUE(watched->waitForFrameAfter(movedTo + std::chrono::milliseconds(300)));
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

} // namespace kestrik::test
