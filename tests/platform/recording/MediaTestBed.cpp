/*
 * Stands up the surroundings the recording tests need, and reads back the movies they produce. The
 * display and the two sound server classes point an environment variable of the whole process at
 * their own endpoint and put the old value back when destroyed, so they are made before the code
 * that reads it and undone in reverse order. The sound server also listens to its own output on a
 * second thread, which tells the playing side when a beep was heard. Movies are read with FFmpeg,
 * either for the facts in their headers or decoded into pictures and sound.
 */
#include "MediaTestBed.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace kestrik::test {

namespace {

// A null value means the variable was not set before: it is removed again rather than left behind
// as an empty string.
void restore(const char *name, const QByteArray &previous)
{
    if (previous.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, previous);
    }
}

} // namespace

// Shows the picture as the window's background, which the server paints by itself, so nobody has
// to answer expose events. m_window is set last: an early return leaves it unset, and the
// destructor then skips it.
PatternWindow::PatternWindow(const QImage &picture, QPoint position)
{
    // Null names take the display from DISPLAY. xcb_connect returns an object even on failure,
    // which is why the error is asked for separately and the destructor disconnects in either
    // case.
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen || screen->root_depth != 24) {
        return;
    }
    // The screen's own 24-bit visual keeps its pixels as 32-bit RGB does.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    m_pixmap = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, screen->root_depth, m_pixmap, screen->root, std::uint16_t(pixels.width()),
                      std::uint16_t(pixels.height()));
    const xcb_gcontext_t painter = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, painter, m_pixmap, 0, nullptr);
    // In bands of rows that each fit one request.
    const int rowsPerRequest =
        std::max(1, int((xcb_get_maximum_request_length(m_connection) * 4 - 64) / pixels.bytesPerLine()));
    // The maximum request length is in units of four bytes, and 64 bytes are kept for the
    // request's own header. With 65535 units and a 640 pixel picture of 2560 bytes a row, 102 rows
    // fit: 480 rows go as four bands of 102 and one of 72. The minimum of one row keeps the loop
    // moving.
    for (int y = 0; y < pixels.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, pixels.height() - y);
        // Rows of 32-bit pixels need no padding in a QImage, so a band can be sent as one block
        // from its first row.
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, painter, std::uint16_t(pixels.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, screen->root_depth,
                      std::uint32_t(pixels.bytesPerLine() * rows), pixels.constScanLine(y));
    }
    xcb_free_gc(m_connection, painter);
    const xcb_window_t window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {m_pixmap};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(position.x()),
                      std::int16_t(position.y()), std::uint16_t(pixels.width()), std::uint16_t(pixels.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXMAP, values);
    xcb_map_window(m_connection, window);
    // A round trip: every request before it has been carried out.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    m_window = window;
}

PatternWindow::~PatternWindow()
{
    if (m_window) {
        xcb_destroy_window(m_connection, m_window);
    }
    if (m_pixmap) {
        xcb_free_pixmap(m_connection, m_pixmap);
    }
    xcb_disconnect(m_connection);
}

// Returns once the server has moved the window, so a picture taken afterwards has it in the new
// place. Negative positions survive the cast: the server reads the low 16 bits as a signed number,
// so -20 arrives as -20. The values stand in the order of the mask's bits, x before y.
void PatternWindow::move(QPoint position)
{
    const std::uint32_t values[] = {std::uint32_t(position.x()), std::uint32_t(position.y())};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

OwnDisplay::OwnDisplay(const QString &screen, const QStringList &options)
    : m_previousDisplay(qgetenv("DISPLAY"))
{
    // Xvfb picks a free display number itself and writes it to its output.
    m_server.start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                        QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                                        QStringLiteral("-nolisten"), QStringLiteral("tcp")}
                                               + options);
    const QDeadlineTimer deadline(20'000);
    QByteArray output;
    // Reads until the line is complete, as the first piece of "12" could be just "1". A server
    // that exits ends the wait early, and one that says nothing ends it after 20 s.
    while (!output.contains('\n') && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(100);
        output += m_server.readAllStandardOutput();
    }
    const QByteArray number = output.trimmed();
    // With no number DISPLAY stays as it was and the name stays empty.
    if (number.isEmpty()) {
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number);
    qputenv("DISPLAY", m_name.toLatin1());
}

// The variable is put back only after the wait for the server's end.
OwnDisplay::~OwnDisplay()
{
    m_server.terminate();
    m_server.waitForFinished(10'000);
    restore("DISPLAY", m_previousDisplay);
}

// Starts a PulseAudio server in a folder of its own and makes it this process's server. It counts
// as running only when the listener has received sound through it, and for beeps only when one has
// been heard, so a caller can record at once.
OwnSoundServer::OwnSoundServer(Sound sound)
    : m_previousServer(qgetenv("PULSE_SERVER"))
{
    const QString socket = m_folder.filePath(QStringLiteral("native"));
    QFile script(m_folder.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly)) {
        return;
    }
    // The null sink plays to no device, but its monitor is a source that carries what was played.
    // As the default source it is what a program opening the default microphone records.
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=kestriktest\n"
                                "set-default-source kestriktest.monitor\n")
                     .arg(socket)
                     .toLocal8Bit());
    if (sound == Sound::tone) {
        // A tone keeps the sink running, so its monitor delivers at once.
        script.write("load-module module-sine sink=kestriktest frequency=440\n");
    }
    script.close();

    // Only the server gets this environment: its home, state and runtime folders lie in the
    // temporary folder, and it has no session bus or display, which keeps the user's own sound
    // setup out of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder.path());
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    // As a desktop's sound server, ahead of ordinary work where it may be: a
                    // busy machine then delays its sound no more than a desktop's.
                    QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=yes"),
                    QStringLiteral("--log-target=stderr")});
    const QDeadlineTimer deadline(20'000);
    // The socket's appearance tells that the protocol module is loaded. Waiting for output serves
    // as the pause between looks and lets QProcess notice an exit without an event loop.
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(50);
    }
    m_running = QFileInfo::exists(socket) && m_server.state() == QProcess::Running;
    // Set before the listener starts, since its thread finds the server through this variable.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    if (m_running) {
        m_listener = std::thread([this] { listen(); });
        const QDeadlineTimer heard(20'000);
        while (!m_heard && !heard.hasExpired()) {
            QThread::msleep(10);
        }
        m_running = m_heard;
    }
    if (m_running && sound == Sound::beepsOnly) {
        // Until the sink has caught up with its listener, a new sound is rendered far ahead
        // or lost: beep until the listener hears one.
        m_running = openPlayer();
        const QDeadlineTimer settled(20'000);
        bool heard = false;
        while (m_running && !heard && !settled.hasExpired()) {
            // Each try waits up to a second for its beep, and tries go on until one is heard or 20
            // s have passed. They are over before the constructor returns, so they come before any
            // recording the caller starts.
            heard = beep(std::chrono::seconds(1)).has_value();
        }
        m_running = heard;
    }
}

// Opens the sink as an FFmpeg output, so that writing a packet plays it. The "pulse" format is
// known only after avdevice_register_all, which listen() calls; the constructor has waited for the
// listener's first packet by then.
bool OwnSoundServer::openPlayer()
{
    if (avformat_alloc_output_context2(&m_player, nullptr, "pulse", nullptr) < 0) {
        return false;
    }
    AVStream *stream = avformat_new_stream(m_player, nullptr);
    if (!stream) {
        return false;
    }
    // The format beep() fills its packets with: 16-bit stereo at 48 kHz, four bytes a frame.
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = 48'000;
    av_channel_layout_default(&stream->codecpar->ch_layout, 2);
    stream->time_base = AVRational{1, 48'000};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "device", "kestriktest", 0);
    av_dict_set(&options, "stream_name", "beeps", 0);
    // Played as soon as it arrives, with a short buffer.
    av_dict_set(&options, "buffer_duration", "20", 0);
    av_dict_set(&options, "prebuf", "4", 0);
    const bool opened = avformat_write_header(m_player, &options) >= 0;
    av_dict_free(&options);
    return opened;
}

// Plays a tenth of a second of a 1 kHz tone and waits until the listener has noticed it. The two
// times returned enclose the moment it sounded: handed over before it, heard after it. Nothing is
// returned when there is no player or no beep was heard within the given patience.
std::optional<OwnSoundServer::Beep> OwnSoundServer::beep(std::chrono::milliseconds patience)
{
    constexpr int rate = 48'000;
    constexpr int frames = rate / 10;
    AVPacket *packet = av_packet_alloc();
    // 4800 frames of two 16-bit samples make 19,200 bytes. Any of the three failures ends here,
    // and freeing a null packet does nothing.
    if (!m_player || !packet || av_new_packet(packet, frames * 4) < 0) {
        av_packet_free(&packet);
        return std::nullopt;
    }
    auto *samples = reinterpret_cast<int16_t *>(packet->data);
    for (int i = 0; i < frames; ++i) {
        // The peak of 26,000 lies well above the 8,000 at which listen() calls a sample loud. The
        // tone passes that at i = 3, with about 9,950, less than a tenth of a millisecond after it
        // begins.
        samples[2 * i] = samples[2 * i + 1] = int16_t(26'000 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
    }
    packet->pts = packet->dts = m_played;
    packet->duration = frames;
    m_played += frames;
    // Read before the packet is written: taken afterwards, it might already include this beep, and
    // the wait would run out.
    const int before = m_beepsHeard;
    const auto handedOver = std::chrono::steady_clock::now();
    av_write_frame(m_player, packet);
    av_packet_free(&packet);
    const QDeadlineTimer wait(patience.count());
    while (m_beepsHeard == before && !wait.hasExpired()) {
        QThread::msleep(5);
    }
    if (m_beepsHeard == before) {
        return std::nullopt;
    }
    return Beep{handedOver,
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastBeepHeard.load()))};
}

// Runs on the listener thread and records from the server's default source, the sink's monitor. It
// ends when asked to stop or when reading fails. If the source cannot be opened, m_heard stays
// false and the constructor gives up after its 20 s.
void OwnSoundServer::listen()
{
    avdevice_register_all();
    AVDictionary *options = nullptr;
    // 3840 bytes are 960 stereo frames, or 20 ms: small pieces keep the arrival time close to when
    // the sound was played.
    av_dict_set(&options, "fragment_size", "3840", 0);
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, "default", av_find_input_format("pulse"), &options) < 0) {
        av_dict_free(&options);
        return;
    }
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    bool loud = false;
    while (!m_stopListening && av_read_frame(input, packet) >= 0) {
        const auto arrival = std::chrono::steady_clock::now();
        m_heard = true;
        // Stereo 16-bit sound at 48 kHz: where is the first loud sample?
        const auto *samples = reinterpret_cast<const int16_t *>(packet->data);
        const int count = packet->size / 2;
        int first = 0;
        while (first < count && std::abs(samples[first]) <= 8'000) {
            ++first;
        }
        const bool loudNow = first < count;
        // A beep of 100 ms stretches over several packets, and only the step from quiet to loud
        // counts, so it is counted once.
        if (loudNow && !loud) {
            // The arrival is taken as the time of the packet's last sample, and the loud one lies
            // before it. With 1920 samples and the first loud one at 960, 960 samples or 480
            // frames follow, so it is dated 10 ms before the arrival.
            const auto after = std::chrono::microseconds(qint64(count - first) / 2 * 1'000'000 / 48'000);
            // Stored before the counter goes up: beep() reads the time once it sees the new count,
            // and must not get the time of the beep before.
            m_lastBeepHeard = (arrival - after).time_since_epoch().count();
            ++m_beepsHeard;
        }
        loud = loudNow;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
}

OwnSoundServer::~OwnSoundServer()
{
    if (m_player) {
        av_write_trailer(m_player);
        avformat_free_context(m_player);
    }
    // The listener is stopped and joined while the server still runs, so its last read gets an
    // answer. Destroying a thread that was not joined would end the whole process.
    m_stopListening = true;
    if (m_listener.joinable()) {
        m_listener.join();
    }
    m_server.terminate();
    m_server.waitForFinished(10'000);
    restore("PULSE_SERVER", m_previousServer);
}

// Takes the output out of the process: a second call returns only what was written since. Errors
// are included, as the channels are merged.
QString OwnSoundServer::log()
{
    return QString::fromLocal8Bit(m_server.readAll());
}

// The address has the usual form, but nothing listens at that socket, so connecting fails.
NoSoundServer::NoSoundServer()
    : m_previousServer(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("nobody"))).toLocal8Bit());
}

NoSoundServer::~NoSoundServer()
{
    restore("PULSE_SERVER", m_previousServer);
}

// Mounts a tmpfs of the given size over the folder. The new mount namespace belongs to the calling
// thread and to threads it starts later; threads already running do not see the disk. m_path is
// set only when all three calls have worked, and the destructor goes by it.
SmallDisk::SmallDisk(const QString &folder, qint64 bytes)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    // Mounts made in the new namespace stay there, whatever the system's propagation.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("kestrik-test-disk", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error = QStringLiteral("needs root, to mount a disk of its own: ")
                  + QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    m_path = path;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while a file on the disk is still open.
    if (!m_path.isEmpty()) {
        ::umount2(m_path.constData(), MNT_DETACH);
    }
}

// Counts the blocks an ordinary user may take, in units of f_frsize: 100 blocks of 4096 bytes are
// 409,600. A failed query gives 0, which also ends fill() at once.
qint64 SmallDisk::freeBytes() const
{
    struct statvfs status {};
    return ::statvfs(m_path.constData(), &status) == 0 ? qint64(status.f_bavail) * qint64(status.f_frsize) : 0;
}

// Writes a new file until no more than `left` bytes are free. Space goes in whole pages, so it may
// end below that: with pages of 4096 bytes, 8192 free and 6000 to leave, the 2192 bytes written
// take a page and 4096 remain. The result is false only when the file cannot be opened.
bool SmallDisk::fill(qint64 left)
{
    // Listed before it is opened, so empty() removes it however the writing ends. The number in
    // the name is the count of files so far, which keeps the names apart.
    m_fillers << QFile::decodeName(m_path) + QStringLiteral("/filler-") + QString::number(m_fillers.size());
    QFile filler(m_fillers.back());
    if (!filler.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray chunk(4096, 'x');
    for (qint64 free = freeBytes(); free > left; free = freeBytes()) {
        const qint64 size = std::min<qint64>(chunk.size(), free - left);
        // The flush hands the bytes to the disk; left in QFile's buffer, they would not show in
        // the next freeBytes().
        if (filler.write(chunk.constData(), size) != size || !filler.flush()) {
            // The disk is full.
            break;
        }
    }
    return true;
}

void SmallDisk::empty()
{
    // The list is emptied as it is taken, so the next fill() starts again at filler-0.
    for (const QString &filler : std::exchange(m_fillers, {})) {
        QFile::remove(filler);
    }
}

// Gives what the movie's headers say, or nothing if it cannot be read as a movie. A kind of stream
// the movie lacks leaves its facts at their defaults, and of several streams of one kind the last
// counts.
std::optional<MovieFacts> probeMovie(const QString &path)
{
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return std::nullopt;
    }
    MovieFacts facts;
    if (const AVDictionaryEntry *brand = av_dict_get(input->metadata, "major_brand", nullptr, 0)) {
        facts.majorBrand = QString::fromLatin1(brand->value);
    }
    // The whole movie's length is in microseconds, so 2,000,000 gives 2.0; each stream's length
    // below is in that stream's own time base. An unknown length is negative and becomes 0.
    facts.duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        const AVCodecParameters *parameters = stream->codecpar;
        const double length = stream->duration > 0 ? stream->duration * av_q2d(stream->time_base) : 0;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts.videoCodec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
            facts.videoProfile = parameters->profile;
            facts.size = QSize(parameters->width, parameters->height);
            facts.videoDuration = length;
            facts.videoFrames = stream->nb_frames;
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.audioCodec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
            facts.audioDuration = length;
        }
    }
    avformat_close_input(&input);
    return facts;
}

namespace {

// Owns one stream's codec context. Copying is ruled out because both copies would free the same
// context; a vector made at its final size needs no copy.
struct Decoder
{
    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    AVCodecContext *codec = nullptr;
    AVRational timeBase{1, 1};
    ~Decoder() { avcodec_free_context(&codec); }
};

// On failure the context may already exist; the Decoder frees it in its destructor.
bool openDecoder(const AVStream *stream, Decoder &decoder)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder.codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoder.timeBase = stream->time_base;
    return decoder.codec && avcodec_parameters_to_context(decoder.codec, stream->codecpar) >= 0
           && avcodec_open2(decoder.codec, codec, nullptr) >= 0;
}

// Takes every frame the decoder has ready. The loop ends on a negative result, which comes both
// when the decoder wants another packet and when it is finished. The scaler is passed by reference
// so that one context serves all pictures and decodeMovie can free it.
void takeFrames(Decoder &decoder, AVFrame *frame, DecodedMovie &movie, SwsContext *&scaler,
                const std::function<bool(double)> &keepPicture)
{
    while (avcodec_receive_frame(decoder.codec, frame) >= 0) {
        const double time = double(frame->best_effort_timestamp) * av_q2d(decoder.timeBase);
        if (decoder.codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Asked before the conversion, so an unwanted picture costs no image; it still had to
            // be decoded, as later ones may build on it. An empty function keeps every picture.
            if (keepPicture && !keepPicture(time)) {
                av_frame_unref(frame);
                continue;
            }
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            // Source and target have the same size, so only the pixel format changes. The context
            // is made anew only when size or format differ from the last call.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                          nullptr);
            // The colours as a player shows them: read with the matrix and range the movie says.
            const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            // The target is full-range RGB, with brightness 0 and contrast and saturation at 1 <<
            // 16, which is 1.0 in this fixed-point form.
            sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
            const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            movie.frames.push_back({time, image});
        } else if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
            // Only the first frame sets the start and the rate. Later samples are simply appended,
            // so sample i lies at soundStart + i / sampleRate as long as the sound has no gaps.
            if (movie.sound.empty()) {
                movie.soundStart = time;
                movie.sampleRate = frame->sample_rate;
            }
            // The first channel: planar, or every channel-th sample.
            const int step = frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
            const auto *samples = reinterpret_cast<const float *>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                movie.sound.push_back(samples[i * step]);
            }
        }
        av_frame_unref(frame);
    }
}

} // namespace

// Decodes the whole movie into memory, with times in seconds. Nothing is returned if the movie
// cannot be opened or any of its streams has no working decoder.
std::optional<DecodedMovie> decodeMovie(const QString &path, const std::function<bool(double time)> &keepPicture)
{
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<DecodedMovie> movie;
    std::vector<Decoder> decoders(input->nb_streams);
    bool opened = avformat_find_stream_info(input, nullptr) >= 0;
    for (unsigned i = 0; opened && i < input->nb_streams; ++i) {
        opened = openDecoder(input->streams[i], decoders[i]);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *scaler = nullptr;
    if (opened && packet && frame) {
        movie.emplace();
        while (av_read_frame(input, packet) >= 0) {
            Decoder &decoder = decoders[packet->stream_index];
            // The frames are taken after each packet, which keeps room in the decoder for the next
            // one.
            avcodec_send_packet(decoder.codec, packet);
            av_packet_unref(packet);
            takeFrames(decoder, frame, *movie, scaler, keepPicture);
        }
        for (Decoder &decoder : decoders) {
            // A null packet tells the decoder that no more will come, and it gives out the frames
            // it still held back; without this the end of the movie would be missing.
            avcodec_send_packet(decoder.codec, nullptr);
            takeFrames(decoder, frame, *movie, scaler, keepPicture);
        }
    }
    // Reached on failure too: each of these calls accepts a null pointer.
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return movie;
}

} // namespace kestrik::test
