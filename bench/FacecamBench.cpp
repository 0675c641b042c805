// The facecam's share of a recording: 1080p screen frames written through the recording's
// frame path (copy into a pool buffer, overlay, hand to the movie) with the facecam on, its
// background blurred behind the person found by the real model every third frame. A
// discarding movie stands in for the encoder, a fake camera for the camera: a 640 × 480
// picture of a person (the test photograph) delivered before every frame.
//
//   facecam_bench <facecam module> <photo> [frames=300] [warm-up=30]
//
// Prints the mean, median, 95th percentile and worst time per frame without the facecam,
// with it, and for the frames that ran the model. Run on two cores: taskset -c 0,1 facecam_bench …

#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"
#include "features/capture/attachments/screenrecording/FacecamBackendLoader.h"
#include "features/capture/attachments/screenrecording/RecordingWriter.h"
#include "platform/camera/FakeCameraSession.h"
#include "testsupport/RunTask.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

namespace {

// Takes every frame and lets go of it at once, as an encoder that keeps up would.
class DiscardingSink final : public MovieSink
{
public:
    bool addVideoInput(const VideoSettings &) override { return true; }
    bool addAudioInput(const AudioFormat &) override { return true; }
    bool startWriting() override { return true; }
    [[nodiscard]] Status status() const override { return Status::writing; }
    [[nodiscard]] std::optional<QString> error() const override { return std::nullopt; }
    // Writes nothing, so it never fails.
    void setOnFailure(std::function<void()>) override {}
    [[nodiscard]] std::int64_t bytesWritten() const override { return 0; }
    [[nodiscard]] bool isReadyForMoreVideo() const override { return true; }
    [[nodiscard]] bool isReadyForMoreAudio() const override { return true; }
    bool appendVideo(const QImage &frame, std::chrono::microseconds) override
    {
        checksum += frame.constBits()[0];
        return true;
    }
    bool appendAudio(const AudioSample &, std::chrono::microseconds) override { return true; }
    void markVideoFinished() override {}
    void markAudioFinished() override {}
    void endSession(std::chrono::microseconds) override {}
    void finishWriting(std::function<void()> completion) override { completion(); }
    void cancelWriting() override {}

    unsigned checksum = 0;
};

class DiscardingBackend final : public RecordingBackend
{
public:
    [[nodiscard]] std::optional<QString> screenCaptureUnavailableReason() const override { return std::nullopt; }
    Opened<FrameSource> openFrameSource(const CaptureContent &, const CaptureStreamConfiguration &) override
    {
        return Opened<FrameSource>::failure(QStringLiteral("no screen"));
    }
    Opened<AudioSource> openMicrophone() override { return Opened<AudioSource>::failure(QStringLiteral("no sound")); }
    Opened<MovieSink> makeMovieSink(const QString &) override
    {
        return Opened<MovieSink>::success(std::make_unique<DiscardingSink>());
    }
};

struct Summary
{
    double mean = 0, median = 0, p95 = 0, worst = 0;
};

Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    s.median = values[values.size() / 2];
    s.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    s.worst = values.back();
    return s;
}

void print(const char *what, std::size_t count, const Summary &s)
{
    std::printf("%-30s %4zu frames  mean %6.2f ms  median %6.2f ms  p95 %6.2f ms  worst %6.2f ms\n", what, count,
                s.mean, s.median, s.p95, s.worst);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: facecam_bench <facecam module> <photo> [frames=300] [warm-up=30]\n");
        return 2;
    }
    const int frames = argc > 3 ? std::atoi(argv[3]) : 300;
    const int warmUp = argc > 4 ? std::atoi(argv[4]) : 30;

    const QImage photo = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QImage cameraPicture = photo.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const std::shared_ptr<FacecamBackend> module = FacecamBackendLoader::load(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    const auto camera = std::make_shared<platform::FakeCameraSession>();
    RecordingConfiguration configuration;
    configuration.captureMicrophone = false;
    configuration.facecamStyle.backgroundKind = FacecamBackgroundKind::blur;
    CameraOverlayCompositor::Dependencies dependencies;
    dependencies.session = camera;
    dependencies.segmenter = module->makePersonSegmenter();
    const auto compositor = CameraOverlayCompositor::make(configuration.facecamStyle, dependencies);
    test::runTask(compositor->start());

    auto writer = std::make_shared<RecordingWriter>(std::make_shared<DiscardingBackend>(), QStringLiteral("/dev/null"),
                                                    configuration, std::make_shared<RecordingWriter::Flags>(),
                                                    RecordingWriter::Reports{}, [](std::function<void()> work) { work(); });

    // A 1080p screen with some content, a little different in every frame. The same frames
    // go through once without the facecam, for the frame path's own cost.
    QImage screen(1920, 1080, QImage::Format_RGB32);
    int written = 0;
    const auto run = [&](std::vector<double> &all, std::vector<double> *segmenting) {
        for (int i = 0; i < warmUp + frames; ++i, ++written) {
            screen.fill(QColor::fromHsv(i % 360, 40, 230));
            QPainter(&screen).fillRect((i * 7) % 1700, 300, 200, 200, Qt::darkBlue);
            camera->deliver(cameraPicture.copy());
            const std::int64_t before = compositor->segmentationFrameCounter();
            const auto start = Clock::now();
            writer->appendVideoSample({screen, std::chrono::microseconds(written * std::int64_t{33'333}), VideoSample::Status::complete});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (i >= warmUp) {
                all.push_back(ms);
                if (segmenting && (before + 1) % 3 == 1) {
                    segmenting->push_back(ms);
                }
            }
        }
    };
    std::vector<double> bare;
    run(bare, nullptr);
    writer->setFacecamCompositor(compositor);
    std::vector<double> all;
    std::vector<double> segmenting;
    run(all, &segmenting);
    compositor->stop();

    std::printf("1080p frames with a blurred-background facecam (0.18 of the height, circle)\n");
    print("without the facecam", bare.size(), summarise(bare));
    print("with it, every frame", all.size(), summarise(all));
    print("with it, frames that segment", segmenting.size(), summarise(segmenting));
    return 0;
}
