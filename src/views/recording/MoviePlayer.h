#pragma once

#include <QObject>
#include <QUrl>

class QWidget;

namespace kestrik::views {

// Plays one movie into a picture widget, for the review window. The desktop's player is
// QtMoviePlayer; tests use one that plays nothing.
class MoviePlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The widget the picture is drawn in; owned by the player until it is placed.
    virtual QWidget *videoWidget() = 0;
    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and lets go of the movie (its file is no longer held open).
    virtual void release() = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    // Milliseconds.
    [[nodiscard]] virtual qint64 position() const = 0;
    [[nodiscard]] virtual qint64 duration() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0;

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void durationChanged();
};

} // namespace kestrik::views
