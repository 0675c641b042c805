// What the real module's movie writes to the disk: the bytes it counts, a movie that cannot be
// written at all, a disk that fills up while recording or while paused, and the room the movie
// holds to be finished in.

#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "FfmpegRecordingFixture.h"
#include "support/PrivateTempFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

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

} // namespace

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
struct FillingTheDisk
{
    const char *name;
    bool fullDisk; // a small disk that fills up; otherwise the process's file size limit
    bool microphone;
    QString reason;
};

class ARecordingThatFillsTheDisk : public FfmpegRecordingTest, public ::testing::WithParamInterface<FillingTheDisk>
{
};

TEST_P(ARecordingThatFillsTheDisk, KeepsWhatItRecorded)
{
    const FillingTheDisk &c = GetParam();
    constexpr qint64 room = 2'500'000;
    // The disk before the servers: where none can be mounted, the test is skipped at once
    // instead of after starting them.
    std::optional<SmallDisk> disk;
    if (c.fullDisk) {
        disk.emplace(PrivateTempFiles::directory(), room);
        if (!disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << disk->error().toStdString();
        }
    }
    OwnDisplay display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning());
    OwnSoundServer sound;
    ASSERT_TRUE(sound.isRunning()) << sound.log().toStdString();
    // The size limit after the servers: a program started under it would inherit it.
    std::optional<FileSizeLimit> limit;
    if (!c.fullDisk) {
        limit.emplace(room);
    }
    const auto watched = std::make_shared<WatchedBackend>(std::make_shared<NoisyBackend>(module()));
    auto engine = make(options(c.microphone), watched);
    std::optional<QString> full;
    double recordedWhenFull = 0;
    Clock::time_point foundFull;
    QStringList failures;
    ScreenRecordingEngine::Callbacks callbacks = engine->callbacks();
    callbacks.onDiskFull = [&](const QString &text) {
        full = text;
        recordedWhenFull = updates.empty() ? 0 : updates.back().first;
        foundFull = Clock::now();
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
    // written: the track's length then ends no earlier than the picture that many before
    // the last. The last picture lasts until the next one was taken, before the disk was
    // found full (on a busy machine, that may be well over a thirtieth of a second after
    // it), and the length read, which the pictures' decoding times may shorten, ends no later.
    constexpr std::size_t bFrames = 3;
    const auto &frames = decoded->frames;
    const double lastPicture = frames.back().time;
    const double earliestEnd = frames[frames.size() - std::min(frames.size(), bFrames + 1)].time;
    EXPECT_GE(movie.videoDuration, earliestEnd)
        << c.name << ": the last pictures at " << earliestEnd << " … " << lastPicture << " s";
    const double foundFullAt = secondsBetween(watched->frameTimes().front(), foundFull);
    EXPECT_LE(movie.videoDuration, foundFullAt) << c.name << ": the disk found full at " << foundFullAt << " s";
    std::cout << c.name << ": full after " << recordedWhenFull << " s recorded (found at " << foundFullAt
              << " s of the movie); the movie keeps " << movie.videoDuration << " s (its last picture at "
              << lastPicture << " s), "
              << decoded->frames.size() << " frames, "
              << QFileInfo(path).size() << " bytes\n";
    QFile::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    MovieWriting, ARecordingThatFillsTheDisk,
    ::testing::Values(
        FillingTheDisk{"AFullDiskWithTheMicrophone", true, true, QStringLiteral("No space left on device")},
        FillingTheDisk{"TheFileSizeLimit", false, false, QStringLiteral("File too large")}),
    [](const ::testing::TestParamInfo<FillingTheDisk> &info) { return std::string(info.param.name); });

// The disk's room runs out between two pictures: the movie keeps the pictures written before,
// and shows every one its index lists, the last until the next one was taken. The pictures are
// 40 ms apart, so each one's time is a whole number of milliseconds, the unit of the movie's
// length in its container: a last picture that lasted no time would end the movie exactly where
// it starts, and not be shown at all.
struct CuttingTheMovieShort
{
    const char *name;
    bool fullDisk; // a small disk that fills up; otherwise the process's file size limit
    // One picture of noise throughout, which the encoder codes out of order (a later picture
    // first, those before it from both sides); otherwise new noise each picture.
    bool still;
    qint64 bitRate;
    qint64 room;
};

class AMovieCutShortByTheDisk : public FfmpegRecordingTest, public ::testing::WithParamInterface<CuttingTheMovieShort>
{
};

TEST_P(AMovieCutShortByTheDisk, ShowsEveryPictureItIndexes)
{
    constexpr QSize size(320, 240);
    constexpr std::chrono::microseconds spacing(40'000);
    const QString folder = PrivateTempFiles::directory();
    const CuttingTheMovieShort &c = GetParam();
    std::optional<SmallDisk> disk;
    std::optional<FileSizeLimit> limit;
    if (c.fullDisk) {
        disk.emplace(folder, c.room);
        if (!disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << disk->error().toStdString();
        }
    } else {
        limit.emplace(c.room);
    }
    const QString path = folder + QStringLiteral("/cut.mov");
    std::unique_ptr<MovieSink> movie = module()->makeMovieSink(path).value;
    ASSERT_TRUE(movie) << c.name;
    std::atomic<bool> full{false};
    movie->setOnFailure([&full] { full = true; });
    ASSERT_TRUE(movie->addVideoInput({size, c.bitRate})) << c.name;
    ASSERT_TRUE(movie->startWriting()) << c.name;
    QRandomGenerator random(21);
    QImage picture(size, QImage::Format_RGB32);
    // A minute of pictures at most: either picture fills the room long before.
    for (int i = 0; i < 1500 && !full; ++i) {
        if (i == 0 || !c.still) {
            random.fillRange(reinterpret_cast<quint32 *>(picture.bits()), picture.sizeInBytes() / 4);
        }
        ASSERT_TRUE(spinUntil([&] { return full || movie->appendVideo(picture, spacing * i); }, 30s)) << c.name;
    }
    ASSERT_TRUE(full) << c.name << ": the room never ran out";
    std::atomic<bool> finished{false};
    movie->finishWriting([&finished] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished.load(); }, 30s)) << c.name;
    EXPECT_EQ(movie->status(), MovieSink::Status::completed)
        << c.name << ": " << movie->error().value_or(QString()).toStdString();
    movie.reset();
    EXPECT_LE(QFileInfo(path).size(), c.room) << c.name;

    const MovieFacts written = facts(QUrl::fromLocalFile(path));
    const auto decoded = decodeMovie(path);
    ASSERT_TRUE(decoded) << c.name;
    ASSERT_GE(decoded->frames.size(), 2u) << c.name;
    EXPECT_EQ(qint64(decoded->frames.size()), written.videoFrames) << c.name;
    const double lastPicture = decoded->frames.back().time;
    EXPECT_NEAR(written.duration, lastPicture + 0.040, 0.0005) << c.name;
    std::cout << c.name << ": " << decoded->frames.size() << " pictures of " << written.videoFrames
              << " indexed, the last at " << lastPicture << " s; the movie lasts " << written.duration << " s, "
              << QFileInfo(path).size() << " bytes\n";
    QFile::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    MovieWriting, AMovieCutShortByTheDisk,
    ::testing::Values(CuttingTheMovieShort{"NewNoiseEachPictureTheFileSizeLimit", false, false, 3'000'000, 1'500'000},
                      CuttingTheMovieShort{"AStillPictureTheFileSizeLimit", false, true, 500'000, 150'000},
                      CuttingTheMovieShort{"NewNoiseEachPictureAFullDisk", true, false, 3'000'000, 1'500'000}),
    [](const ::testing::TestParamInfo<CuttingTheMovieShort> &info) { return std::string(info.param.name); });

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
