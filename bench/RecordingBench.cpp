// Screen recording under load: records the X display named by DISPLAY through the real
// recording module for a while and reports the movie's length against the time recorded,
// frames captured and written, CPU time, and the movie's size against the size estimate the
// recording shows (run by recording-bench.sh, which also provides the changing content and
// the load, and compares with the ffmpeg command line).
//
//   recording_bench animate                      full-screen changing content until killed
//   recording_bench record <seconds> <hd720|hd1080> <module> <width> <height> [keep-movie-as]

#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "testsupport/RunTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <sys/resource.h>

using namespace kestrik;

namespace {

// Scrolling lines of text and coloured blocks with a moving box: content like a scrolled
// document or a running app, different in every frame.
class ChangingContent final : public QWidget
{
public:
    // Every picture is a function of m_step alone: the timer only advances the step and asks for a
    // repaint, so an extra paint event between two ticks draws the same picture again.
    ChangingContent()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        timer->start(33);  // a new picture for every captured frame
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The hue moves one degree every two steps, so the background takes 720 steps, about 24
        // seconds at 33 ms each, to come round.
        painter.fillRect(rect(), QColor::fromHsv((m_step / 2) % 360, 40, 250));
        const int lineHeight = 24;
        const int offset = (m_step * 3) % lineHeight;
        for (int y = -offset, line = m_step * 3 / lineHeight; y < height(); y += lineHeight, ++line) {
            painter.fillRect(20, y + 4, 16, 16, QColor::fromHsv((line * 37) % 360, 200, 220));
            painter.setPen(Qt::black);
            painter.drawText(48, y + 18,
                             QStringLiteral("Line %1 — the quick brown fox jumps over the lazy dog, %2 times over")
                                 .arg(line)
                                 .arg(line * 7 % 97));
        }
        // The lower bound of 1 keeps the remainder defined when the widget is 200 px wide or less.
        // At 1920 px the box travels 1720 px, 7 per step, and jumps back to the left after about
        // 246 steps.
        const int x = (m_step * 7) % std::max(1, width() - 200);
        painter.fillRect(x, height() / 3, 200, 150, QColor::fromHsv((m_step * 5) % 360, 255, 255));
    }

private:
    int m_step = 0;
};

// Frames captured while the user records, and the capture time of the first (the movie's
// time 0), in microseconds on the recording clock.
struct CaptureCounts
{
    // Atomic, as the frame handler may run on another thread than record(), which clears the flag
    // and reads the figures.
    std::atomic<long> frames{0};
    std::atomic<bool> counting{true};
    // -1 means that no frame has been counted yet.
    std::atomic<std::int64_t> firstFrameTime{-1};
};

class CountingFrameSource final : public FrameSource
{
public:
    CountingFrameSource(std::unique_ptr<FrameSource> inner, std::shared_ptr<CaptureCounts> counts)
        : m_inner(std::move(inner))
        , m_counts(std::move(counts))
    {
    }
    std::optional<QString> startCapture(Handler handler) override
    {
        // The handler holds its own reference to the counts rather than to this object, so a late
        // frame can't reach counts that are gone.
        return m_inner->startCapture([counts = m_counts, handler](VideoSample sample) {
            if (counts->counting) {
                ++counts->frames;
                // The exchange succeeds only while the stored time is still -1, so the first
                // counted frame sets it and later ones leave it alone. A failed exchange writes
                // the stored value into `none`, which is why it is set afresh for each frame.
                std::int64_t none = -1;
                counts->firstFrameTime.compare_exchange_strong(none, sample.presentationTime.count());
            }
            // Passed on even when counting has ended: the flag changes the figures, not what the
            // movie receives. The sample is moved, so its time has to be read before this.
            handler(std::move(sample));
        });
    }
    std::optional<QString> stopCapture() override { return m_inner->stopCapture(); }

private:
    std::unique_ptr<FrameSource> m_inner;
    std::shared_ptr<CaptureCounts> m_counts;
};

// The real module's movie, counting the frames it was too busy to take.
class CountingSink final : public MovieSink
{
public:
    CountingSink(std::unique_ptr<MovieSink> inner, std::shared_ptr<std::atomic<long>> busy)
        : m_inner(std::move(inner))
        , m_busy(std::move(busy))
    {
    }
    bool addVideoInput(const VideoSettings &settings) override { return m_inner->addVideoInput(settings); }
    bool addAudioInput(const AudioFormat &format) override { return m_inner->addAudioInput(format); }
    bool startWriting() override { return m_inner->startWriting(); }
    Status status() const override { return m_inner->status(); }
    std::optional<QString> error() const override { return m_inner->error(); }
    void setOnFailure(std::function<void()> handler) override { m_inner->setOnFailure(std::move(handler)); }
    std::int64_t bytesWritten() const override { return m_inner->bytesWritten(); }
    // Counts refusals, one for each time the caller asks and the movie isn't ready. The counter
    // sits behind a pointer, so this const method can raise it. It doesn't look at the `counting`
    // flag, so refusals after stop are included.
    bool isReadyForMoreVideo() const override
    {
        const bool ready = m_inner->isReadyForMoreVideo();
        if (!ready) {
            ++*m_busy;
        }
        return ready;
    }
    bool isReadyForMoreAudio() const override { return m_inner->isReadyForMoreAudio(); }
    bool appendVideo(const QImage &frame, std::chrono::microseconds time) override
    {
        return m_inner->appendVideo(frame, time);
    }
    bool appendAudio(const AudioSample &sample, std::chrono::microseconds time) override
    {
        return m_inner->appendAudio(sample, time);
    }
    void markVideoFinished() override { m_inner->markVideoFinished(); }
    void markAudioFinished() override { m_inner->markAudioFinished(); }
    void endSession(std::chrono::microseconds time) override { m_inner->endSession(time); }
    void finishWriting(std::function<void()> completion) override { m_inner->finishWriting(std::move(completion)); }
    void cancelWriting() override { m_inner->cancelWriting(); }

private:
    std::unique_ptr<MovieSink> m_inner;
    std::shared_ptr<std::atomic<long>> m_busy;
};

// The real module's backend, counting the frames its screen source delivers and those its
// movie was too busy to take.
class CountingBackend final : public RecordingBackend
{
public:
    explicit CountingBackend(std::shared_ptr<RecordingBackend> inner)
        : m_inner(std::move(inner))
    {
    }
    // Frames grabbed once the user has pressed stop are not part of the recording.
    std::shared_ptr<CaptureCounts> captured = std::make_shared<CaptureCounts>();
    // Shared with every sink made below, so the total can still be read once the engine has let go
    // of its sink.
    std::shared_ptr<std::atomic<long>> encoderBusy = std::make_shared<std::atomic<long>>(0);

    std::optional<QString> screenCaptureUnavailableReason() const override
    {
        return m_inner->screenCaptureUnavailableReason();
    }
    Opened<FrameSource> openFrameSource(const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration) override
    {
        Opened<FrameSource> opened = m_inner->openFrameSource(content, configuration);
        // An opening without a value goes back as it came, so the wrapper never forwards to a null
        // source.
        if (opened.value) {
            opened.value = std::make_unique<CountingFrameSource>(std::move(opened.value), captured);
        }
        return opened;
    }
    Opened<AudioSource> openMicrophone() override { return m_inner->openMicrophone(); }
    Opened<MovieSink> makeMovieSink(const QString &filePath) override
    {
        Opened<MovieSink> opened = m_inner->makeMovieSink(filePath);
        if (opened.value) {
            opened.value = std::make_unique<CountingSink>(std::move(opened.value), encoderBusy);
        }
        return opened;
    }

private:
    std::shared_ptr<RecordingBackend> m_inner;
};

struct MovieFigures
{
    // Stays -1 when the file can't be opened or read, or has no video stream; record() turns that
    // into a failing exit status.
    long long frames = -1;
    double duration = 0;
};

// Takes the figures from what the container states about itself, without decoding any frames.
MovieFigures figuresOf(const QString &path)
{
    MovieFigures figures;
    AVFormatContext *input = nullptr;
    // On failure avformat_open_input frees the context itself, so the early return has nothing to
    // close.
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return figures;
    }
    if (avformat_find_stream_info(input, nullptr) >= 0) {
        // Durations come in units of AV_TIME_BASE, a millionth of a second: 10500000 becomes 10.5
        // s. An unknown duration is a negative number and is given as 0.
        figures.duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                figures.frames = input->streams[i]->nb_frames;
            }
        }
    }
    avformat_close_input(&input);
    return figures;
}

// record() subtracts a frame's capture time from this value, so both have to be on the same steady
// clock.
std::int64_t microsecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// User and system time of all the process's threads together, so over an interval it can exceed
// the wall time.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int record(double seconds, RecordingQuality quality, const QString &module, int width, int height,
           const QString &keepAs)
{
    // Kept under its own type so that the counters can be read after the recording; the engine
    // gets this same instance each time it asks for a backend.
    const auto backend = std::make_shared<CountingBackend>(RecordingBackendLoader::load(module));
    RecordingConfiguration configuration;
    configuration.quality = quality;
    configuration.captureMicrophone = false;
    configuration.maxDurationSeconds = 3600;
    ScreenRecordingEngine::Dependencies dependencies;
    dependencies.backend = [backend] { return backend; };
    ScreenRecordingEngine engine(configuration, dependencies);

    // Taken after the module is loaded and the engine built, so neither counts in the CPU or wall
    // time.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    test::runTask(engine.start(CaptureContent::screen(QRectF(0, 0, width, height), 1.0)));
    // The condition never holds, so this waits out the whole time: 2.5 seconds gives 2500 ms.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(qint64(seconds * 1000)));
    // Cleared before stop is asked for, so frames that arrive while the movie is being finished
    // don't count as captured.
    backend->captured->counting = false;
    const std::int64_t stoppedAt = microsecondsNow();
    const auto result = test::runTask(engine.stop(), std::chrono::minutes(5));
    // Wall and CPU time both run from before start to the end of stop, so they include finishing
    // the movie but not the reading of its figures below.
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    const QString path = result.url.toLocalFile();
    const long captured = backend->captured->frames;
    const MovieFigures movie = figuresOf(path);
    const long long written = movie.frames;
    // From the first frame, the movie's time 0, to the press of stop.
    const double recorded = double(stoppedAt - backend->captured->firstFrameTime) / 1e6;
    // Read now, because the file is moved or deleted at the end.
    const qint64 size = QFile(path).size();
    // Bits per second to bytes: 10 s at 4,000,000 bit/s would give 5 MB.
    const double estimate = result.duration * double(averageVideoBitRate(quality)) / 8;
    std::printf("%dx%d %s, %.1f s recorded (%.1f s wall)\n", width, height, qPrintable(rawValue(quality)),
                result.duration, elapsed);
    std::printf("  movie: %.3f s long for %.3f s recorded from its first frame to stop (%+.3f s)\n", movie.duration,
                recorded, movie.duration - recorded);
    // Drops are the difference between the two counts: 300 captured and 294 written print as 6, or
    // 2.00%. The frame rate divides by the whole wall time, so it comes out a little below the
    // rate during the recording itself.
    std::printf("  frames: %ld captured (%.1f fps), %lld written, %ld dropped by the pipeline (%.2f%%; %ld while "
                "the encoder was busy)\n",
                captured, captured / elapsed, written, captured - long(written),
                captured > 0 ? 100.0 * double(captured - written) / double(captured) : 0.0, long(*backend->encoderBusy));
    // Linux gives ru_maxrss in KiB, hence the division by 1024 for MiB. It is the peak over the
    // life of the process, not just of the recording.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  CPU: %.1f s = %.0f%% of one core (%.0f%% of two); peak memory %.0f MiB\n", cpu, 100 * cpu / elapsed,
                50 * cpu / elapsed, double(usage.ru_maxrss) / 1024);
    std::printf("  file: %.1f MB vs estimate %.1f MB (%.0f%%)\n", double(size) / 1e6, estimate / 1e6,
                estimate > 0 ? 100.0 * double(size) / estimate : 0.0);
    if (!keepAs.isEmpty()) {
        // QFile::rename doesn't replace an existing file, so one left by an earlier run has to go
        // first.
        QFile::remove(keepAs);
        QFile::rename(path, keepAs);
    }
    QFile::remove(path);
    // A movie with no video frames, or one that couldn't be read, ends the run with status 1.
    return written > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "animate") {
        QApplication app(argc, argv);
        ChangingContent content;
        content.showFullScreen();
        return app.exec();
    }
    // The count includes the program's name: six arguments, or seven with a path to keep the movie
    // at. Anything else gets the usage text and status 2.
    if (mode == "record" && (argc == 7 || argc == 8)) {
        QCoreApplication app(argc, argv);
        const auto quality = fromRawValue<RecordingQuality>(QString::fromLatin1(argv[3]));
        // An unknown quality name falls back to hd720, and a number that can't be parsed becomes
        // 0.
        return record(QByteArray(argv[2]).toDouble(), quality.value_or(RecordingQuality::hd720),
                      QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]).toInt(), QByteArray(argv[6]).toInt(),
                      argc == 8 ? QString::fromLocal8Bit(argv[7]) : QString());
    }
    std::fprintf(stderr, "usage: recording_bench animate | record <seconds> <hd720|hd1080> <module> <width> <height> "
                         "[keep-movie-as]\n");
    return 2;
}
