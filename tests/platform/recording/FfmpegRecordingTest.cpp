#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "MediaTestBed.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

// The real recording module: the X11 grabber on a display of the test's own, the sound
// server's microphone and the H.264 movie writer, driven by the engine with its real clock.
namespace {

class FfmpegRecordingTest : public ::testing::Test
{
protected:
    ScopedUserFolders folders;
    std::vector<std::pair<double, std::int64_t>> updates;
    bool updatesOnMainThread = true;
    int micConnected = 0;

    static std::shared_ptr<RecordingBackend> module()
    {
        return RecordingBackendLoader::load(QStringLiteral(KESTRIK_RECORDING_MODULE));
    }

    std::unique_ptr<ScreenRecordingEngine> make(RecordingConfiguration configuration)
    {
        ScreenRecordingEngine::Dependencies dependencies;
        dependencies.backend = module;
        auto engine = std::make_unique<ScreenRecordingEngine>(configuration, dependencies);
        ScreenRecordingEngine::Callbacks callbacks;
        callbacks.onElapsedUpdate = [this](double seconds, std::int64_t bytes) {
            updatesOnMainThread =
                updatesOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            updates.emplace_back(seconds, bytes);
        };
        callbacks.onMicConnected = [this] { ++micConnected; };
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
};

} // namespace

TEST_F(FfmpegRecordingTest, RecordsItsOwnDisplayIntoAnH264HighQuickTimeMovie)
{
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());
    auto engine = make(options(false));
    runTask(engine->start(CaptureContent::screen({0, 0, 1920, 1080}, 1.0)));
    recordFor(2.0);
    const auto result = runTask(engine->stop());

    EXPECT_TRUE(QFileInfo(result.url.toLocalFile()).fileName().startsWith(QStringLiteral("kestrikbar-rec-")));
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

    QProcess window;
    window.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("kestrikwindow"),
                                              QStringLiteral("-geometry"), QStringLiteral("401x301+40+40"),
                                              QStringLiteral("A window to record")});
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--classname"), QStringLiteral("kestrikwindow")});
    ASSERT_TRUE(search.waitForFinished(20'000));
    const QByteArray id = search.readAllStandardOutput().split('\n').value(0).trimmed();
    ASSERT_FALSE(id.isEmpty());
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
    ASSERT_TRUE(geometry.waitForFinished(10'000));
    QSize windowSize;
    for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
        if (line.startsWith("WIDTH=")) {
            windowSize.setWidth(line.mid(6).toInt());
        } else if (line.startsWith("HEIGHT=")) {
            windowSize.setHeight(line.mid(7).toInt());
        }
    }
    ASSERT_FALSE(windowSize.isEmpty());

    const struct
    {
        const char *name;
        CaptureContent content;
        QSize expected;
    } cases[] = {
        {"odd region", CaptureContent::region({10, 10, 1001, 601}, 1.0), {1000, 600}},
        {"window", CaptureContent::window(id.toULongLong(), QRectF(QPointF(40, 40), windowSize), 1.0),
         {windowSize.width() & ~1, windowSize.height() & ~1}},
    };
    for (const auto &c : cases) {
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
    window.kill();
    window.waitForFinished();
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
