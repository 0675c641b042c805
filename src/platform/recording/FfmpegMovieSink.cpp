#include "platform/recording/FfmpegMovieSink.h"

#include "platform/recording/FfmpegError.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace kestrik::platform {

namespace {

constexpr AVRational microseconds{1, 1'000'000};
// The usual time scale of video tracks: fine enough for any frame timing.
constexpr AVRational videoTimeBase{1, 90'000};
constexpr std::int64_t microphoneBitRate = 128'000;
// Sound this far off its expected place is a gap (filled with silence) or an overlap (cut):
// the sound never strays further than this from its picture.
constexpr int audioToleranceDivisor = 50;  // 1/50 s
constexpr int silenceChunkFrames = 4096;
// The room the movie's index takes: a few boxes, and for each packet at most its size, time,
// display offset, key-frame mark and chunk entries.
constexpr std::int64_t indexRoomBase = 64 * 1024;
constexpr std::int64_t indexRoomPerPacket = 48;

AVPixelFormat pixelFormatOf(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGRA;
}

// A converter from captured pictures of the given size to the encoder's pictures. It works on
// slices of the picture on one thread per core the process may use, so that a large frame is
// converted in a fraction of a frame's time even when the machine is busy.
SwsContext *makeScaler(const QSize &source, AVPixelFormat sourceFormat, const AVCodecContext *codec)
{
    SwsContext *scaler = sws_alloc_context();
    if (!scaler) {
        return nullptr;
    }
    av_opt_set_int(scaler, "srcw", source.width(), 0);
    av_opt_set_int(scaler, "srch", source.height(), 0);
    av_opt_set_int(scaler, "src_format", sourceFormat, 0);
    av_opt_set_int(scaler, "dstw", codec->width, 0);
    av_opt_set_int(scaler, "dsth", codec->height, 0);
    av_opt_set_int(scaler, "dst_format", codec->pix_fmt, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", 0, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return scaler;
}

void keepPixels(void *, uint8_t *) {}

} // namespace

Opened<MovieSink> FfmpegMovieSink::create(const QString &filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    AVFormatContext *output = nullptr;
    const int status = avformat_alloc_output_context2(&output, nullptr, "mov", path.constData());
    if (status < 0 || !output) {
        return Opened<MovieSink>::failure(QStringLiteral("Couldn't create the movie: ") + ffmpegErrorText(status));
    }
    return Opened<MovieSink>::success(std::unique_ptr<MovieSink>(new FfmpegMovieSink(output, path)));
}

FfmpegMovieSink::FfmpegMovieSink(AVFormatContext *output, QByteArray filePath)
    : m_output(output)
    , m_filePath(std::move(filePath))
{
}

FfmpegMovieSink::~FfmpegMovieSink()
{
    stopWorker();
    closeFile();
    for (Track *track : {&m_video, &m_audio}) {
        avcodec_free_context(&track->codec);
        av_frame_free(&track->frame);
    }
    av_packet_free(&m_packet);
    av_packet_free(&m_lastVideoPacket);
    sws_freeContext(m_scaler);
    swr_free(&m_resampler);
    if (m_audioFifo) {
        av_audio_fifo_free(m_audioFifo);
    }
    avformat_free_context(m_output);
}

std::optional<QString> FfmpegMovieSink::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

void FfmpegMovieSink::setOnFailure(std::function<void()> handler)
{
    const std::lock_guard lock(m_mutex);
    m_onFailure = std::move(handler);
}

void FfmpegMovieSink::fail(const QString &reason)
{
    std::function<void()> report;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_error) {
            m_error = reason;
            report = std::move(m_onFailure);
        }
    }
    m_status = Status::failed;
    // Told at once, not only when the movie is finished: a full disk ends the recording.
    if (report) {
        report();
    }
}

void FfmpegMovieSink::runOutOfRoom(const QString &reason)
{
    std::function<void()> report;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_error) {
            m_error = reason;
            report = std::move(m_onFailure);
        }
    }
    m_outOfRoom = true;
    // The recording ends on it; finishing keeps what was written.
    if (report) {
        report();
    }
}

std::int64_t FfmpegMovieSink::roomToFinish(std::int64_t nextPacketSize) const
{
    const std::int64_t written = avio_tell(m_output->pb);
    const std::int64_t heldBack = std::max<std::int64_t>(m_bytesToMuxer - (written - m_mediaStart), 0);
    return written + heldBack + nextPacketSize + indexRoomBase + indexRoomPerPacket * (m_packetsToMuxer + 1);
}

void FfmpegMovieSink::countBytesWritten()
{
    m_bytesWritten = avio_tell(m_output->pb);
}

// --- Set-up ----------------------------------------------------------------------------------

bool FfmpegMovieSink::addVideoInput(const VideoSettings &settings)
{
    if (m_status != Status::unknown || m_video.codec || settings.size.isEmpty() || settings.size.width() % 2 != 0
        || settings.size.height() % 2 != 0) {
        return false;
    }
    const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        return false;
    }
    AVCodecContext *codec = avcodec_alloc_context3(encoder);
    codec->width = settings.size.width();
    codec->height = settings.size.height();
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = videoTimeBase;
    codec->framerate = AVRational{30, 1};
    codec->bit_rate = settings.averageBitRate;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary *options = nullptr;
    // "ultrafast" would leave the High profile's tools off (Constrained Baseline).
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "profile", "high", 0);
    const bool ready = avcodec_open2(codec, encoder, &options) >= 0;
    av_dict_free(&options);
    // The track is added last, so a refused input leaves the file as it was.
    AVStream *stream = ready ? avformat_new_stream(m_output, nullptr) : nullptr;
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    stream->time_base = codec->time_base;
    m_video = Track{codec, stream, nullptr};
    return true;
}

bool FfmpegMovieSink::addAudioInput(const AudioFormat &sourceFormat)
{
    if (m_status != Status::unknown || m_audio.codec || !sourceFormat.isValid()) {
        return false;
    }
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        return false;
    }
    AVCodecContext *codec = avcodec_alloc_context3(encoder);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sourceFormat.sampleRate;
    av_channel_layout_default(&codec->ch_layout, sourceFormat.channelCount);
    codec->bit_rate = microphoneBitRate;
    codec->time_base = AVRational{1, sourceFormat.sampleRate};
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    bool ready = avcodec_open2(codec, encoder, nullptr) >= 0;

    SwrContext *resampler = nullptr;
    if (ready) {
        AVChannelLayout sourceLayout{};
        av_channel_layout_default(&sourceLayout, sourceFormat.channelCount);
        ready = swr_alloc_set_opts2(&resampler, &codec->ch_layout, codec->sample_fmt, codec->sample_rate,
                                    &sourceLayout, AV_SAMPLE_FMT_S16, sourceFormat.sampleRate, 0, nullptr)
                    >= 0
                && swr_init(resampler) >= 0;
        av_channel_layout_uninit(&sourceLayout);
    }
    AVFrame *frame = ready ? av_frame_alloc() : nullptr;
    if (frame) {
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        frame->nb_samples = codec->frame_size;
        ready = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }
    AVAudioFifo *fifo =
        ready && frame ? av_audio_fifo_alloc(codec->sample_fmt, sourceFormat.channelCount, codec->frame_size * 4)
                       : nullptr;
    AVStream *stream = fifo ? avformat_new_stream(m_output, nullptr) : nullptr;
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        if (fifo) {
            av_audio_fifo_free(fifo);
        }
        av_frame_free(&frame);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        return false;
    }
    stream->time_base = codec->time_base;
    m_audio = Track{codec, stream, frame};
    m_resampler = resampler;
    m_audioFifo = fifo;
    m_audioSourceFormat = sourceFormat;
    return true;
}

bool FfmpegMovieSink::startWriting()
{
    if (m_status != Status::unknown) {
        return m_status == Status::writing;
    }
    if (!m_video.codec) {
        fail(QStringLiteral("The movie has no picture."));
        return false;
    }
    int status = avio_open(&m_output->pb, m_filePath.constData(), AVIO_FLAG_WRITE);
    if (status < 0) {
        fail(QStringLiteral("Couldn't create the movie file: ") + ffmpegErrorText(status));
        return false;
    }
    m_fileOpen = true;
    // Room for the movie's first packets and its index, before anything else takes it. A disk
    // that has none may still take the header; the first packet finds out.
    m_reserve = std::make_unique<DiskSpaceReserve>(m_filePath);
    m_reserve->holdUpTo(roomToFinish(0));
    status = avformat_write_header(m_output, nullptr);
    if (status < 0) {
        fail(QStringLiteral("Couldn't write the movie file: ") + ffmpegErrorText(status));
        closeFile();
        return false;
    }
    m_mediaStart = avio_tell(m_output->pb);
    countBytesWritten();
    m_packet = av_packet_alloc();
    m_lastVideoPacket = av_packet_alloc();
    if (!m_packet || !m_lastVideoPacket) {
        fail(QStringLiteral("Out of memory while encoding the movie."));
        closeFile();
        return false;
    }
    m_status = Status::writing;
    m_worker = std::thread([this] { run(); });
    return true;
}

// --- Appending -----------------------------------------------------------------------------

bool FfmpegMovieSink::isReadyForMoreVideo() const
{
    const std::lock_guard lock(m_mutex);
    return !m_outOfRoom && m_queuedVideo < maxQueuedVideoFrames;
}

bool FfmpegMovieSink::isReadyForMoreAudio() const
{
    const std::lock_guard lock(m_mutex);
    return !m_outOfRoom && m_audio.codec && m_queuedAudio < maxQueuedAudioBuffers;
}

bool FfmpegMovieSink::appendVideo(const QImage &frame, std::chrono::microseconds time)
{
    if (frame.isNull() || m_status != Status::writing || !isReadyForMoreVideo()) {
        return false;
    }
    FramePointer picture = convert(frame);
    return picture && enqueue(VideoJob{std::move(picture), time});
}

void FfmpegMovieSink::FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

FfmpegMovieSink::FramePointer FfmpegMovieSink::convert(const QImage &frame)
{
    QImage image = frame;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    const AVCodecContext *codec = m_video.codec;
    // A frame one pixel wider or taller than the movie loses its odd column or row; any
    // other size is scaled.
    const bool crop = (image.width() & ~1) == codec->width && (image.height() & ~1) == codec->height;
    const QSize sourceSize = crop ? QSize(codec->width, codec->height) : image.size();
    const AVPixelFormat sourceFormat = pixelFormatOf(image);
    if (!m_scaler || sourceSize != m_scalerSourceSize || sourceFormat != m_scalerSourceFormat) {
        sws_freeContext(m_scaler);
        m_scaler = makeScaler(sourceSize, sourceFormat, codec);
        m_scalerSourceSize = sourceSize;
        m_scalerSourceFormat = sourceFormat;
    }
    if (!m_scaler) {
        return nullptr;
    }

    FramePointer picture;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_freePictures.empty()) {
            picture = std::move(m_freePictures.back());
            m_freePictures.pop_back();
        }
    }
    // A picture the encoder still holds gets a buffer of its own.
    if (!picture || !av_frame_is_writable(picture.get())) {
        picture.reset(av_frame_alloc());
        if (!picture) {
            return nullptr;
        }
        picture->format = codec->pix_fmt;
        picture->width = codec->width;
        picture->height = codec->height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) {
            return nullptr;
        }
    }
    // The source frame borrows the image's pixels for the conversion; the image keeps them.
    const FramePointer source(av_frame_alloc());
    if (!source) {
        return nullptr;
    }
    source->format = sourceFormat;
    source->width = sourceSize.width();
    source->height = sourceSize.height();
    source->data[0] = const_cast<uint8_t *>(image.constBits());
    source->linesize[0] = int(image.bytesPerLine());
    source->buf[0] = av_buffer_create(source->data[0], size_t(image.sizeInBytes()), keepPixels, nullptr,
                                      AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0] || sws_scale_frame(m_scaler, picture.get(), source.get()) < 0) {
        return nullptr;
    }
    return picture;
}

bool FfmpegMovieSink::appendAudio(const AudioSample &sample, std::chrono::microseconds time)
{
    if (!m_audio.codec || !sample.isDataReady() || !(sample.format == m_audioSourceFormat)) {
        return false;
    }
    return enqueue(AudioJob{sample, time});
}

bool FfmpegMovieSink::enqueue(Job job)
{
    if (m_status != Status::writing) {
        return false;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_outOfRoom && !std::holds_alternative<FinishJob>(job)) {
            return false;
        }
        if (std::holds_alternative<VideoJob>(job)) {
            if (m_queuedVideo >= maxQueuedVideoFrames) {
                return false;
            }
            ++m_queuedVideo;
        } else if (std::holds_alternative<AudioJob>(job)) {
            if (m_queuedAudio >= maxQueuedAudioBuffers) {
                return false;
            }
            ++m_queuedAudio;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

// Every track is flushed when the movie is finished; nothing more to do per track.
void FfmpegMovieSink::markVideoFinished() {}
void FfmpegMovieSink::markAudioFinished() {}

void FfmpegMovieSink::endSession(std::chrono::microseconds time)
{
    const std::lock_guard lock(m_mutex);
    m_endTime = time;
}

void FfmpegMovieSink::finishWriting(std::function<void()> completion)
{
    if (m_status == Status::writing && enqueue(FinishJob{completion})) {
        return;
    }
    if (m_status == Status::unknown) {
        fail(QStringLiteral("The movie was never started."));
    }
    if (completion) {
        completion();
    }
}

void FfmpegMovieSink::cancelWriting()
{
    stopWorker();
    closeFile();
    if (m_status == Status::writing || m_status == Status::unknown) {
        m_status = Status::cancelled;
    }
}

void FfmpegMovieSink::stopWorker()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        dropped.swap(m_jobs);
        m_queuedVideo = 0;
        m_queuedAudio = 0;
    }
    m_wake.notify_one();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // A finish that will not happen still answers, so nobody waits for it forever.
    for (Job &job : dropped) {
        if (auto *finishJob = std::get_if<FinishJob>(&job); finishJob && finishJob->completion) {
            if (m_status == Status::writing) {
                m_status = Status::cancelled;
            }
            finishJob->completion();
        }
    }
}

// --- Encoder thread ------------------------------------------------------------------------

void FfmpegMovieSink::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_cancelled || !m_jobs.empty(); });
            if (m_cancelled) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (auto *video = std::get_if<VideoJob>(&job)) {
            if (m_status == Status::writing && !m_outOfRoom) {
                encodeVideo(*video);
            }
            const std::lock_guard lock(m_mutex);
            m_freePictures.push_back(std::move(video->picture));
            --m_queuedVideo;
        } else if (auto *audio = std::get_if<AudioJob>(&job)) {
            if (m_status == Status::writing && !m_outOfRoom) {
                encodeAudio(*audio);
            }
            const std::lock_guard lock(m_mutex);
            --m_queuedAudio;
        } else {
            finish();
            if (const auto &completion = std::get<FinishJob>(job).completion) {
                completion();
            }
            return;
        }
    }
}

void FfmpegMovieSink::encodeVideo(VideoJob &job)
{
    std::int64_t pts = av_rescale_q(job.time.count(), microseconds, m_video.codec->time_base);
    // The container needs strictly rising times.
    pts = std::max(pts, m_lastVideoPts + 1);
    m_lastVideoPts = pts;
    m_pictureTimes.push_back(av_rescale_q(pts, m_video.codec->time_base, m_video.stream->time_base));
    job.picture->pts = pts;
    sendFrame(m_video, job.picture.get());
}

void FfmpegMovieSink::encodeAudio(const AudioJob &job)
{
    const int rate = m_audioSourceFormat.sampleRate;
    const int bytesPerFrame = m_audioSourceFormat.bytesPerFrame();
    const auto *data = reinterpret_cast<const uint8_t *>(job.sample.data.constData());
    std::int64_t frames = job.sample.frameCount();
    std::int64_t position = av_rescale(job.time.count(), rate, 1'000'000);

    const auto skip = [&](std::int64_t count) {
        count = std::min(count, frames);
        data += count * bytesPerFrame;
        frames -= count;
        position += count;
    };
    if (!m_nextAudioPosition) {
        // Sound from before the first frame is cut: the movie starts with its picture.
        if (position < 0) {
            skip(-position);
        }
        m_nextAudioPosition = std::max<std::int64_t>(position, 0);
        m_encodedAudioPosition = *m_nextAudioPosition;
    } else {
        const std::int64_t gap = position - *m_nextAudioPosition;
        const std::int64_t tolerance = rate / audioToleranceDivisor;
        if (gap > tolerance) {
            pushSilence(gap);
        } else if (gap < -tolerance) {
            skip(-gap);
        }
    }
    if (frames > 0) {
        pushAudio(data, int(frames));
    }
}

void FfmpegMovieSink::pushAudio(const uint8_t *data, int frames)
{
    uint8_t **converted = nullptr;
    const int channels = m_audioSourceFormat.channelCount;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, channels, frames, AV_SAMPLE_FMT_FLTP, 0) < 0) {
        fail(QStringLiteral("Out of memory while encoding the movie."));
        return;
    }
    const int done = swr_convert(m_resampler, converted, frames, &data, frames);
    if (done > 0) {
        av_audio_fifo_write(m_audioFifo, reinterpret_cast<void **>(converted), done);
        *m_nextAudioPosition += done;
    }
    av_freep(&converted[0]);
    av_freep(&converted);
    drainAudioFifo(false);
}

void FfmpegMovieSink::pushSilence(std::int64_t frames)
{
    const int channels = m_audioSourceFormat.channelCount;
    while (frames > 0 && m_status == Status::writing) {
        const int chunk = int(std::min<std::int64_t>(frames, silenceChunkFrames));
        uint8_t **silence = nullptr;
        if (av_samples_alloc_array_and_samples(&silence, nullptr, channels, chunk, AV_SAMPLE_FMT_FLTP, 0) < 0) {
            fail(QStringLiteral("Out of memory while encoding the movie."));
            return;
        }
        av_samples_set_silence(silence, 0, chunk, channels, AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_write(m_audioFifo, reinterpret_cast<void **>(silence), chunk);
        av_freep(&silence[0]);
        av_freep(&silence);
        *m_nextAudioPosition += chunk;
        frames -= chunk;
        drainAudioFifo(false);
    }
}

void FfmpegMovieSink::drainAudioFifo(bool flushAll)
{
    const int frameSize = m_audio.codec->frame_size;
    while (m_status == Status::writing) {
        const int available = av_audio_fifo_size(m_audioFifo);
        if (available <= 0 || (available < frameSize && !flushAll)) {
            return;
        }
        const int count = std::min(available, frameSize);
        if (av_frame_make_writable(m_audio.frame) < 0) {
            fail(QStringLiteral("Out of memory while encoding the movie."));
            return;
        }
        m_audio.frame->nb_samples = count;
        av_audio_fifo_read(m_audioFifo, reinterpret_cast<void **>(m_audio.frame->data), count);
        m_audio.frame->pts = m_encodedAudioPosition;
        m_encodedAudioPosition += count;
        sendFrame(m_audio, m_audio.frame);
    }
}

void FfmpegMovieSink::sendFrame(Track &track, AVFrame *frame)
{
    int status = avcodec_send_frame(track.codec, frame);
    if (status < 0 && status != AVERROR_EOF) {
        fail(QStringLiteral("Couldn't encode the movie: ") + ffmpegErrorText(status));
        return;
    }
    for (;;) {
        status = avcodec_receive_packet(track.codec, m_packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return;
        }
        if (status < 0) {
            fail(QStringLiteral("Couldn't encode the movie: ") + ffmpegErrorText(status));
            return;
        }
        av_packet_rescale_ts(m_packet, track.codec->time_base, track.stream->time_base);
        m_packet->stream_index = track.stream->index;
        if (&track == &m_video) {
            // The packet before waits no longer; this one waits for the next.
            std::swap(m_packet, m_lastVideoPacket);
            if (!m_packet->data) {
                continue;
            }
            lastUntilNextPicture(m_packet);
        }
        if (!writePacket(m_packet)) {
            return;
        }
        countBytesWritten();
    }
}

bool FfmpegMovieSink::writePacket(AVPacket *packet)
{
    if (!m_outOfRoom && m_reserve && !m_reserve->holdUpTo(roomToFinish(packet->size))) {
        runOutOfRoom(m_reserve->failure());
    }
    if (m_outOfRoom) {
        // The movie ends with what was written before; the room held is its index's.
        av_packet_unref(packet);
        return true;
    }
    m_bytesToMuxer += packet->size;
    ++m_packetsToMuxer;
    if (packet->stream_index == m_video.stream->index) {
        ++m_videoPacketsToMuxer;
    }
    const int status = av_interleaved_write_frame(m_output, packet);
    if (status < 0) {
        fail(QStringLiteral("Couldn't write the movie file: ") + ffmpegErrorText(status));
        return false;
    }
    return true;
}

// A picture's packet carries its length: until the next picture was taken. The muxer times
// each picture by the one written after it, but the last one written by its packet alone: a
// movie the disk cut short after a packet without a length would end where its picture starts,
// and that picture, though in the movie's index, would never be shown. A picture the encoder
// moved ahead of earlier ones keeps the movie going until it has been shown in the same way.
// No length reaches past the latest picture taken, so a finished movie still ends at the stop.
void FfmpegMovieSink::lastUntilNextPicture(AVPacket *packet)
{
    // Packets come with rising decoding times, and none shows its picture before its decoding
    // time: the pictures up to this one's decoding time follow no packet still to come.
    while (!m_pictureTimes.empty() && m_pictureTimes.front() <= packet->dts) {
        m_pictureTimes.pop_front();
    }
    const auto next = std::upper_bound(m_pictureTimes.begin(), m_pictureTimes.end(), packet->pts);
    if (next != m_pictureTimes.end()) {
        packet->duration = *next - packet->pts;
    }
}

void FfmpegMovieSink::writeLastVideoPacket()
{
    if (!m_lastVideoPacket->data) {
        return;
    }
    std::optional<std::chrono::microseconds> end;
    {
        const std::lock_guard lock(m_mutex);
        end = m_endTime;
    }
    if (end) {
        // The last picture lasts until the recording stopped, so the movie is as long as what
        // was recorded.
        const std::int64_t endTime = av_rescale_q(end->count(), microseconds, m_video.stream->time_base);
        m_lastVideoPacket->duration = std::max<std::int64_t>(endTime - m_lastVideoPacket->pts, 0);
    }
    writePacket(m_lastVideoPacket);
}

void FfmpegMovieSink::finish()
{
    // Out of room, what the encoders still hold is not written: the movie ends where it did.
    if (m_status == Status::writing && !m_outOfRoom && m_audio.codec) {
        drainAudioFifo(true);
        sendFrame(m_audio, nullptr);
    }
    if (m_status == Status::writing && !m_outOfRoom) {
        sendFrame(m_video, nullptr);
    }
    if (m_status == Status::writing && !m_outOfRoom) {
        writeLastVideoPacket();
    }
    if (m_status == Status::writing && m_outOfRoom && m_videoPacketsToMuxer == 0) {
        // Not one picture reached the file before the disk was full: there is no movie to keep
        // (the failure keeps the reason given when the room ran out).
        fail(QStringLiteral("Couldn't write the movie file."));
    }
    if (m_status == Status::writing) {
        const int status = av_write_trailer(m_output);
        if (status < 0) {
            fail(QStringLiteral("Couldn't finish the movie file: ") + ffmpegErrorText(status));
        } else {
            countBytesWritten();
        }
    }
    closeFile();
    if (m_status == Status::writing) {
        m_status = Status::completed;
    }
}

void FfmpegMovieSink::closeFile()
{
    if (m_fileOpen) {
        avio_closep(&m_output->pb);
        m_fileOpen = false;
    }
    // The room held and not used is the disk's again.
    m_reserve.reset();
}

} // namespace kestrik::platform
