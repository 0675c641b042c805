// The movie the real module records of a screen, a region or a window: its format and size,
// the microphone's sound and where it sits beside the picture, through a pause too, how long it
// lasts after its last frame, and what the desktop cannot give that refuses the start.

#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "FfmpegRecordingFixture.h"
#include "support/PrivateTempFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// The share of bright pixels in a few spots across the picture, from 0 to 1.
double brightness(const QImage &image)
{
    // Looks at nine spots, where the quarter lines of the picture cross: at 640×480 these are x
    // 160, 320, 480 and y 120, 240, 360. A grey above 200 counts as bright, so the result goes in
    // ninths, and a caller asking for more than 0.5 needs five bright spots.
    int bright = 0;
    int spots = 0;
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 4; ++x, ++spots) {
            bright += qGray(image.pixel(image.width() * x / 4, image.height() * y / 4)) > 200 ? 1 : 0;
        }
    }
    // The cast comes before the division: two integers would give 0 for anything short of all
    // nine.
    return double(bright) / spots;
}

} // namespace

// Follows one recording from start to file: the unfinished movie is looked at while the engine
// still writes it, then the result of the stop, then the file as FFmpeg reads it.
TEST_F(FfmpegRecordingTest, RecordsItsOwnDisplayIntoAnH264HighQuickTimeMovie)
{
    // Sets DISPLAY for the whole process, so it comes before the engine is made. Being declared
    // first, it is also destroyed last, and the engine goes while its server still runs.
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());
    auto engine = make(options(false));
    runTask(engine->start(CaptureContent::screen({0, 0, 1920, 1080}, 1.0)));
    recordFor(2.0);
    // Until it is finished, the movie has no index: a run cut short now leaves nothing that
    // plays, which the next start removes.
    const QStringList writing = UnsavedRecordings::findIn(PrivateTempFiles::directory());
    // Stops the test here on any other count, since front() of an empty list is undefined.
    ASSERT_EQ(writing.size(), 1);
    EXPECT_FALSE(UnsavedRecordings::isWholeMovie(writing.front()));
    const auto result = runTask(engine->stop());

    EXPECT_TRUE(QFileInfo(result.url.toLocalFile()).fileName().startsWith(QStringLiteral("kestrikbar-rec-")));
    EXPECT_TRUE(UnsavedRecordings::isWholeMovie(result.url.toLocalFile()));
    EXPECT_GE(result.duration, 2.0);
    // True although no microphone was asked for: the flag does not mean that the movie has sound,
    // and the empty audio codec below shows it has none.
    EXPECT_TRUE(result.microphoneAudioSaved);
    EXPECT_TRUE(updatesOnMainThread);
    // The real clock and timers: a report every half second of recorded time.
    EXPECT_GE(updates.front().first, 0.49);
    // Pairs compare by seconds first and by bytes where the seconds are equal, so neither time
    // nor, within one time, file size may go back.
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

// Each case records the same kind of content through a new engine and compares only the movie's
// size and profile. The window's size is the one read back from the server, not the one asked for
// in its geometry.
TEST_F(FfmpegRecordingTest, ARegionAndAWindowAreRecordedAtTheirEvenPixelSize)
{
    OwnDisplay display(QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(display.isRunning());

    const TestWindow window(QStringLiteral("401x301+40+40"));
    const QByteArray &id = window.id;
    const QSize &windowSize = window.size;
    // An empty id would turn into window number 0 in the cases below, so the test ends here if the
    // window never showed.
    ASSERT_FALSE(id.isEmpty());
    ASSERT_FALSE(windowSize.isEmpty());

    const struct
    {
        const char *name;
        CaptureContent content;
        // Each side rounded down to an even number: the region of 1001×601 becomes 1000×600, and
        // for the window `& ~1` clears the lowest bit, so 401 gives 400 and 400 stays.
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
        // The real window must have the size its content claims before the engine starts, and
        // --sync waits for that. The resizing case stays last, because the one before it relies on
        // the size read at the beginning.
        if (c.windowSize) {
            ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"),
                                                         QString::fromLatin1(id), QString::number(c.windowSize->width()),
                                                         QString::number(c.windowSize->height())}));
        }
        // recordFor looks at the last report: one left from the case before, already at 1.0 s or
        // more, would end the wait at once.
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

// Records about a second, pauses for a second and records another, then compares the engine's
// count with the movie: about 2 s recorded against about 3 s of picture. The margin of 0.7 s
// leaves 0.3 s for the pause to come out shorter.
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
    // The second stretch is measured from the last report, since the first may have run past 1.0 s
    // before the pause took hold. There is a report to read because recordFor has waited for one.
    const double before = updates.back().first;
    ASSERT_TRUE(spinUntil([&] { return updates.back().first >= before + 1.0; }, 30s));
    const auto result = runTask(engine->stop());

    EXPECT_TRUE(result.microphoneAudioSaved);
    // Still one after the resume: going on with the recording does not announce the microphone
    // again.
    EXPECT_EQ(micConnected, 1);
    const MovieFacts movie = facts(result.url);
    EXPECT_EQ(movie.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(movie.audioCodec, QStringLiteral("aac"));
    // The pause stays in the movie, as a held frame and silence, but not in the recorded time.
    EXPECT_GT(movie.videoDuration, result.duration + 0.7);
    EXPECT_NEAR(movie.audioDuration, movie.videoDuration, 0.5);
    QFile::remove(result.url.toLocalFile());
}

// Every case must fail in start() with its own kind of error. The text before the colon records
// which exception type was caught, so the right message from the wrong type fails too.
TEST_F(FfmpegRecordingTest, WhatTheDesktopCannotGiveRefusesTheStart)
{
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    // Without it the first case could reach the sound server of the desktop the tests run on.
    NoSoundServer silence;
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    const struct
    {
        const char *name;
        bool microphone;
        QByteArray display;
        // The last case's region begins at 400 and is 640 wide, so its right edge lies at 1040 on
        // a screen of 640.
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
        // An empty name stands for no variable at all, not for one set to an empty string. Every
        // round sets or removes it anew, so no case inherits the display of the one before.
        if (c.display.isEmpty()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", c.display);
        }
        auto engine = make(options(c.microphone));
        // Stays as it is when nothing is thrown; it matches no expected beginning, so a start that
        // succeeds fails the case and says so.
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
        // Creates the empty file for the second path and closes it again as the temporary goes.
        // For the first path the open fails, as its folder does not exist, and the path stays
        // missing as intended.
        QFile(path).open(QIODevice::WriteOnly);
        EXPECT_THROW(RecordingBackendLoader::load(path), RecordingPlatformError) << path.toStdString();
    }
    EXPECT_NO_THROW(module());
}

// Drives the movie writer directly, with times given by hand, so neither a display nor the real
// clock affects the durations. Frames go in at 0, 0.1 and 0.2 s; an end at 2.0 s holds the third
// for 1.8 s, while without an end the movie stops at 0.2 s.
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
            // The writer may have to catch up between frames, so each append waits until it will
            // take one.
            ASSERT_TRUE(spinUntil([&] { return movie->isReadyForMoreVideo(); }));
            ASSERT_TRUE(movie->appendVideo(picture, time));
        }
        if (c.end) {
            movie->endSession(*c.end);
        }
        // Atomic, so that the completion may come on another thread while this one polls. Status
        // and file are read only after it has come.
        std::atomic<bool> finished{false};
        movie->finishWriting([&finished] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished.load(); }, 30s)) << c.name;
        EXPECT_EQ(movie->status(), MovieSink::Status::completed) << c.name;
        const MovieFacts written = facts(QUrl::fromLocalFile(path));
        EXPECT_NEAR(written.duration, c.duration, 0.01) << c.name;
        EXPECT_NEAR(written.videoDuration, c.duration, 0.01) << c.name;
        // The held time is the length of the last frame, not copies of it: the count stays at
        // three even for 2.0 s.
        EXPECT_EQ(written.videoFrames, 3) << c.name;
        QFile::remove(path);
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
    // Notes the time before the screen turns white, so no picture may show the flash earlier. The
    // white stays until frames from 400 ms after the beep are in, and the black before and after
    // keeps one flash apart from the next.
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
    // The movie's time zero is the capture time of the first frame delivered; every clock time
    // below is turned into movie time by subtracting it.
    const Clock::time_point start = watched->frameTimes().front();
    // Where the beeps begin: loud after a quiet stretch.
    std::vector<double> onsets;
    // 50 ms, or 2400 samples at 48 kHz. The gap is counted from the last loud sample, so the zero
    // crossings within a beep, a fraction of a millisecond each, do not split it in two.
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
    // The counts must agree before onset k can be compared with beep k.
    ASSERT_EQ(onsets.size(), beeps.size()) << "heard at " << heardAt.join(QStringLiteral(", ")).toStdString()
                                           << " s, in the movie at " << foundAt.join(QStringLiteral(", ")).toStdString();
    for (std::size_t k = 0; k < beeps.size(); ++k) {
        const double played = secondsBetween(start, beeps[k].played);
        const double heard = secondsBetween(start, beeps[k].heard);
        const double flashed = secondsBetween(start, flashes[k]);
        // The first bright picture near the flash. The search starts 0.1 s early so that a flash
        // shown too soon is found and fails below, yet late enough to pass over the pictures of
        // the flash before.
        const auto flash = std::find_if(movie->frames.begin(), movie->frames.end(), [&](const DecodedMovie::Frame &frame) {
            return frame.time > flashed - 0.1 && brightness(frame.image) > 0.5;
        });
        ASSERT_NE(flash, movie->frames.end()) << "flash " << k;
        std::cout << "beep " << k << ": played at " << played << " s, heard at " << heard << " s, in the movie at "
                  << onsets[k] << " s; flash shown at " << flash->time << " s\n";
        // It sounded between the two: in the movie it is no more than 40 ms off that span.
        EXPECT_GE(onsets[k], played - 0.040) << "beep " << k;
        // With a beep played at 1.000 s and heard at 1.030 s, the onset may lie from 0.960 to
        // 1.070 s.
        EXPECT_LE(onsets[k], heard + 0.040) << "beep " << k;
        EXPECT_GE(flash->time, flashed - 0.001) << "flash " << k;
    }
    QFile::remove(result.url.toLocalFile());
}
