#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

struct AVFormatContext;
struct xcb_connection_t;

namespace kestrik::test {

// An X server of the test's own (Xvfb) with the given screen and server options, set as
// DISPLAY while it lives.
class OwnDisplay
{
public:
    explicit OwnDisplay(const QString &screen = QStringLiteral("1920x1080x24"), const QStringList &options = {});
    ~OwnDisplay();
    [[nodiscard]] bool isRunning() const { return !m_name.isEmpty(); }
    [[nodiscard]] const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
    QByteArray m_previousDisplay;
};

// A window of the test's own on the display named by DISPLAY, at `position`, showing
// `picture`: the picture is the window's background, which the X server paints itself
// wherever the window shows, so it needs no program to draw it.
class PatternWindow
{
public:
    PatternWindow(const QImage &picture, QPoint position);
    ~PatternWindow();
    PatternWindow(const PatternWindow &) = delete;
    PatternWindow &operator=(const PatternWindow &) = delete;

    [[nodiscard]] bool isShown() const { return m_window != 0; }
    [[nodiscard]] std::uint32_t id() const { return m_window; }
    // Moves the window and returns once the server has moved it.
    void move(QPoint position);

private:
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_pixmap = 0;
};

// A PulseAudio server of the test's own whose only sound device is a null sink playing a
// tone, or silence with beeps when asked; its monitor is the default source, so the
// microphone hears what the sink plays. Set as PULSE_SERVER while it lives. An idle null sink
// renders seconds ahead, so a new recording stream would wait that long for its first sound
// (and a new sound would come that late); a listener of our own keeps it at a short latency,
// as a running microphone would be.
class OwnSoundServer
{
public:
    enum class Sound { tone, beepsOnly };

    explicit OwnSoundServer(Sound sound = Sound::tone);
    ~OwnSoundServer();
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] QString log();

    // When a beep sounded, on the steady clock: no earlier than the sink was handed it, no
    // later than a listener of the sink's sound heard it (its buffer's arrival, less the
    // sound after the beep's start). On a quiet machine the two lie milliseconds apart.
    struct Beep
    {
        std::chrono::steady_clock::time_point played;
        std::chrono::steady_clock::time_point heard;
    };
    // Plays a loud 1 kHz beep of a tenth of a second (beepsOnly) and waits until it is heard;
    // none when it is not heard in time.
    std::optional<Beep> beep(std::chrono::milliseconds patience = std::chrono::seconds(20));

private:
    void listen();
    [[nodiscard]] bool openPlayer();

    // The server's home, runtime folder and socket. Under /tmp, where the X server keeps its
    // sockets too, rather than the temporary folder: a socket's path holds 107 bytes at most
    // (the server cuts a longer one short and listens where no client looks), and the
    // temporary folder may lie deep in a checkout or in another test's folders.
    QTemporaryDir m_folder{QStringLiteral("/tmp/kestrik-sound-XXXXXX")};
    QProcess m_server;
    bool m_running = false;
    QByteArray m_previousServer;
    std::atomic<bool> m_stopListening{false};
    std::atomic<bool> m_heard{false};
    std::atomic<int> m_beepsHeard{0};
    std::atomic<std::chrono::steady_clock::rep> m_lastBeepHeard{0};
    std::thread m_listener;
    AVFormatContext *m_player = nullptr;
    long long m_played = 0;
};

// Points PULSE_SERVER somewhere no sound server listens, while it lives.
class NoSoundServer
{
public:
    NoSoundServer();
    ~NoSoundServer();

private:
    QTemporaryDir m_folder;
    QByteArray m_previousServer;
};

// A small disk of `bytes` over `folder`, seen by the calling thread and the threads and
// programs it starts from then on: a file system in memory, mounted in a mount namespace of
// that thread's own, so that nothing outside sees it. Needs the right to mount; without it,
// isMounted() is false and error() says why.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    [[nodiscard]] bool isMounted() const { return !m_path.isEmpty(); }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] qint64 freeBytes() const;
    // Another program's file takes the disk's room until no more than `left` bytes are free.
    bool fill(qint64 left = 0);
    // The other program's files are gone again.
    void empty();

private:
    QByteArray m_path;
    QString m_error;
    QStringList m_fillers;
};

// What the media libraries read from a movie file.
struct MovieFacts
{
    QString majorBrand;
    QString videoCodec;
    int videoProfile = -1;
    QSize size;
    double duration = 0;
    double videoDuration = 0;
    long long videoFrames = 0;
    QString audioCodec;
    double audioDuration = 0;
};

std::optional<MovieFacts> probeMovie(const QString &path);

// A movie read back in full: its pictures with their times, and its sound as one channel.
struct DecodedMovie
{
    struct Frame
    {
        double time = 0;
        QImage image;
    };
    std::vector<Frame> frames;
    std::vector<float> sound;
    int sampleRate = 0;
    // The movie time of the sound's first sample.
    double soundStart = 0;
};

// The pictures kept are those whose time `keepPicture` accepts (every one without it): a
// large movie's pictures take a lot of memory.
std::optional<DecodedMovie> decodeMovie(const QString &path,
                                        const std::function<bool(double time)> &keepPicture = {});

} // namespace kestrik::test
