#include "MediaTestBed.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace kestrik::test {

namespace {

void restore(const char *name, const QByteArray &previous)
{
    if (previous.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, previous);
    }
}

} // namespace

OwnDisplay::OwnDisplay(const QString &screen)
    : m_previousDisplay(qgetenv("DISPLAY"))
{
    // Xvfb picks a free display number itself and writes it to its output.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QDeadlineTimer deadline(20'000);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(100);
        output += m_server.readAllStandardOutput();
    }
    const QByteArray number = output.trimmed();
    if (number.isEmpty()) {
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number);
    qputenv("DISPLAY", m_name.toLatin1());
}

OwnDisplay::~OwnDisplay()
{
    m_server.terminate();
    m_server.waitForFinished(10'000);
    restore("DISPLAY", m_previousDisplay);
}

OwnSoundServer::OwnSoundServer()
    : m_previousServer(qgetenv("PULSE_SERVER"))
{
    const QString socket = m_folder.filePath(QStringLiteral("native"));
    QFile script(m_folder.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly)) {
        return;
    }
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=kestriktest\n"
                                // A tone keeps the sink running, so its monitor delivers at once.
                                "load-module module-sine sink=kestriktest frequency=440\n"
                                "set-default-source kestriktest.monitor\n")
                     .arg(socket)
                     .toLocal8Bit());
    script.close();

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
                    QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                    QStringLiteral("--log-target=stderr")});
    const QDeadlineTimer deadline(20'000);
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(50);
    }
    m_running = QFileInfo::exists(socket) && m_server.state() == QProcess::Running;
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    if (m_running) {
        m_listener = std::thread([this] { listen(); });
        const QDeadlineTimer heard(20'000);
        while (!m_heard && !heard.hasExpired()) {
            QThread::msleep(10);
        }
        m_running = m_heard;
    }
}

void OwnSoundServer::listen()
{
    avdevice_register_all();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "fragment_size", "3840", 0);
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, "default", av_find_input_format("pulse"), &options) < 0) {
        av_dict_free(&options);
        return;
    }
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    while (!m_stopListening && av_read_frame(input, packet) >= 0) {
        m_heard = true;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
}

OwnSoundServer::~OwnSoundServer()
{
    m_stopListening = true;
    if (m_listener.joinable()) {
        m_listener.join();
    }
    m_server.terminate();
    m_server.waitForFinished(10'000);
    restore("PULSE_SERVER", m_previousServer);
}

QString OwnSoundServer::log()
{
    return QString::fromLocal8Bit(m_server.readAll());
}

NoSoundServer::NoSoundServer()
    : m_previousServer(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("nobody"))).toLocal8Bit());
}

NoSoundServer::~NoSoundServer()
{
    restore("PULSE_SERVER", m_previousServer);
}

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

} // namespace kestrik::test
