/*
 * Feeds timed video and sound samples straight into a recording writer and checks what reaches a
 * fake movie. Each test calls make() first, which ties the writer to the current backend and flags
 * and collects its reports in counters and lists. Samples are handled within the append call, but
 * work the writer puts on its queue waits in a list until the test runs it, so the state before
 * and after can both be checked. finish() drains that list and returns the outcome. Sample times
 * are in milliseconds on the capture's clock, while the movie's times count from its first
 * complete frame.
 */
#include "features/capture/attachments/screenrecording/RecordingWriter.h"
#include "RecordingFakes.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using std::chrono::microseconds;

namespace {

// The writer's sample path run synchronously on the test thread, as its queue would run it.
class RecordingWriterTest : public ::testing::Test
{
public:
    // Declared before the writer, so it is destroyed after it: the folder that holds the movie
    // outlasts the writer using it.
    ScopedUserFolders folders;
    std::shared_ptr<FakeRecordingBackend> backend = std::make_shared<FakeRecordingBackend>();
    // Shared with the writer: tests read from it whether the writer has stopped taking samples,
    // and set the pause and stop times in it.
    std::shared_ptr<RecordingWriter::Flags> flags = std::make_shared<RecordingWriter::Flags>();
    // Work the writer has handed over but which has not run yet; nothing here runs until
    // runQueued().
    std::vector<std::function<void()>> queued;
    // Counts reports, not samples: two sounds taken by a started movie still leave it at 1.
    int micSamplesReceived = 0;
    int micConnected = 0;
    QStringList warnings;
    QStringList movieFailures;
    QStringList disksFull;
    std::shared_ptr<RecordingWriter> writer;

    // Uses the backend and flags as they are at the call, so a test that replaces either must do
    // so before calling this. The reports capture the fixture, which owns the writer.
    void make(RecordingConfiguration configuration)
    {
        RecordingWriter::Reports reports;
        reports.micSamplesReceived = [this] { ++micSamplesReceived; };
        reports.micConnected = [this] { ++micConnected; };
        reports.warning = [this](const QString &text) { warnings << text; };
        reports.movieFailed = [this](const QString &text) { movieFailures << text; };
        reports.diskFull = [this](const QString &text) { disksFull << text; };
        writer = std::make_shared<RecordingWriter>(backend, folders.root() + QStringLiteral("/movie.mov"),
                                                   configuration, flags, reports,
                                                   [this](std::function<void()> work) { queued.push_back(work); });
    }

    static RecordingConfiguration withMicrophone(bool on)
    {
        RecordingConfiguration configuration;
        configuration.captureMicrophone = on;
        return configuration;
    }

    // Runs what the writer put on its queue, in order.
    void runQueued()
    {
        while (!queued.empty()) {
            // The work is moved out and erased before it runs, since it may queue more; growing
            // the vector could otherwise move the function while it is running.
            auto work = std::move(queued.front());
            queued.erase(queued.begin());
            work();
        }
    }

    // The callback writes to a local variable, so the outcome has to arrive before the queue is
    // empty. If it doesn't, the expectation fails and the cancelled error returned instead can't
    // pass for a finished movie.
    RecordingWriter::Outcome finish()
    {
        std::optional<RecordingWriter::Outcome> outcome;
        writer->finish([&](RecordingWriter::Outcome o) { outcome = std::move(o); });
        runQueued();
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(ScreenRecordingError::cancelled());
    }

    // Absent means the movie was finished. An error without a text of its own gives a placeholder,
    // so it isn't mistaken for success.
    static std::optional<QString> failureOf(const RecordingWriter::Outcome &outcome)
    {
        if (const auto *error = std::get_if<ScreenRecordingError>(&outcome)) {
            return error->errorDescription().value_or(QStringLiteral("(no text)"));
        }
        return std::nullopt;
    }

    // Expected times are written in milliseconds and compared in microseconds: 67 becomes 67,000.
    static std::vector<microseconds> ms(std::initializer_list<int> values)
    {
        std::vector<microseconds> out;
        for (int v : values) {
            out.push_back(microseconds(v * 1000));
        }
        return out;
    }
};

} // namespace

TEST_F(RecordingWriterTest, TheMovieStartsAtTheFirstCompleteFrameWithItsEvenSizeAndTheQualitysBitRate)
{
    RecordingConfiguration configuration = withMicrophone(false);
    configuration.quality = RecordingQuality::hd1080;
    make(configuration);
    // Idle and blank frames neither make a movie nor set its start. The complete frame at 166
    // becomes time 0, the idle one at 200 is skipped, and the one at 233 lands at 67.
    writer->appendVideoSample(frameAt(100, {1001, 601}, VideoSample::Status::idle));
    writer->appendVideoSample(frameAt(133, {1001, 601}, VideoSample::Status::blank));
    EXPECT_FALSE(writer->hasMovie());

    writer->appendVideoSample(frameAt(166, {1001, 601}));
    writer->appendVideoSample(frameAt(200, {1001, 601}, VideoSample::Status::idle));
    writer->appendVideoSample(frameAt(233, {1001, 601}));

    EXPECT_EQ(backend->sinksMade, 1);
    ASSERT_TRUE(backend->movie->video);
    EXPECT_EQ(backend->movie->video->size, QSize(1000, 600));
    EXPECT_EQ(backend->movie->video->averageBitRate, 6'000'000);
    EXPECT_TRUE(backend->movie->started);
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 67}));
}

TEST_F(RecordingWriterTest, AMovieThatCannotBeMadeCostsOnlyThatFrame)
{
    make(withMicrophone(false));
    // Only the first attempt to make a movie fails. The frame at 10 is lost, and the next one
    // makes the movie and becomes time 0 rather than 33.
    backend->sinkFailures = 1;
    writer->appendVideoSample(frameAt(10));
    EXPECT_FALSE(writer->hasMovie());
    writer->appendVideoSample(frameAt(43));
    EXPECT_TRUE(writer->hasMovie());
    EXPECT_EQ(backend->movie->frameTimes(), ms({0}));
}

TEST_F(RecordingWriterTest, WithTheMicrophoneTheFirstFrameWaitsForTheFirstSound)
{
    make(withMicrophone(true));
    // Sound before any frame has no movie to go to, and does not count as received.
    writer->appendMicrophoneSample(soundAt(5));
    EXPECT_EQ(micSamplesReceived, 0);

    // This frame makes the movie and fixes its zero at 100, but is held back until sound arrives.
    writer->appendVideoSample(frameAt(100));
    writer->appendVideoSample(frameAt(133));  // dropped while the first waits
    EXPECT_TRUE(writer->hasMovie());
    EXPECT_FALSE(writer->sessionStarted());
    EXPECT_EQ(backend->movie->frameCount(), 0u);

    // The first sound gives the movie its audio format and lets the held frame through at 0. The
    // sound itself lands at 40, since times still count from the frame and not from the sound.
    writer->appendMicrophoneSample(soundAt(140));
    writer->appendVideoSample(frameAt(166));
    writer->appendMicrophoneSample(soundAt(150));

    EXPECT_TRUE(writer->sessionStarted());
    EXPECT_EQ(backend->movie->audio, (AudioFormat{48'000, 2}));
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 66}));
    EXPECT_EQ(backend->movie->soundTimesCopy(), ms({40, 50}));
    EXPECT_EQ(micSamplesReceived, 1);
    EXPECT_EQ(micConnected, 1);
}

TEST_F(RecordingWriterTest, AMicrophoneThatStaysSilentDoesNotCostThePicture)
{
    make(withMicrophone(true));
    writer->appendVideoSample(frameAt(100));
    // 2900 ms after the first frame, so the writer is still waiting.
    writer->appendVideoSample(frameAt(3000));
    EXPECT_FALSE(writer->sessionStarted());

    // After three seconds without sound the movie starts without a sound track.
    writer->appendVideoSample(frameAt(3100));
    writer->appendVideoSample(frameAt(3133));
    writer->appendMicrophoneSample(soundAt(3140));
    // At 3100 the wait is exactly 3000 ms, which is enough: the held frame is written at 0 and the
    // current one at 3000. The later sound finds no track and is dropped.
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 3000, 3033}));
    EXPECT_FALSE(backend->movie->audio);
    EXPECT_TRUE(backend->movie->soundTimesCopy().empty());

    const auto outcome = finish();
    // The message dereferences the optional only when the assertion fails, which is when it holds
    // a text.
    ASSERT_FALSE(failureOf(outcome)) << failureOf(outcome)->toStdString();
    EXPECT_FALSE(std::get<RecordingWriter::Finished>(outcome).microphoneAudioSaved);
}

TEST_F(RecordingWriterTest, StoppedWhileTheFirstFrameWaitsForSoundKeepsThatFrame)
{
    make(withMicrophone(true));
    writer->appendVideoSample(frameAt(100));
    // Finishing writes the held frame instead of waiting for sound, so a very short recording
    // still has a picture.
    const auto outcome = finish();
    ASSERT_FALSE(failureOf(outcome));
    EXPECT_FALSE(std::get<RecordingWriter::Finished>(outcome).microphoneAudioSaved);
    EXPECT_EQ(backend->movie->frameTimes(), ms({0}));
    EXPECT_TRUE(backend->movie->finished);
}

TEST_F(RecordingWriterTest, RefusedSoundWarnsOnceAfterThirtyInARow)
{
    make(withMicrophone(true));
    writer->appendVideoSample(frameAt(0));
    writer->appendMicrophoneSample(soundAt(10));
    ASSERT_EQ(micConnected, 1);

    backend->movie->refuseAudio = true;
    int at = 20;
    // 29 refusals stay one short of the warning. Without the reset by the accepted sound below,
    // the first refusal of the second run would be the thirtieth.
    for (int i = 0; i < 29; ++i) {
        writer->appendMicrophoneSample(soundAt(at += 10));
    }
    backend->movie->refuseAudio = false;
    writer->appendMicrophoneSample(soundAt(at += 10));  // resets the count
    backend->movie->refuseAudio = true;
    for (int i = 0; i < 29; ++i) {
        writer->appendMicrophoneSample(soundAt(at += 10));
    }
    EXPECT_TRUE(warnings.isEmpty());
    writer->appendMicrophoneSample(soundAt(at += 10));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Microphone audio could not be written to the recording file.")});
    // Enough refusals for another thirty in a row, yet the warning isn't repeated.
    for (int i = 0; i < 40; ++i) {
        writer->appendMicrophoneSample(soundAt(at += 10));
    }
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(micConnected, 1);
}

TEST_F(RecordingWriterTest, AFailedMovieStopsTakingSamplesAndSaysWhy)
{
    make(withMicrophone(false));
    writer->appendVideoSample(frameAt(0));
    backend->movie->failWhileWriting = true;
    writer->appendVideoSample(frameAt(33));
    EXPECT_TRUE(flags->isStopping);
    // The sink would accept frames again, so the frame at 66 is missing because the writer has
    // stopped, not because the movie refused it.
    backend->movie->failWhileWriting = false;
    writer->appendVideoSample(frameAt(66));
    EXPECT_EQ(backend->movie->frameCount(), 1u);
    // The movie's failure comes back through the writer's queue, as its sink reports it.
    EXPECT_TRUE(movieFailures.isEmpty());
    runQueued();
    EXPECT_EQ(movieFailures, QStringList{QStringLiteral("Input/output error")});
    EXPECT_TRUE(disksFull.isEmpty());
}

TEST_F(RecordingWriterTest, AFullDiskStopsTakingSamplesAndKeepsWhatWasWritten)
{
    make(withMicrophone(true));
    writer->appendVideoSample(frameAt(0));
    writer->appendMicrophoneSample(soundAt(10));
    writer->appendVideoSample(frameAt(33));
    backend->movie->diskFull = true;
    writer->appendVideoSample(frameAt(66));
    // The movie's report comes back through the writer's queue; from then on nothing is taken.
    runQueued();
    EXPECT_TRUE(flags->isStopping);
    // A full disk has its own report, apart from a failed movie, because the recording can still
    // be finished with what it holds.
    EXPECT_EQ(disksFull, QStringList{QStringLiteral("No space left on device")});
    EXPECT_TRUE(movieFailures.isEmpty());
    writer->appendVideoSample(frameAt(100));
    writer->appendMicrophoneSample(soundAt(110));

    const auto outcome = finish();
    EXPECT_EQ(failureOf(outcome), std::nullopt);
    EXPECT_TRUE(std::get<RecordingWriter::Finished>(outcome).microphoneAudioSaved);
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 33}));
    EXPECT_EQ(backend->movie->soundTimesCopy(), ms({10}));
    EXPECT_TRUE(QFile::exists(backend->movie->path));
}

TEST_F(RecordingWriterTest, BusyMovieDropsFramesInsteadOfQueueingThem)
{
    make(withMicrophone(false));
    writer->appendVideoSample(frameAt(0));
    backend->movie->videoBusy = true;
    writer->appendVideoSample(frameAt(33));
    backend->movie->videoBusy = false;
    writer->appendVideoSample(frameAt(66));
    // The dropped frame leaves a gap: the next one keeps its own time, 66, and doesn't move up to
    // 33.
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 66}));
}

TEST_F(RecordingWriterTest, FinishOutcomes)
{
    const struct
    {
        const char *name;
        bool microphone;
        // Takes the fixture as an argument because the writer and backend are replaced for each
        // row, after this table is built.
        std::function<void(RecordingWriterTest &)> feed;
        std::optional<QString> failure;
        // Compared only when no failure is expected. It is true without a microphone too, as no
        // sound was asked for and none was lost.
        bool microphoneAudioSaved;
    } cases[] = {
        {"no complete frame ever", false,
         [](RecordingWriterTest &t) { t.writer->appendVideoSample(frameAt(0, {64, 36}, VideoSample::Status::idle)); },
         QStringLiteral("Recording failed: No video data was captured. Try recording for at least a few seconds."),
         false},
        {"without microphone", false, [](RecordingWriterTest &t) { t.writer->appendVideoSample(frameAt(0)); },
         std::nullopt, true},
        {"microphone delivered but nothing written", true,
         [](RecordingWriterTest &t) {
             // Set before any sound arrives, so the microphone delivers and starts the movie while
             // none of its sound is written.
             t.backend->movie->refuseAudio = true;
             t.writer->appendVideoSample(frameAt(0));
             t.writer->appendMicrophoneSample(soundAt(10));
             t.writer->appendMicrophoneSample(soundAt(20));
         },
         std::nullopt, false},
        {"microphone written", true,
         [](RecordingWriterTest &t) {
             t.writer->appendVideoSample(frameAt(0));
             t.writer->appendMicrophoneSample(soundAt(10));
         },
         std::nullopt, true},
        {"the movie fails with a reason", false,
         [](RecordingWriterTest &t) {
             t.writer->appendVideoSample(frameAt(0));
             t.backend->movie->finishFails = true;
             t.backend->movie->finishError = QStringLiteral("No space left on device");
         },
         QStringLiteral("Recording failed: No space left on device"), false},
        {"the movie fails without a reason", false,
         [](RecordingWriterTest &t) {
             t.writer->appendVideoSample(frameAt(0));
             t.backend->movie->finishFails = true;
         },
         QStringLiteral("Recording failed: Unknown error"), false},
    };
    for (const auto &c : cases) {
        // Settings on the fake movie and a stop recorded in the flags would carry over to the next
        // row, so both are made anew before the writer that uses them.
        backend = std::make_shared<FakeRecordingBackend>();
        flags = std::make_shared<RecordingWriter::Flags>();
        make(withMicrophone(c.microphone));
        c.feed(*this);
        const auto outcome = finish();
        EXPECT_EQ(failureOf(outcome), c.failure) << c.name;
        if (!c.failure) {
            EXPECT_EQ(std::get<RecordingWriter::Finished>(outcome).microphoneAudioSaved, c.microphoneAudioSaved)
                << c.name;
            EXPECT_TRUE(QFile::exists(backend->movie->path)) << c.name;
        }
        // Whatever the end, the writer has let go of the movie.
        EXPECT_FALSE(writer->hasMovie()) << c.name;
    }
}

TEST_F(RecordingWriterTest, TheFacecamIsBurnedIntoItsCornerWhileRunningAndVisible)
{
    RecordingConfiguration configuration = withMicrophone(false);
    configuration.facecamStyle.corner = FacecamCorner::bottomRight;
    configuration.facecamStyle.sizeFraction = 0.25;
    make(configuration);
    const auto facecam = std::make_shared<FakeFacecam>(configuration.facecamStyle);
    writer->setFacecamCompositor(facecam);
    const QSize size(400, 200);  // side 50, placed at (334, 134)

    writer->appendVideoSample(frameAt(0, size));  // facecam not running yet
    runTask(facecam->start());
    writer->appendVideoSample(frameAt(33, size));
    configuration.facecamStyle.isVisible = false;
    // Takes effect from the next frame; the frames already written keep the facecam as it was.
    writer->setConfiguration(configuration);
    writer->appendVideoSample(frameAt(66, size));
    configuration.facecamStyle.isVisible = true;
    configuration.facecamStyle.corner = FacecamCorner::topLeft;
    writer->setConfiguration(configuration);
    writer->appendVideoSample(frameAt(100, size));

    ASSERT_EQ(backend->movie->frameCount(), 4u);
    const QRgb grey = QColor(Qt::darkGray).rgb();
    const QRgb red = QColor(Qt::red).rgb();
    // Forces the alpha to opaque, so a pixel compares equal to QColor's rgb() whatever the frame's
    // format keeps in those bits.
    const auto pixel = [&](std::size_t frame, int x, int y) { return backend->movie->frame(frame).pixel(x, y) | 0xff000000; };
    EXPECT_EQ(pixel(0, 360, 160), grey);
    EXPECT_EQ(pixel(1, 360, 160), red);
    EXPECT_EQ(pixel(1, 330, 160), grey);  // left of the square
    // The square spans 134 to 184 from the top, so 188 lies below it, within the 16 pixel margin.
    EXPECT_EQ(pixel(1, 360, 188), grey);  // inside the bottom margin
    EXPECT_EQ(pixel(1, 10, 10), grey);
    EXPECT_EQ(pixel(2, 360, 160), grey);  // hidden: written without it
    EXPECT_EQ(pixel(3, 40, 40), red);     // visible again, in its new corner
    EXPECT_EQ(pixel(3, 360, 160), grey);
    // The new style has also reached the compositor itself, not just the place where the writer
    // draws it.
    EXPECT_EQ(facecam->style().corner, FacecamCorner::topLeft);
}

TEST_F(RecordingWriterTest, WhatWasCapturedBeforeAPauseOrTheStopIsWrittenHoweverLateItComes)
{
    make(withMicrophone(true));
    // Paused from 200 to 500 ms and stopped at 600 ms while these were still on their way.
    flags->pauseBegan = 200'000;
    flags->pauseEnded = 500'000;
    flags->stopTime = 600'000;
    // Samples are judged by their own times, although the pause and the stop are already set. The
    // frame at 210 falls in the pause and the one at 610 after the stop, so both are dropped, as
    // are their sounds at 220 and 620.
    for (const int ms : {100, 150, 210, 520, 560, 610}) {
        writer->appendVideoSample(frameAt(ms));
        writer->appendMicrophoneSample(soundAt(ms + 10));
    }

    EXPECT_FALSE(failureOf(finish()));
    // The pause is not cut out of the timeline: the frame at 520 lands at 520 - 100 = 420, leaving
    // a gap after 50.
    EXPECT_EQ(backend->movie->frameTimes(), ms({0, 50, 420, 460}));
    EXPECT_EQ(backend->movie->soundTimesCopy(), ms({10, 60, 430, 470}));
    // The movie lasts until the stop.
    EXPECT_EQ(backend->movie->endTimeCopy(), microseconds(500'000));
}
