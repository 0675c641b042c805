#pragma once

#include "features/capture/attachments/screenrecording/PendingRecordingPreview.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace kestrik::views {

class MoviePlayer;

// The content of the review window: the movie playing at the top with its play button and
// position slider, its length and size, the warning (hidden when there is none), and the
// four decisions; a movie that cannot be attached has "Attach to task" disabled with the
// reason beside it. It deletes and attaches nothing: it reports the user's choice.
class RecordingPreviewView : public QWidget
{
    Q_OBJECT

public:
    // Saves a copy of the movie under the suggested name (the save dialog and the copy).
    using Saver = std::function<void(const QUrl &movie, const QString &suggestedName)>;

    RecordingPreviewView(std::unique_ptr<MoviePlayer> player, Saver saver, QWidget *parent = nullptr);
    ~RecordingPreviewView() override;

    // Loads the preview's movie, starts playing it and fills the labels.
    void configure(const PendingRecordingPreview &preview);
    // Pauses, and lets go of the movie.
    void stopPlayback();

    // "1:05  ·  12.4 MB", or the length alone when the size cannot be read.
    static QString infoText(double durationSeconds, const QUrl &movie);
    // "Screen Recording 2026-03-04 at 15.02.09.mov" (the movie's own extension, else mov).
    static QString suggestedSaveName(const QDateTime &now, const QUrl &movie);

    std::function<void()> onAttach;
    std::function<void()> onReRecord;
    std::function<void()> onDiscard;

    [[nodiscard]] QLabel *infoLabel() const { return m_info; }
    [[nodiscard]] QLabel *warningLabel() const { return m_warning; }
    [[nodiscard]] QLabel *attachRefusalLabel() const { return m_attachRefusal; }
    [[nodiscard]] QPushButton *attachButton() const { return m_attach; }
    [[nodiscard]] QPushButton *saveButton() const { return m_save; }
    [[nodiscard]] QPushButton *reRecordButton() const { return m_reRecord; }
    [[nodiscard]] QPushButton *discardButton() const { return m_discard; }
    [[nodiscard]] QToolButton *playButton() const { return m_play; }
    [[nodiscard]] MoviePlayer *player() const { return m_player.get(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void saveCopy();
    void refreshControls();

    std::unique_ptr<MoviePlayer> m_player;
    Saver m_saver;
    QUrl m_movie;
    QToolButton *m_play;
    QSlider *m_position;
    QLabel *m_info;
    QLabel *m_warning;
    QLabel *m_attachRefusal;
    QPushButton *m_attach;
    QPushButton *m_save;
    QPushButton *m_reRecord;
    QPushButton *m_discard;
};

// The review window, "Review Recording": one at a time, floating above other windows and
// centred on the screen. Closing it counts as discard; the decisions close it. Main thread.
class RecordingPreviewPanel : public QObject
{
    Q_OBJECT

public:
    // A new player for each review; the player module's when empty.
    using PlayerFactory = std::function<std::unique_ptr<MoviePlayer>()>;

    explicit RecordingPreviewPanel(PlayerFactory makePlayer = {}, RecordingPreviewView::Saver saver = {},
                                   QObject *parent = nullptr);
    ~RecordingPreviewPanel() override;

    // Closes an open review without a report, then opens one for `preview`.
    void show(const PendingRecordingPreview &preview, std::function<void()> onAttach,
              std::function<void()> onReRecord, std::function<void()> onDiscard);
    // Stops playback and closes the window without a report.
    void dismiss();
    void raise();

    [[nodiscard]] QWidget *window() const;
    [[nodiscard]] RecordingPreviewView *view() const { return m_view; }

private:
    class Window;

    PlayerFactory m_makePlayer;
    RecordingPreviewView::Saver m_saver;
    QPointer<Window> m_window;
    QPointer<RecordingPreviewView> m_view;
};

} // namespace kestrik::views
