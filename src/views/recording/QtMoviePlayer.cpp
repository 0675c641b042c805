/*
 * Plays a movie with Qt Multimedia behind the MoviePlayer interface. State, position and duration
 * signals of the QMediaPlayer all end in the one m_onChange callback, which tells the listener to
 * read the getters again.
 */
#include "views/recording/QtMoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace kestrik::views {

QtMoviePlayer::QtMoviePlayer()
    : m_player(std::make_unique<QMediaPlayer>())
    , m_audio(std::make_unique<QAudioOutput>())
    , m_video(new QVideoWidget)
{
    m_player->setAudioOutput(m_audio.get());
    m_player->setVideoOutput(m_video.data());
    const auto changed = [this] {
        if (m_onChange) {
            m_onChange();
        }
    };
    // The player is its own context object because this class is no QObject; the connections end
    // with it.
    QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged, m_player.get(), changed);
    QObject::connect(m_player.get(), &QMediaPlayer::positionChanged, m_player.get(), changed);
    QObject::connect(m_player.get(), &QMediaPlayer::durationChanged, m_player.get(), changed);
}

QtMoviePlayer::~QtMoviePlayer()
{
    // Cleared first, since stop() can signal a state change to an owner already being torn down.
    m_onChange = {};
    m_player->stop();
    m_player->setVideoOutput(nullptr);
    // A parent deletes its child widgets itself, so the picture is deleted here only while
    // unparented; m_video is null if a parent already did.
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
    // Stopping and then setting an empty source lets go of the movie.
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

void QtMoviePlayer::setOnChange(std::function<void()> onChange)
{
    m_onChange = std::move(onChange);
}

std::unique_ptr<MoviePlayer> QtMoviePlayerModule::makePlayer()
{
    return std::make_unique<QtMoviePlayer>();
}

} // namespace kestrik::views
