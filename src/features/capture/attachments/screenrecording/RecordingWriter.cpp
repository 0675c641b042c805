/*
 * Opens a movie sink on the first complete frame and feeds it the video and sound that belong in
 * the recording. Without the microphone the time line starts on that frame; with it, the frame is
 * held until a sound buffer has added the audio track or the wait limit runs out. Written samples
 * are timed from that first frame. The flags shared with the engine decide what still counts, by
 * capture time and not by arrival. finish() closes the tracks and hands the outcome back through
 * the posted queue, while cancel() drops the movie.
 */
#include "features/capture/attachments/screenrecording/RecordingWriter.h"

#include "features/capture/attachments/screenrecording/CaptureGeometry.h"

#include <QFile>
#include <QPainter>

namespace kestrik {

namespace {

// Rounds each side down to an even number: 1367 x 769 becomes 1366 x 768. The sink's video track
// and the facecam buffers are both made in this size.
QSize evenSize(const QSize &size)
{
    return {size.width() - size.width() % 2, size.height() - size.height() % 2};
}

} // namespace

RecordingWriter::RecordingWriter(std::shared_ptr<RecordingBackend> backend, QString outputPath,
                                 RecordingConfiguration configuration, std::shared_ptr<Flags> flags, Reports reports,
                                 Post post)
    : m_backend(std::move(backend))
    , m_outputPath(std::move(outputPath))
    , m_configuration(std::move(configuration))
    , m_flags(std::move(flags))
    , m_reports(std::move(reports))
    , m_post(std::move(post))
{
}

// The quality is read only when ensureWriter() adds the video track, so changing it later leaves
// the running movie's bit rate as it was. The facecam style applies from the next frame.
void RecordingWriter::setConfiguration(const RecordingConfiguration &configuration)
{
    m_configuration = configuration;
    if (m_compositor) {
        m_compositor->setStyle(configuration.facecamStyle);
    }
}

void RecordingWriter::setFacecamCompositor(std::shared_ptr<FacecamOverlaySource> compositor)
{
    m_compositor = std::move(compositor);
}

bool RecordingWriter::sinkFailed() const
{
    return m_sink && m_sink->status() == MovieSink::Status::failed;
}

// A sample taken exactly at the stop time still belongs to the movie. While recording, stopTime is
// the largest value, so nothing is late.
bool RecordingWriter::takenAfterStop(std::chrono::microseconds captureTime) const
{
    return captureTime.count() > m_flags->stopTime;
}

// The start of the pause counts as paused and its end does not: for a pause from 5,000,000 to
// 8,000,000, a sample at 5,000,000 is dropped and one at 8,000,000 is written. While the pause
// lasts, its end is the largest value.
bool RecordingWriter::takenWhilePaused(std::chrono::microseconds captureTime) const
{
    return captureTime.count() >= m_flags->pauseBegan && captureTime.count() < m_flags->pauseEnded;
}

// --- Video ---------------------------------------------------------------------------------

void RecordingWriter::appendVideoSample(const VideoSample &sample)
{
    // Checked ahead of the filters below, so the loss is told even during a pause; the flag keeps
    // it to one report.
    if (sample.status == VideoSample::Status::stopped && !m_reportedContentGone) {
        m_reportedContentGone = true;
        if (m_reports.contentGone) {
            m_reports.contentGone();
        }
    }
    if (m_flags->isStopping || !sample.isComplete() || takenAfterStop(sample.presentationTime)
        || takenWhilePaused(sample.presentationTime)) {
        return;
    }
    // A movie that cannot be made yet costs this frame only; the next one tries again.
    if (!m_sink && !ensureWriter(sample)) {
        return;
    }
    if (sinkFailed()) {
        return;
    }
    if (m_configuration.captureMicrophone && !m_hasAudioInput && !m_sessionStarted) {
        // The file's header needs the microphone's track, which its first buffer describes:
        // the first frame waits for it and later frames are dropped meanwhile.
        if (!m_pendingSessionStartFrame) {
            m_pendingSessionStartFrame = sample;
            return;
        }
        // Measured between capture times, and only when a frame arrives: with the first frame held
        // at 10.0 s, one at 12.9 s is dropped, while one at 13.0 s starts the movie and is then
        // written itself.
        if (sample.presentationTime - m_pendingSessionStartFrame->presentationTime < microphoneWaitLimit) {
            return;
        }
        // A microphone that sends nothing must not cost the whole recording: the movie
        // starts without sound (the user is told at the end that none was saved).
        startSessionWithoutMicrophone();
    }
    if (!m_sessionStarted) {
        startSession(sample.presentationTime);
    }
    m_flags->bytesWritten = m_sink->bytesWritten();
    appendVideoFrame(sample);
}

bool RecordingWriter::ensureWriter(const VideoSample &sample)
{
    if (m_sink || m_outputPath.isEmpty()) {
        return m_sink != nullptr;
    }
    if (!sample.isDataReady()) {
        return false;
    }
    Opened<MovieSink> opened = m_backend->makeMovieSink(m_outputPath);
    if (!opened.value) {
        return false;
    }
    const QSize size = evenSize(sample.image.size());
    // The sink stays in a local until it has its video track, so a refusal here discards it and
    // the next frame starts over with a new one.
    if (!opened.value->addVideoInput({size, averageVideoBitRate(m_configuration.quality)})) {
        return false;
    }
    // The sink fails on its own thread; the report comes back through the writer queue.
    opened.value->setOnFailure([weakSelf = weak_from_this(), post = m_post] {
        post([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->reportFailedMovie();
            }
        });
    });
    m_sink = std::move(opened.value);
    ensurePixelBufferPool(size);
    return true;
}

void RecordingWriter::ensurePixelBufferPool(const QSize &size)
{
    if (m_pixelBufferPool) {
        return;
    }
    std::array<QImage, 3> pool;
    for (QImage &buffer : pool) {
        buffer = QImage(size, QImage::Format_RGB32);
        // Out of memory: frames are written without the facecam.
        if (buffer.isNull()) {
            return;
        }
    }
    m_pixelBufferPool = std::move(pool);
}

QImage *RecordingWriter::takePoolBuffer()
{
    // A buffer is free again once the sink has encoded the frame it held.
    for (QImage &buffer : *m_pixelBufferPool) {
        // QImage copies share their pixels, so a buffer counts as detached only when no copy of it
        // is held elsewhere.
        if (buffer.isDetached()) {
            return &buffer;
        }
    }
    // All three buffers are in use: the caller writes this frame without the facecam instead of
    // waiting.
    return nullptr;
}

void RecordingWriter::startSession(std::chrono::microseconds firstFrameTime)
{
    // A sink that cannot write fails here and reports it (reportFailedMovie).
    m_sink->startWriting();
    // The zero of the movie's time line: with 2,000,000 here, a frame taken at 2,040,000 is
    // written at 40,000.
    m_sessionStartTime = firstFrameTime;
    m_sessionStarted = true;
}

// Needs a held first frame. The movie then stays silent to its end, because ensureAudioInput()
// adds no track once the session has started, and finish() reports that no sound was saved.
void RecordingWriter::startSessionWithoutMicrophone()
{
    const VideoSample first = std::move(*m_pendingSessionStartFrame);
    m_pendingSessionStartFrame.reset();
    startSession(first.presentationTime);
    appendVideoFrame(first);
}

void RecordingWriter::appendVideoFrame(const VideoSample &sample)
{
    if (!m_sink || sinkFailed() || !m_sink->isReadyForMoreVideo() || !m_sessionStartTime || !m_sessionStarted) {
        return;
    }
    const FacecamStyle &style = m_configuration.facecamStyle;
    const bool burnIn = m_compositor && m_compositor->isRunning() && style.isVisible && m_pixelBufferPool;
    QImage *buffer = burnIn ? takePoolBuffer() : nullptr;
    if (!buffer) {
        appendPlainFrame(sample);
        return;
    }

    const QSize frameSize = sample.image.size();
    const QImage overlay = m_compositor->makePipImage(QSizeF(frameSize));
    {
        QPainter painter(buffer);
        // Source mode replaces whatever an earlier frame left in the buffer. The buffer has the
        // even size of the first frame, so an odd last row or column falls outside it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, sample.image);
        if (!overlay.isNull()) {
            const QRectF target = CaptureGeometry::facecamOverlayRect(style.corner, frameSize, style.sizeFraction);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, overlay, QRectF(QPointF(0, 0), target.size()));
        }
    }
    // The inner block has ended the painter by now; a QImage copied while it is being painted on
    // is copied in full, not shared. A refused write costs this frame only, while a failed sink
    // ends the writing.
    if (!m_sink->appendVideo(*buffer, sample.presentationTime - *m_sessionStartTime) && sinkFailed()) {
        m_flags->isStopping = true;
    }
}

void RecordingWriter::appendPlainFrame(const VideoSample &sample)
{
    if (!m_sink->appendVideo(sample.image, sample.presentationTime - *m_sessionStartTime) && sinkFailed()) {
        m_flags->isStopping = true;
    }
}

// --- Microphone ----------------------------------------------------------------------------

void RecordingWriter::appendMicrophoneSample(const AudioSample &sample)
{
    // Sound before the first complete frame has no movie to go to and is lost.
    if (m_flags->isStopping || !m_configuration.captureMicrophone || !sample.isDataReady() || !m_sink
        || takenAfterStop(sample.presentationTime) || takenWhilePaused(sample.presentationTime)) {
        return;
    }
    reportMicSamplesReceivedIfNeeded();
    if (!m_hasAudioInput && !m_sessionStarted && !ensureAudioInput(sample)) {
        return;
    }
    // This buffer may just have added the track the held first frame was waiting for. If the
    // session starts now, the same buffer goes on to be written below.
    if (!m_sessionStarted) {
        tryStartSessionIfReady();
        if (!m_sessionStarted) {
            return;
        }
    }
    if (!m_sessionStartTime || !m_hasAudioInput || sinkFailed() || !m_sink->isReadyForMoreAudio()) {
        return;
    }
    if (m_sink->appendAudio(sample, sample.presentationTime - *m_sessionStartTime)) {
        ++m_audioSamplesAppended;
        m_consecutiveAudioAppendFailures = 0;
        if (m_audioSamplesAppended == 1 && m_reports.micConnected) {
            m_reports.micConnected();
        }
        return;
    }
    if (sinkFailed()) {
        m_flags->isStopping = true;
        return;
    }
    // Only refusals in a row count: a success after 29 of them starts again from zero. The 30th in
    // a row warns, once for this writer.
    ++m_consecutiveAudioAppendFailures;
    if (m_consecutiveAudioAppendFailures >= maxConsecutiveAudioAppendFailures && !m_reportedAudioAppendFailure) {
        m_reportedAudioAppendFailure = true;
        if (m_reports.warning) {
            m_reports.warning(QStringLiteral("Microphone audio could not be written to the recording file."));
        }
    }
}

void RecordingWriter::reportMicSamplesReceivedIfNeeded()
{
    if (m_micSamplesReceivedReported) {
        return;
    }
    m_micSamplesReceivedReported = true;
    if (m_reports.micSamplesReceived) {
        m_reports.micSamplesReceived();
    }
}

void RecordingWriter::reportFailedMovie()
{
    // The recording ends on either (a movie failing or filling the disk as it is finished
    // tells it there too).
    if (!m_sink) {
        return;
    }
    if (sinkFailed()) {
        m_flags->isStopping = true;
        if (m_reports.movieFailed) {
            m_reports.movieFailed(m_sink->error().value_or(QStringLiteral("Unknown error")));
        }
        return;
    }
    // An error on a sink that is still writing is the full disk: what the file holds can still be
    // finished, unlike after a failure. In any other state nothing is reported here.
    const std::optional<QString> reason = m_sink->error();
    if (m_sink->status() != MovieSink::Status::writing || !reason) {
        return;
    }
    m_flags->isStopping = true;
    if (m_reports.diskFull) {
        m_reports.diskFull(*reason);
    }
}

// Adds the microphone's track in the format of its first valid buffer. This works only between the
// making of the sink and startSession(); a buffer with an invalid format leaves the first frame
// waiting.
bool RecordingWriter::ensureAudioInput(const AudioSample &sample)
{
    if (m_hasAudioInput) {
        return true;
    }
    if (!m_sink || m_sessionStarted || !sample.format.isValid()) {
        return false;
    }
    m_hasAudioInput = m_sink->addAudioInput(sample.format);
    return m_hasAudioInput;
}

void RecordingWriter::tryStartSessionIfReady()
{
    if (m_sessionStarted || !m_configuration.captureMicrophone || !m_hasAudioInput || !m_pendingSessionStartFrame) {
        return;
    }
    const VideoSample first = std::move(*m_pendingSessionStartFrame);
    m_pendingSessionStartFrame.reset();
    startSession(first.presentationTime);
    appendVideoFrame(first);
}

// --- End -----------------------------------------------------------------------------------

void RecordingWriter::finish(std::function<void(Outcome)> done)
{
    if (!m_sink || m_outputPath.isEmpty()) {
        done(ScreenRecordingError::writerFailed(
            QStringLiteral("No video data was captured. Try recording for at least a few seconds.")));
        return;
    }
    if (!m_sessionStarted && m_pendingSessionStartFrame) {
        // Stopped while the first frame still waited for the microphone: keep the picture.
        startSessionWithoutMicrophone();
    }
    if (!m_sessionStarted) {
        m_sink->cancelWriting();
        cleanupWriterState();
        done(ScreenRecordingError::writerFailed(
            QStringLiteral("No video frames were captured. Screen recording needs an X11 session.")));
        return;
    }

    // Ends the movie at the stop and not at its last frame: a first frame at 2,000,000 and a stop
    // at 12,500,000 give a length of 10,500,000 microseconds.
    if (const std::int64_t stopTime = m_flags->stopTime; stopTime != std::numeric_limits<std::int64_t>::max()) {
        m_sink->endSession(std::chrono::microseconds(stopTime) - *m_sessionStartTime);
    }
    m_sink->markVideoFinished();
    // Stays true with the microphone off, so that no missing sound is reported then.
    bool microphoneAudioSaved = true;
    if (m_configuration.captureMicrophone) {
        microphoneAudioSaved = m_audioSamplesAppended > 0;
        // A track that never got a buffer is left as it is.
        if (m_hasAudioInput && microphoneAudioSaved) {
            m_sink->markAudioFinished();
        }
    } else if (m_hasAudioInput) {
        m_sink->markAudioFinished();
    }

    MovieSink *sink = m_sink.get();
    m_sink->finishWriting([weakSelf = weak_from_this(), sink, path = m_outputPath, microphoneAudioSaved,
                           post = m_post, done = std::move(done)] {
        // The sink is still alive here: only the writer queue lets go of it, and only below.
        const bool completed = sink->status() == MovieSink::Status::completed && QFile::exists(path);
        // Copied out now, because cleanupWriterState() lets go of the sink before `done` runs.
        const QString failure = sink->error().value_or(QStringLiteral("Unknown error"));
        post([weakSelf, completed, failure, microphoneAudioSaved, done] {
            if (const auto self = weakSelf.lock()) {
                self->cleanupWriterState();
            }
            // The outcome is delivered even when the writer itself is gone.
            if (completed) {
                done(Finished{microphoneAudioSaved});
            } else {
                done(ScreenRecordingError::writerFailed(failure));
            }
        });
    });
}

void RecordingWriter::cancel()
{
    if (m_sink) {
        m_sink->cancelWriting();
    }
    cleanupWriterState();
}

// Whatever is needed from the sink must be read before this call. The configuration and the
// compositor stay.
void RecordingWriter::cleanupWriterState()
{
    m_sink.reset();
    m_hasAudioInput = false;
    m_pixelBufferPool.reset();
    m_pendingSessionStartFrame.reset();
    m_micSamplesReceivedReported = false;
    m_sessionStarted = false;
    m_audioSamplesAppended = 0;
    m_sessionStartTime.reset();
    m_flags->isStopping = false;
}

} // namespace kestrik
