#include "views/recording/QtMoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace kestrik::views {

QtMoviePlayer::QtMoviePlayer(QObject *parent)
    : MoviePlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_video(new QVideoWidget)
{
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video.data());
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MoviePlayer::playingChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &MoviePlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MoviePlayer::durationChanged);
}

QtMoviePlayer::~QtMoviePlayer()
{
    m_player->stop();
    if (m_video && m_video->parent() == nullptr) {
        delete m_video.data();
    }
}

QWidget *QtMoviePlayer::videoWidget()
{
    return m_video.data();
}

void QtMoviePlayer::setSource(const QUrl &url)
{
    m_player->setSource(url);
}

void QtMoviePlayer::play()
{
    m_player->play();
}

void QtMoviePlayer::pause()
{
    m_player->pause();
}

void QtMoviePlayer::release()
{
    m_player->stop();
    m_player->setSource(QUrl());
}

bool QtMoviePlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 QtMoviePlayer::position() const
{
    return m_player->position();
}

qint64 QtMoviePlayer::duration() const
{
    return m_player->duration();
}

void QtMoviePlayer::setPosition(qint64 milliseconds)
{
    m_player->setPosition(milliseconds);
}

} // namespace kestrik::views
