#pragma once

#include "views/recording/MoviePlayer.h"

#include <QObject>
#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace kestrik::views {

// The review window's player over Qt Multimedia (GStreamer on Linux: H.264 through
// gstreamer1.0-libav, the movie container through gstreamer1.0-plugins-good).
class QtMoviePlayer final : public MoviePlayer
{
public:
    QtMoviePlayer();
    ~QtMoviePlayer() override;

    QWidget *videoWidget() override;
    void setSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    void release() override;
    [[nodiscard]] bool isPlaying() const override;
    [[nodiscard]] qint64 position() const override;
    [[nodiscard]] qint64 duration() const override;
    void setPosition(qint64 milliseconds) override;
    void setOnChange(std::function<void()> onChange) override;

private:
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    QPointer<QVideoWidget> m_video;
    std::function<void()> m_onChange;
};

// The player module's root object.
class QtMoviePlayerModule final : public QObject, public MoviePlayerBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KESTRIK_MOVIE_PLAYER_BACKEND_IID)
    Q_INTERFACES(kestrik::views::MoviePlayerBackend)

public:
    std::unique_ptr<MoviePlayer> makePlayer() override;
};

} // namespace kestrik::views
