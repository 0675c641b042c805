#pragma once

#include "views/recording/MoviePlayer.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace kestrik::views {

// The review window's player over Qt Multimedia (GStreamer on Linux: H.264 through
// gstreamer1.0-libav, the movie container through gstreamer1.0-plugins-good).
class QtMoviePlayer final : public MoviePlayer
{
    Q_OBJECT

public:
    explicit QtMoviePlayer(QObject *parent = nullptr);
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

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_audio;
    QPointer<QVideoWidget> m_video;
};

} // namespace kestrik::views
