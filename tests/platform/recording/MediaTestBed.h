#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <thread>

namespace kestrik::test {

// An X server of the test's own (Xvfb) with the given screen, set as DISPLAY while it lives.
class OwnDisplay
{
public:
    explicit OwnDisplay(const QString &screen = QStringLiteral("1920x1080x24"));
    ~OwnDisplay();
    [[nodiscard]] bool isRunning() const { return !m_name.isEmpty(); }
    [[nodiscard]] const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
    QByteArray m_previousDisplay;
};

// A PulseAudio server of the test's own whose only sound device is a null sink playing a
// tone; its monitor is the default source, so the microphone hears the tone. Set as
// PULSE_SERVER while it lives. An idle null sink renders seconds ahead, so a new recording
// stream would wait that long for its first sound; a listener of our own keeps it at a
// short latency, as a running microphone would be.
class OwnSoundServer
{
public:
    OwnSoundServer();
    ~OwnSoundServer();
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] QString log();

private:
    void listen();

    QTemporaryDir m_folder;
    QProcess m_server;
    bool m_running = false;
    QByteArray m_previousServer;
    std::atomic<bool> m_stopListening{false};
    std::atomic<bool> m_heard{false};
    std::thread m_listener;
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

} // namespace kestrik::test
