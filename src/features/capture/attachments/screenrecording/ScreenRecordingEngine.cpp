/*
 * Runs one screen recording across three kinds of thread: the main thread holds the state and the
 * controls, pool threads open, start and stop the capture devices, and a serial queue owns the
 * writing of the movie. Samples go from the capture stream's handlers onto that queue and into the
 * writer; the writer's reports come back as queued calls on the main thread. Time marks and
 * counters needed on both sides travel in one shared flags object. The controls are coroutines, so
 * the engine may change or go at a suspension, and state is set before it and checked again after
 * it. The writer must exist before the stream, and the stream must stop before the writer
 * finishes.
 */
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"

#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "features/capture/attachments/screenrecording/CaptureGeometry.h"
#include "features/capture/attachments/screenrecording/CaptureStream.h"
#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/RecordingWriter.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "support/CrossThreadCompletion.h"
#include "support/PrivateTempFiles.h"
#include "support/SerialQueue.h"
#include "support/Uuid.h"

#include "kestrik/AppInfo.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <limits>

namespace kestrik {

namespace {

const QString microphoneUnavailable =
    QStringLiteral("Couldn't open the microphone. Check your sound settings.");

// Frames handed to the writer and not yet taken: a writer this far behind drops new frames
// instead of letting them pile up.
constexpr int maxFramesInFlight = 4;

// A time of the recording clock as the capture sources stamp their samples.
std::int64_t microsecondsOf(std::chrono::steady_clock::time_point time)
{
    // The cast drops what is below a microsecond: 1,234,567,890 ns becomes 1,234,567.
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

QString writerQueueLabel()
{
    // The organisation part of the application id ("app.kestrikbar" of "app.kestrikbar.KestrikBar").
    QString id = QString::fromUtf8(appinfo::applicationId);
    // The last dot of "app.kestrikbar.KestrikBar" is at index 14, which leaves "app.kestrikbar".
    // An id without a dot gives -1, raised to 0, so the label is then only the suffix.
    id.truncate(std::max<qsizetype>(id.lastIndexOf(QLatin1Char('.')), 0));
    return id + QStringLiteral(".recording.writer");
}

// The wait of the maximum duration in whole nanoseconds; none for a duration that never
// ends (infinite, not a number, or beyond what the clock counts).
std::optional<std::chrono::nanoseconds> maxDurationWait(double seconds)
{
    // Tested first because a NaN would pass both std::max and the comparison below, and casting it
    // to an integer is undefined.
    if (std::isnan(seconds)) {
        return std::nullopt;
    }
    // A negative duration becomes a wait of zero, and 1.5 seconds becomes 1,500,000,000 ns.
    const double nanoseconds = std::max(seconds, 0.0) * 1e9;
    // As a double, the largest 64-bit integer rounds up to 2^63, one more than fits. The test
    // therefore has to be >= and not >, so that whatever passes it can be cast.
    if (nanoseconds >= double(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

// The default microphone, opened off the main thread; refused when it cannot be opened.
QCoro::Task<std::unique_ptr<AudioSource>> openMicrophone(std::shared_ptr<RecordingBackend> backend)
{
    // Futures copy their results out, so the opened device travels in a shared pointer. The
    // work is named rather than a temporary of the co_await: GCC 12 may destroy such a
    // temporary twice.
    const auto open = [backend] { return std::make_shared<Opened<AudioSource>>(backend->openMicrophone()); };
    const QFuture<std::shared_ptr<Opened<AudioSource>>> opening = QtConcurrent::run(open);
    const auto opened = co_await opening;
    if (!opened->value) {
        throw ScreenRecordingError::permissionDenied(microphoneUnavailable);
    }
    co_return std::move(opened->value);
}

// A free function that takes everything by value: its frame can outlive the engine, which it
// reaches only through the QPointer. It ends when the token is cancelled or the engine is gone.
QCoro::Task<void> runElapsedTicker(QPointer<ScreenRecordingEngine> engine, std::shared_ptr<Sleeper> sleeper,
                                   CancellationToken token, std::function<void()> tick)
{
    while (engine) {
        try {
            co_await sleeper->sleep(ScreenRecordingEngine::elapsedTickInterval, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // The engine may have been destroyed during the sleep, so the loop condition alone is not
        // enough.
        if (engine) {
            tick();
        }
    }
}

QCoro::Task<void> runMaxDurationWait(QPointer<ScreenRecordingEngine> engine, std::shared_ptr<Sleeper> sleeper,
                                     CancellationToken token, std::chrono::nanoseconds wait)
{
    try {
        co_await sleeper->sleep(wait, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (engine) {
        // Copied before the call, because the callback may stop the recording and stop() clears
        // the engine's callbacks.
        if (const auto report = engine->callbacks().onMaxDurationReached) {
            report();
        }
    }
}

} // namespace

// The state that both the main thread and the writer side need. The writer gets it as its base
// type, the stream's handlers as this one, and shared ownership keeps it alive for a sample that
// arrives late.
struct ScreenRecordingEngine::SharedFlags : RecordingWriter::Flags
{
    std::atomic<bool> isPaused{false};
    // Raised by the frame handler before it posts a frame and lowered on the writer queue when the
    // frame's turn comes.
    std::atomic<int> framesInFlight{0};
};

ScreenRecordingEngine::ScreenRecordingEngine(RecordingConfiguration configuration, Dependencies dependencies,
                                             QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_dependencies(std::move(dependencies))
    , m_writerQueue(std::make_shared<SerialQueue>(writerQueueLabel()))
    , m_flags(std::make_shared<SharedFlags>())
{
    if (!m_dependencies.sleeper) {
        m_dependencies.sleeper = Sleeper::system();
    }
}

ScreenRecordingEngine::~ScreenRecordingEngine()
{
    // The order matters: timers first so nothing calls back in, then the sources so nothing new is
    // posted, then the queue, and the writer last.
    cancelTimers();
    // No source delivers after this, and the writer thread ends before the writer goes.
    m_stream.reset();
    if (m_compositor) {
        m_compositor->stop();
    }
    m_writerQueue->shutDown();
    // The queue has been shut down, so the writer is cancelled directly here and not through
    // posted work as in cancel().
    if (m_writer) {
        m_writer->cancel();
    }
    m_writer.reset();
}

std::shared_ptr<RecordingBackend> ScreenRecordingEngine::backend()
{
    return m_dependencies.backend ? m_dependencies.backend() : RecordingBackendLoader::shared();
}

std::chrono::steady_clock::time_point ScreenRecordingEngine::now() const
{
    // Pause and stop marks taken from this clock are handed to the writer next to the samples' own
    // stamps, so a replacement has to count from the same origin as the sources.
    return m_dependencies.now ? m_dependencies.now() : std::chrono::steady_clock::now();
}

// --- Start ---------------------------------------------------------------------------------

QCoro::Task<void> ScreenRecordingEngine::start(CaptureContent content)
{
    // Both flags are needed: m_isRecording turns true only after the devices are open, and
    // m_isStarting covers the suspensions before that.
    if (m_isRecording || m_isStarting) {
        co_return;
    }
    const QPointer<ScreenRecordingEngine> self(this);
    m_isStarting = true;
    // Clears the flag on every way out, exceptions included. It goes through the QPointer because
    // the coroutine may end after the engine is gone.
    const auto starting = qScopeGuard([self] {
        if (self) {
            self->m_isStarting = false;
        }
    });
    const std::shared_ptr<RecordingBackend> backend = this->backend();
    // Copied before the first suspension, so the microphone and cursor choices are those in force
    // when start() was called.
    const RecordingConfiguration configuration = m_configuration;

    // Linux asks no permission for the microphone: one that cannot be opened is refused.
    std::unique_ptr<AudioSource> microphone;
    if (configuration.captureMicrophone) {
        QCoro::Task<std::unique_ptr<AudioSource>> opening = openMicrophone(backend);
        microphone = co_await opening;
    }
    // From the microphone's suspension until the check of self below, only locals are used,
    // because the engine may have gone meanwhile. A throw here also releases the opened
    // microphone, which the local still owns.
    if (const auto reason = backend->screenCaptureUnavailableReason()) {
        throw RecordingPlatformError(*reason);
    }

    CaptureStreamConfiguration streamConfiguration;
    streamConfiguration.frameSize = CaptureGeometry::captureDimensions(content);
    streamConfiguration.showsCursor = configuration.showCursor;

    const QString outputPath =
        PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-rec-") + newUuidString() + QStringLiteral(".mov"));
    QFile::remove(outputPath);

    const auto openFrames = [backend, content, streamConfiguration] {
        return std::make_shared<Opened<FrameSource>>(backend->openFrameSource(content, streamConfiguration));
    };
    const QFuture<std::shared_ptr<Opened<FrameSource>>> openingFrames = QtConcurrent::run(openFrames);
    const auto frames = co_await openingFrames;
    if (!self) {
        throw ScreenRecordingError::cancelled();
    }
    if (!frames->value) {
        throw RecordingPlatformError(frames->error);
    }

    // A fresh recording: the writer thread never sees a half-made one.
    m_outputPath = outputPath;
    // Pause and stop times start at the largest value, which stands for a moment that has not come
    // yet. They are reset before the writer and the stream are made, so neither sees marks of an
    // earlier use.
    m_flags->isPaused = false;
    m_flags->isStopping = false;
    m_flags->pauseBegan = std::numeric_limits<std::int64_t>::max();
    m_flags->pauseEnded = std::numeric_limits<std::int64_t>::max();
    m_flags->stopTime = std::numeric_limits<std::int64_t>::max();
    // The writer comes first: it takes the output path set above, and makeStream() captures a weak
    // reference to it, which would be empty in the other order.
    makeWriter(backend, content.kind);
    m_stream = makeStream(std::move(frames->value), std::move(microphone));
    m_accumulatedPause = {};
    m_pauseBeganAt.reset();
    m_elapsedSeconds = 0;
    m_estimatedFileBytes = 0;
    m_reportedSizeLimit = false;
    // The recording counts as running before the capture is asked to start, so stop() and cancel()
    // act on it during the suspension below. Elapsed time therefore includes the time the capture
    // takes to start.
    m_recordingStartTime = now();
    m_isRecording = true;

    // A capture that fails to start leaves the engine recording without timers; the
    // coordinator then cancels it.
    if (const auto error = co_await startCapture()) {
        throw RecordingPlatformError(*error);
    }
    if (!self) {
        throw ScreenRecordingError::cancelled();
    }
    // The maximum duration is counted from here, after the capture has started, not from
    // m_recordingStartTime.
    scheduleMaxDurationStop();
    startElapsedTimer();
}

QCoro::Task<void> ScreenRecordingEngine::checkMicrophone()
{
    QCoro::Task<std::unique_ptr<AudioSource>> opening = openMicrophone(backend());
    // The opened microphone is let go at once: the recording opens its own.
    co_await opening;
}

// The writer calls these reports on its own thread, and each is passed on to the main thread. The
// callback is looked up only when the report arrives there, so one replaced or cleared in between
// is no longer called.
void ScreenRecordingEngine::makeWriter(std::shared_ptr<RecordingBackend> backend, CaptureContent::Kind kind)
{
    RecordingWriter::Reports reports;
    reports.micSamplesReceived = [this] {
        reportOnMainThread([](const Callbacks &callbacks) {
            if (callbacks.onMicSamplesReceived) {
                callbacks.onMicSamplesReceived();
            }
        });
    };
    reports.micConnected = [this] {
        reportOnMainThread([](const Callbacks &callbacks) {
            if (callbacks.onMicConnected) {
                callbacks.onMicConnected();
            }
        });
    };
    reports.warning = [this](const QString &text) {
        reportOnMainThread([text](const Callbacks &callbacks) {
            if (callbacks.onSizeWarning) {
                callbacks.onSizeWarning(text);
            }
        });
    };
    reports.contentGone = [this, kind] {
        const QString text = kind == CaptureContent::Kind::window
                                 ? QStringLiteral("The recording stopped because its window was closed.")
                                 : QStringLiteral("The recording stopped because the screen could no longer be captured.");
        reportOnMainThread([text](const Callbacks &callbacks) {
            if (callbacks.onContentGone) {
                callbacks.onContentGone(text);
            }
        });
    };
    reports.movieFailed = [this](const QString &text) {
        reportOnMainThread([text](const Callbacks &callbacks) {
            if (callbacks.onWriteFailed) {
                callbacks.onWriteFailed(text);
            }
        });
    };
    reports.diskFull = [this](const QString &text) {
        reportOnMainThread([text](const Callbacks &callbacks) {
            if (callbacks.onDiskFull) {
                callbacks.onDiskFull(text);
            }
        });
    };
    // A plain pointer is enough for the writer's own posting: the engine owns both and lets go of
    // the writer before the queue.
    SerialQueue *queue = m_writerQueue.get();
    m_writer = std::make_shared<RecordingWriter>(std::move(backend), m_outputPath, m_configuration, m_flags,
                                                 std::move(reports),
                                                 [queue](std::function<void()> work) { queue->post(std::move(work)); });
    // A facecam switched on before the start had no writer to be handed to, as postToWriter() does
    // nothing then, so it is handed over now.
    if (m_compositor) {
        postToWriter([compositor = m_compositor](RecordingWriter &writer) { writer.setFacecamCompositor(compositor); });
    }
}

std::unique_ptr<CaptureStream> ScreenRecordingEngine::makeStream(std::unique_ptr<FrameSource> frames,
                                                                 std::unique_ptr<AudioSource> microphone)
{
    // The handlers run on capture threads and hold the queue and the writer weakly, so a late
    // sample finds them gone instead of keeping them alive.
    const std::weak_ptr<SerialQueue> weakQueue = m_writerQueue;
    const std::weak_ptr<RecordingWriter> writer = m_writer;
    const std::shared_ptr<SharedFlags> flags = m_flags;
    auto frameHandler = [weakQueue, writer, flags](VideoSample sample) {
        const auto queue = weakQueue.lock();
        // The end of the stream always goes through; a frame only while the writer keeps up.
        const bool ends = sample.status == VideoSample::Status::stopped;
        // With four frames waiting, a fifth is dropped. The stop sample skips both the readiness
        // test and the limit, since losing it would hide from the writer that the content is gone.
        if (!queue || (!ends && (!sample.isDataReady() || flags->framesInFlight >= maxFramesInFlight))) {
            return;
        }
        // Counted before posting, so the writer thread cannot lower the count for a frame that was
        // not yet added.
        ++flags->framesInFlight;
        queue->post([writer, flags, sample = std::move(sample)] {
            // Lowered before the frame is written and even when the writer is gone. The frame
            // being written no longer counts, so four more can wait behind it.
            --flags->framesInFlight;
            const auto target = writer.lock();
            if (target) {
                target->appendVideoSample(sample);
            }
        });
    };
    // Sound has no limit on waiting samples: unlike frames, it is not dropped when the writer
    // falls behind.
    auto audioHandler = [weakQueue, writer, flags](AudioSample sample) {
        const auto queue = weakQueue.lock();
        if (!queue || !sample.isDataReady()) {
            return;
        }
        queue->post([writer, flags, sample = std::move(sample)] {
            const auto target = writer.lock();
            if (target) {
                target->appendMicrophoneSample(sample);
            }
        });
    };
    return std::make_unique<CaptureStream>(std::move(frames), std::move(microphone), std::move(frameHandler),
                                           std::move(audioHandler));
}

QCoro::Task<std::optional<QString>> ScreenRecordingEngine::startCapture()
{
    // The lambda shares ownership of the stream, so it stays alive on the pool thread even if the
    // engine resets m_stream or is destroyed meanwhile. An empty result means the capture started.
    const auto start = [stream = m_stream] { return stream->startCapture(); };
    const QFuture<std::optional<QString>> starting = QtConcurrent::run(start);
    co_return co_await starting;
}

QCoro::Task<std::optional<QString>> ScreenRecordingEngine::stopCapture()
{
    const auto stop = [stream = m_stream] { return stream->stopCapture(); };
    const QFuture<std::optional<QString>> stopping = QtConcurrent::run(stop);
    co_return co_await stopping;
}

// --- Pause and resume ----------------------------------------------------------------------

QCoro::Task<void> ScreenRecordingEngine::pause()
{
    if (!m_isRecording || m_flags->isPaused || !m_stream) {
        co_return;
    }
    // Set before the suspension, so a second pause() returns at once and ticks leave the elapsed
    // time alone while the capture is still stopping.
    m_flags->isPaused = true;
    m_pauseBeganAt = now();
    // What was captured before still goes into the movie, however late it reaches the writer.
    m_flags->pauseBegan = microsecondsOf(*m_pauseBeganAt);
    m_flags->pauseEnded = std::numeric_limits<std::int64_t>::max();
    if (const auto error = co_await stopCapture()) {
        throw RecordingPlatformError(*error);
    }
}

QCoro::Task<void> ScreenRecordingEngine::resume()
{
    if (!m_isRecording || !m_flags->isPaused || !m_stream) {
        co_return;
    }
    const auto resumedAt = now();
    if (m_pauseBeganAt) {
        // Pauses add up over the recording: one from 10 s to 14 s adds 4 s, which tick() takes off
        // the elapsed time.
        m_accumulatedPause += resumedAt - *m_pauseBeganAt;
    }
    m_pauseBeganAt.reset();
    m_flags->pauseEnded = microsecondsOf(resumedAt);
    m_flags->isPaused = false;
    if (const auto error = co_await startCapture()) {
        throw RecordingPlatformError(*error);
    }
}

// --- Stop and cancel -----------------------------------------------------------------------

QCoro::Task<ScreenRecordingEngine::Result> ScreenRecordingEngine::stop()
{
    cancelTimers();
    if (!m_isRecording) {
        throw ScreenRecordingError::cancelled();
    }
    const QPointer<ScreenRecordingEngine> self(this);
    // Cleared before the first suspension, so a second stop() during this one fails with cancelled
    // instead of finishing the movie twice.
    m_isRecording = false;
    // What was captured until now still goes into the movie, which lasts until now (or until
    // the pause began); nothing captured later does.
    m_flags->stopTime = microsecondsOf(m_pauseBeganAt.value_or(now()));
    // Reports already queued for the main thread find empty callbacks from here on, so the
    // coordinator hears nothing more while the movie is finished.
    m_callbacks = {};
    // The last tick's value, not a new reading: a stop at 10.3 s after a tick at 10.0 s gives
    // 10.0.
    const double duration = m_elapsedSeconds;

    // The capture stops before the finish is posted, so the samples it delivered are already in
    // the queue ahead of it and are handled first.
    if (m_stream) {
        if (const auto error = co_await stopCapture()) {
            throw RecordingPlatformError(*error);
        }
        if (!self) {
            throw ScreenRecordingError::cancelled();
        }
        m_stream.reset();
    }
    dropCompositor();

    const std::weak_ptr<RecordingWriter> writer = m_writer;
    SerialQueue *queue = m_writerQueue.get();
    const std::function<void(std::function<void(RecordingWriter::Outcome)>)> finishOnWriter =
        [writer, queue](std::function<void(RecordingWriter::Outcome)> deliver) {
            queue->post([writer, deliver] {
                if (const auto target = writer.lock()) {
                    target->finish(deliver);
                } else {
                    // The outcome is delivered even when the writer is gone; otherwise the wait
                    // below would never end.
                    deliver(ScreenRecordingError::cancelled());
                }
            });
        };
    const auto finishing = awaitCompletion<RecordingWriter::Outcome>(finishOnWriter);
    const RecordingWriter::Outcome outcome = co_await finishing;
    if (!self) {
        throw ScreenRecordingError::cancelled();
    }
    if (const auto *error = std::get_if<ScreenRecordingError>(&outcome)) {
        throw *error;
    }
    co_return Result{QUrl::fromLocalFile(m_outputPath), duration,
                     std::get<RecordingWriter::Finished>(outcome).microphoneAudioSaved};
}

QCoro::Task<void> ScreenRecordingEngine::cancel()
{
    const QPointer<ScreenRecordingEngine> self(this);
    cancelTimers();
    // Set directly on the shared flags and not posted, so it can be seen before the work already
    // waiting in the queue has run.
    m_flags->isStopping = true;
    m_isRecording = false;
    if (m_stream) {
        // The error text is ignored on purpose: a cancel goes on to drop the writer's work and the
        // file whatever the capture answers.
        co_await stopCapture();
        if (!self) {
            co_return;
        }
        m_stream.reset();
    }
    dropCompositor();
    if (m_writer) {
        const std::weak_ptr<RecordingWriter> writer = m_writer;
        SerialQueue *queue = m_writerQueue.get();
        const std::function<void(std::function<void(bool)>)> cancelOnWriter =
            [writer, queue](std::function<void(bool)> deliver) {
                queue->post([writer, deliver] {
                    if (const auto target = writer.lock()) {
                        target->cancel();
                    }
                    // The value carries no meaning; it only wakes the waiting coroutine, and does
                    // so with or without a writer.
                    deliver(true);
                });
            };
        const auto cancelling = awaitCompletion<bool>(cancelOnWriter);
        co_await cancelling;
        if (!self) {
            co_return;
        }
    }
    // Removed only after the writer has cancelled on its own thread. Clearing the path makes a
    // repeated cancel() leave the disk alone. A path still set by an earlier stop() is removed as
    // well.
    if (!m_outputPath.isEmpty()) {
        QFile::remove(m_outputPath);
        m_outputPath.clear();
    }
}

// --- Facecam and options -------------------------------------------------------------------

QCoro::Task<void> ScreenRecordingEngine::setFacecamEnabled(bool enabled)
{
    if (!enabled) {
        dropCompositor();
        co_return;
    }
    if (!m_compositor) {
        if (!m_dependencies.makeCompositor) {
            throw ScreenRecordingError::writerFailed(QStringLiteral("No camera found."));
        }
        m_compositor = m_dependencies.makeCompositor(m_configuration.facecamStyle);
        if (!m_compositor) {
            throw ScreenRecordingError::writerFailed(QStringLiteral("No camera found."));
        }
        // Posted before the camera starts. Without a writer this does nothing, and makeWriter()
        // hands the facecam over later.
        postToWriter([compositor = m_compositor](RecordingWriter &writer) { writer.setFacecamCompositor(compositor); });
    } else {
        m_compositor->setStyle(m_configuration.facecamStyle);
    }
    // The local copy keeps the facecam alive while it starts, even if it is switched off during
    // the suspension and m_compositor is reset.
    const std::shared_ptr<FacecamOverlaySource> compositor = m_compositor;
    co_await compositor->start();
}

void ScreenRecordingEngine::dropCompositor()
{
    if (!m_compositor) {
        return;
    }
    m_compositor->stop();
    m_compositor.reset();
    // The writer learns of it through the queue, so frames posted earlier are handled before the
    // facecam is taken away.
    postToWriter([](RecordingWriter &writer) { writer.setFacecamCompositor(nullptr); });
}

void ScreenRecordingEngine::updateConfiguration(const RecordingConfiguration &configuration)
{
    m_configuration = configuration;
    // With a writer, the options go through the queue and so take effect after the frames already
    // waiting. Before a start there is only the facecam to restyle.
    if (m_writer) {
        postToWriter([configuration](RecordingWriter &writer) { writer.setConfiguration(configuration); });
    } else if (m_compositor) {
        m_compositor->setStyle(configuration.facecamStyle);
    }
}

void ScreenRecordingEngine::postToWriter(std::function<void(RecordingWriter &)> work)
{
    if (!m_writer) {
        return;
    }
    // The weak reference keeps waiting work from prolonging the writer's life; work that finds it
    // gone is skipped.
    m_writerQueue->post([writer = std::weak_ptr<RecordingWriter>(m_writer), work = std::move(work)] {
        if (const auto target = writer.lock()) {
            work(*target);
        }
    });
}

void ScreenRecordingEngine::reportOnMainThread(std::function<void(const Callbacks &)> report)
{
    // Called on the writer thread, which ends before the engine goes.
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report)] { report(m_callbacks); }, Qt::QueuedConnection);
}

// --- Timers --------------------------------------------------------------------------------

void ScreenRecordingEngine::cancelTimers()
{
    // The ticker holds its own copy of the token, so cancelling ends its sleep although the engine
    // drops this one.
    if (m_elapsedTimer) {
        m_elapsedTimer->cancel();
        m_elapsedTimer.reset();
    }
    if (m_maxDurationTimer) {
        m_maxDurationTimer->cancel();
        m_maxDurationTimer.reset();
    }
}

void ScreenRecordingEngine::startElapsedTimer()
{
    if (m_elapsedTimer) {
        m_elapsedTimer->cancel();
    }
    m_elapsedTimer = CancellationToken();
    const QPointer<ScreenRecordingEngine> self(this);
    // The returned task is not kept: a QCoro task starts at once and runs on after its handle is
    // gone, so the token is what ends it.
    runElapsedTicker(self, m_dependencies.sleeper, *m_elapsedTimer, [self] {
        if (self) {
            self->tick();
        }
    });
}

void ScreenRecordingEngine::tick()
{
    if (!m_isRecording || m_flags->isPaused) {
        return;
    }
    if (m_recordingStartTime) {
        // Started at 0 s, paused from 10 s to 15 s and read at 20 s, this gives 15 s.
        m_elapsedSeconds =
            (std::chrono::duration<double>(now() - *m_recordingStartTime) - m_accumulatedPause).count();
    }
    // The rate is in bits, hence the division by 8. For the microphone, 10 seconds add 160,000
    // bytes.
    const double bytesPerSecond = double(averageVideoBitRate(m_configuration.quality)) / 8;
    m_estimatedFileBytes = static_cast<std::int64_t>(m_elapsedSeconds * bytesPerSecond);
    if (m_configuration.captureMicrophone) {
        m_estimatedFileBytes += static_cast<std::int64_t>(m_elapsedSeconds * microphoneBytesPerSecond);
    }
    // The encoder may write more than the bit rate says (it spends a pause's budget after
    // it): the movie's real bytes count then.
    const std::int64_t written = m_flags->bytesWritten;
    m_estimatedFileBytes = std::max(m_estimatedFileBytes, written);
    // A callback may stop the recording; each is copied before it runs.
    if (const auto update = m_callbacks.onElapsedUpdate) {
        update(m_elapsedSeconds, m_estimatedFileBytes);
    }
    // Compares the bytes really written, not the estimate, which could end a recording too early.
    // The flag is set before the callback runs, so it is reported once.
    if (!m_reportedSizeLimit && written >= AttachmentSizeLimits::hardLimit - sizeLimitMargin) {
        m_reportedSizeLimit = true;
        if (const auto reached = m_callbacks.onSizeLimitReached) {
            reached();
        }
    }
    // If a callback above stopped the recording, the callbacks are empty by now and no warning
    // follows.
    if (m_estimatedFileBytes > sizeWarningThreshold) {
        if (const auto warn = m_callbacks.onSizeWarning) {
            warn(QStringLiteral("Recording is approaching Kestrik's 1 GB limit (")
                 + AttachmentSizeLimits::formattedSize(m_estimatedFileBytes) + QStringLiteral(" estimated)."));
        }
    }
}

void ScreenRecordingEngine::scheduleMaxDurationStop()
{
    if (m_maxDurationTimer) {
        m_maxDurationTimer->cancel();
    }
    // A new token each time, since a cancelled one would end the wait at once. Without a finite
    // duration no wait is started, and the recording has no time limit.
    m_maxDurationTimer = CancellationToken();
    if (const auto wait = maxDurationWait(m_configuration.maxDurationSeconds)) {
        runMaxDurationWait(QPointer<ScreenRecordingEngine>(this), m_dependencies.sleeper, *m_maxDurationTimer, *wait);
    }
}

} // namespace kestrik
