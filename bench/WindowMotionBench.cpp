// A recorded window in motion: the frames a second that the real recording module's frame
// source delivers for one window of the X display named by DISPLAY while the window stands
// still and while it is dragged across the screen's edges, a step every frame, and the CPU
// the process spends (run by window-motion-bench.sh, which also provides the display and
// compares two builds of the module).
//
//   window_motion_bench <module> [window-width=400] [window-height=300] [seconds=3]
//
// Prints one line per case: frames a second delivered while the window stands still or
// moves, the longest time without a frame, and CPU time as a share of one core.

#include "features/capture/attachments/screenrecording/CaptureGeometry.h"
#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include <sys/resource.h>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

namespace {

// A plain top-level window with some content, placed by the bench (no window manager runs).
class BenchWindow final : public QWidget
{
public:
    BenchWindow()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 20) {
            painter.fillRect(0, y, width(), 20, QColor::fromHsv((y / 20 * 29) % 360, 120, 230));
        }
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("A window to record"));
    }
};

// Capture times of the frames delivered so far.
struct Frames
{
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `duration`, moving the window by `step` every frame interval.
void drive(QWidget &window, QPoint step, std::chrono::milliseconds duration)
{
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, &window, [&window, step] { window.move(window.pos() + step); });
    if (!step.isNull()) {
        mover.start(33);
    }
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Case
{
    const char *name;
    // Where the window starts, relative to the screen's size, and its step each frame.
    std::function<QPoint(QSize screen, QSize window)> from;
    QPoint step;
};

int bench(const QString &modulePath, QSize windowSize, std::chrono::milliseconds duration)
{
    const auto backend = RecordingBackendLoader::load(modulePath);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int w = windowSize.width();
    const int h = windowSize.height();
    const int steps = int(duration.count() / 33);
    // Each drag ends before the window is wholly off the screen.
    const int fast = std::max(1, std::min(5, (w - 20) / std::max(1, steps)));
    const int fastDown = std::max(1, std::min(5, (h - 20) / std::max(1, steps)));
    const std::vector<Case> cases = {
        {"still", [](QSize s, QSize win) { return QPoint((s.width() - win.width()) / 2, (s.height() - win.height()) / 2); },
         {0, 0}},
        {"out across the right edge, fast", [](QSize s, QSize win) { return QPoint(s.width() - win.width(), 40); },
         {fast, 0}},
        {"out across the right edge, 1 px", [](QSize s, QSize win) { return QPoint(s.width() - win.width(), 40); },
         {1, 0}},
        {"in across the left edge, fast", [](QSize, QSize win) { return QPoint(-win.width() + 10, 40); }, {fast, 0}},
        {"out across the bottom edge, fast", [](QSize s, QSize win) { return QPoint(40, s.height() - win.height()); },
         {0, fastDown}},
        {"in across the top edge, 1 px", [](QSize, QSize win) { return QPoint(40, -win.height() / 2); }, {0, 1}},
    };

    BenchWindow window;
    window.resize(windowSize);
    window.show();
    std::printf("window %dx%d on a %dx%d screen, %lld s a case\n", w, h, screen.width(), screen.height(),
                static_cast<long long>(duration.count() / 1000));
    for (const Case &c : cases) {
        window.move(c.from(screen, windowSize));
        drive(window, {}, std::chrono::milliseconds(300));

        const CaptureContent content =
            CaptureContent::window(window.winId(), QRectF(window.pos(), QSizeF(windowSize)), 1.0);
        CaptureStreamConfiguration configuration;
        configuration.frameSize = CaptureGeometry::captureDimensions(content);
        Opened<FrameSource> opened = backend->openFrameSource(content, configuration);
        if (!opened.value) {
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(opened.error));
            return 1;
        }
        Frames frames;
        opened.value->startCapture([&frames](VideoSample sample) {
            if (sample.isDataReady()) {
                const std::lock_guard lock(frames.mutex);
                frames.times.emplace_back(std::chrono::duration_cast<Clock::duration>(sample.presentationTime));
            }
        });
        drive(window, {}, std::chrono::milliseconds(500));
        const double cpuBefore = cpuSeconds();
        const Clock::time_point from = Clock::now();
        drive(window, c.step, duration);
        const Clock::time_point to = Clock::now();
        const double cpu = cpuSeconds() - cpuBefore;
        opened.value->stopCapture();

        long count = 0;
        Clock::duration longest{};
        Clock::time_point last = from;
        for (const Clock::time_point time : frames.times) {
            if (time >= from && time <= to) {
                ++count;
                longest = std::max(longest, time - last);
                last = time;
            }
        }
        longest = std::max(longest, to - last);
        const double seconds = std::chrono::duration<double>(to - from).count();
        std::printf("  %-34s %5.1f frames/s, longest without a frame %4.0f ms, CPU %3.0f%% of one core\n", c.name,
                    double(count) / seconds, std::chrono::duration<double, std::milli>(longest).count(),
                    100 * cpu / seconds);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_motion_bench <module> [window-width=400] [window-height=300] [seconds=3]\n");
        return 2;
    }
    const QSize windowSize(argc > 2 ? QByteArray(argv[2]).toInt() : 400, argc > 3 ? QByteArray(argv[3]).toInt() : 300);
    const auto seconds = argc > 4 ? QByteArray(argv[4]).toInt() : 3;
    return bench(QString::fromLocal8Bit(argv[1]), windowSize, std::chrono::seconds(seconds));
}
