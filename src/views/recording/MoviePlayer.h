#pragma once

#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

namespace kestrik::views {

// Plays one movie into a picture widget, for the review window. The desktop's player lives
// in the player module (loaded when the first review opens); tests use one that plays
// nothing.
class MoviePlayer
{
public:
    virtual ~MoviePlayer() = default;

    // The widget the picture is drawn in; the caller places it (and then owns it).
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
    // Called on the main thread whenever playing, position or length change.
    virtual void setOnChange(std::function<void()> onChange) = 0;
};

// What the player module offers: a new player for each review.
class MoviePlayerBackend
{
public:
    virtual ~MoviePlayerBackend() = default;
    virtual std::unique_ptr<MoviePlayer> makePlayer() = 0;
};

} // namespace kestrik::views

#define KESTRIK_MOVIE_PLAYER_BACKEND_IID "app.kestrikbar.MoviePlayerBackend/1"
Q_DECLARE_INTERFACE(kestrik::views::MoviePlayerBackend, KESTRIK_MOVIE_PLAYER_BACKEND_IID)
