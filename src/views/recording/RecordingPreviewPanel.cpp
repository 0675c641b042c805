/*
 * Shows a finished recording in a small window and reports what the user decides about it. The
 * panel builds a window and a view for each review, with a player from its factory; the view
 * drives the player and redraws its controls from the player's change callback. Attach and
 * re-record run their callback and then dismiss(), while discard goes through the window's close
 * event, as the title bar's close button does. dismiss() ends a review silently, and show() calls
 * it first so that two reviews never stand open together.
 */
#include "views/recording/RecordingPreviewPanel.h"

#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "support/PluginModule.h"
#include "views/attachments/AttachmentExporter.h"
#include "views/recording/MoviePlayer.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {

constexpr int windowWidth = 560;
constexpr int windowHeight = 420;
constexpr int playerHeight = 300;
constexpr const char *playerModuleFileName = "kestrikbar-player.so";

// Stands in when the player module cannot be had: the review still attaches, saves and
// discards, with a blank picture.
class NoMoviePlayer final : public MoviePlayer
{
public:
    // Ownership passes to the caller, which has to give the widget a parent. The view asks just
    // once, in its constructor; a second call would return null.
    QWidget *videoWidget() override { return m_picture.release(); }
    void setSource(const QUrl &) override {}
    void play() override {}
    void pause() override {}
    void release() override {}
    bool isPlaying() const override { return false; }
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    void setPosition(qint64) override {}
    void setOnChange(std::function<void()>) override {}

private:
    std::unique_ptr<QWidget> m_picture = std::make_unique<QWidget>();
};

// The player module, loaded with the first review so that the app never maps the media
// libraries before.
std::unique_ptr<MoviePlayer> makeModulePlayer()
{
    // Thrown by the failure callback, so that a failed load leaves sharedAs() at once and lands in
    // the catch below with its reason. Exceptions of other types are not caught here.
    struct Unavailable
    {
        QString reason;
    };
    try {
        const auto backend = PluginModule::sharedAs<MoviePlayerBackend>(
            QString::fromLatin1(playerModuleFileName), QStringLiteral("player module"),
            [](const QString &reason) { throw Unavailable{reason}; });
        return backend->makePlayer();
    } catch (const Unavailable &unavailable) {
        qWarning("The review's player couldn't be loaded: %s", qPrintable(unavailable.reason));
        return std::make_unique<NoMoviePlayer>();
    }
}

} // namespace

// --- The view ----------------------------------------------------------------------------

RecordingPreviewView::RecordingPreviewView(std::unique_ptr<MoviePlayer> player, Saver saver, QWidget *parent)
    : QWidget(parent)
    , m_player(std::move(player))
    , m_saver(std::move(saver))
{
    setObjectName(QStringLiteral("recordingPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    // The movie with its controls beneath, 300 pixels together.
    auto *playerArea = new QWidget(this);
    playerArea->setFixedHeight(playerHeight);
    auto *playerColumn = new QVBoxLayout(playerArea);
    playerColumn->setContentsMargins(0, 0, 0, 0);
    playerColumn->setSpacing(4);
    QWidget *video = m_player->videoWidget();
    // From here the picture belongs to the widget tree, and the player must not delete it. The
    // player, a member of the view, is destroyed before the view's child widgets are.
    video->setParent(playerArea);
    video->setObjectName(QStringLiteral("moviePicture"));
    playerColumn->addWidget(video, 1);
    auto *controls = new QHBoxLayout;
    m_play = new QToolButton(playerArea);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setAutoRaise(true);
    // The click only commands the player. Icon and tooltip follow from the change callback, so
    // they show the player's real state even when a movie ends by itself.
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player->isPlaying()) {
            m_player->pause();
        } else {
            m_player->play();
        }
    });
    controls->addWidget(m_play);
    m_position = new QSlider(Qt::Horizontal, playerArea);
    m_position->setObjectName(QStringLiteral("moviePosition"));
    // The slider counts in the player's milliseconds, so its value is passed on unchanged.
    // sliderMoved comes from the user's dragging, and ordinary playback updates do not seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int at) { m_player->setPosition(at); });
    controls->addWidget(m_position, 1);
    playerColumn->addLayout(controls);
    column->addWidget(playerArea);
    column->addSpacing(8);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("recordingInfo"));
    m_info->setFont(textFont(TextStyle::footnote));
    m_info->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_info);
    column->addSpacing(4);
    // Shared by the size warning and the attach refusal. Plain text keeps characters such as "<"
    // in a message from being read as markup, and the label stays hidden until configure() has
    // something to show.
    const auto warningLabel = [this](const QString &name) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setFont(textFont(TextStyle::footnote));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QPalette orange = label->palette();
        orange.setColor(QPalette::WindowText, PopoverColors::orange());
        label->setPalette(orange);
        label->hide();
        return label;
    };
    m_warning = warningLabel(QStringLiteral("recordingWarning"));
    column->addWidget(m_warning);
    column->addStretch(1);
    column->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_discard = new QPushButton(QStringLiteral("Discard"), this);
    m_reRecord = new QPushButton(QStringLiteral("Re-record"), this);
    m_save = new QPushButton(QStringLiteral("Save…"), this);
    m_save->setToolTip(QStringLiteral("Save the recording to disk"));
    m_attach = new QPushButton(QStringLiteral("Attach to task"), this);
    m_attach->setDefault(true);
    for (QPushButton *button : {m_discard, m_reRecord, m_save}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // The gap before "Attach to task", which the reason it is disabled fills when shown.
    buttons->addStretch();
    m_attachRefusal = warningLabel(QStringLiteral("attachRefusal"));
    m_attachRefusal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    buttons->addWidget(m_attachRefusal, 1);
    buttons->addWidget(m_attach);
    column->addLayout(buttons);

    // The callbacks are looked up at the click, not here: the panel assigns them after the view is
    // built, and one left empty is skipped.
    const auto report = [](const std::function<void()> &callback) {
        if (callback) {
            callback();
        }
    };
    connect(m_attach, &QPushButton::clicked, this, [this, report] { report(onAttach); });
    connect(m_reRecord, &QPushButton::clicked, this, [this, report] { report(onReRecord); });
    connect(m_discard, &QPushButton::clicked, this, [this, report] { report(onDiscard); });
    connect(m_save, &QPushButton::clicked, this, &RecordingPreviewView::saveCopy);
    // Set after the widgets exist, because refreshControls() touches the play button and the
    // slider. The direct call below gives them their first state, before the player has reported
    // anything.
    m_player->setOnChange([this] { refreshControls(); });
    refreshControls();
}

RecordingPreviewView::~RecordingPreviewView()
{
    // The player is destroyed after this body and may report a change while it stops; without the
    // callback it cannot reach a view that is being torn down.
    m_player->setOnChange({});
}

void RecordingPreviewView::configure(const PendingRecordingPreview &preview)
{
    // Any earlier movie is paused before its source is replaced. The new address is also kept in
    // m_movie, from which saveCopy() works.
    m_player->pause();
    m_movie = preview.url;
    m_player->setSource(preview.url);
    m_player->play();
    m_info->setText(infoText(preview.duration, preview.url));
    // Text and visibility are both set on each call, so a view configured again keeps no message
    // from the previous preview.
    m_warning->setText(preview.sizeWarning.value_or(QString()));
    m_warning->setVisible(preview.sizeWarning.has_value());
    // Save… and Discard stay for a movie that cannot be attached.
    m_attach->setEnabled(!preview.attachRefusal);
    m_attachRefusal->setText(preview.attachRefusal.value_or(QString()));
    m_attachRefusal->setVisible(preview.attachRefusal.has_value());
}

void RecordingPreviewView::stopPlayback()
{
    m_player->pause();
    m_player->release();
}

QString RecordingPreviewView::infoText(double durationSeconds, const QUrl &movie)
{
    QString text = AttachmentSizeLimits::formattedDuration(durationSeconds);
    // An unreadable size leaves the separator out too, so the line never ends in a stray dot.
    if (const auto size = AttachmentSizeLimits::fileSize(movie)) {
        text += QStringLiteral("  \u00b7  ") + AttachmentSizeLimits::formattedSize(*size);
    }
    return text;
}

QString RecordingPreviewView::suggestedSaveName(const QDateTime &now, const QUrl &movie)
{
    // Just the part after the last dot counts: "clip.old.mp4" gives "mp4". An address that is not
    // a local file yields an empty path, and so the fallback below.
    QString extension = QFileInfo(movie.toLocalFile()).suffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("mov");
    }
    // The quotes inside the pattern keep the word "at" literal; unquoted, its letters would be
    // read as format codes.
    return QStringLiteral("Screen Recording ") + QLocale().toString(now, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
           + QStringLiteral(".") + extension;
}

void RecordingPreviewView::keyPressEvent(QKeyEvent *event)
{
    // Return attaches, as the window's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() does nothing on a disabled button, so Return cannot attach a movie that was
        // refused.
        m_attach->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingPreviewView::saveCopy()
{
    // Nothing to save before configure() has set a movie.
    if (m_movie.isEmpty()) {
        return;
    }
    m_player->pause();
    const QString name = suggestedSaveName(QDateTime::currentDateTime(), m_movie);
    // A saver given by the creator replaces the exporter; both receive the same movie and
    // suggested name.
    if (m_saver) {
        m_saver(m_movie, name);
    } else {
        AttachmentExporter::save(m_movie, name);
    }
}

void RecordingPreviewView::refreshControls()
{
    const bool playing = m_player->isPlaying();
    m_play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setAccessibleName(m_play->toolTip());
    // Changing the range or value in code can make the slider signal a move while its handle is
    // held, which would seek the movie. The block lasts until the end of this method.
    const QSignalBlocker block(m_position);
    // The player counts in 64 bits, the slider in int. Longer values are cut to 2147483647
    // milliseconds, a little under 25 days.
    m_position->setRange(0, int(std::min<qint64>(m_player->duration(), std::numeric_limits<int>::max())));
    // While the user holds the handle its place is left alone, or playback would pull it back
    // under the pointer.
    if (!m_position->isSliderDown()) {
        m_position->setValue(int(std::min<qint64>(m_player->position(), std::numeric_limits<int>::max())));
    }
}

// --- The window --------------------------------------------------------------------------------

class RecordingPreviewPanel::Window final : public QWidget
{
public:
    Window()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("reviewRecordingWindow"));
        setWindowTitle(QStringLiteral("Review Recording"));
        setFixedSize(windowWidth, windowHeight);
        setAttribute(Qt::WA_DeleteOnClose);
    }

    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Closed by the user: counts as discard, once.
        if (const auto close = std::exchange(onClose, {})) {
            close();
        }
        QWidget::closeEvent(event);
    }
};

RecordingPreviewPanel::RecordingPreviewPanel(PlayerFactory makePlayer, RecordingPreviewView::Saver saver,
                                             QObject *parent)
    : QObject(parent)
    , m_makePlayer(std::move(makePlayer))
    , m_saver(std::move(saver))
{
    if (!m_makePlayer) {
        // Kept as a function and first run in show(), so creating a panel does not load the
        // module.
        m_makePlayer = makeModulePlayer;
    }
}

RecordingPreviewPanel::~RecordingPreviewPanel()
{
    // A review still open ends here without calling any of its callbacks.
    dismiss();
}

void RecordingPreviewPanel::show(const PendingRecordingPreview &preview, std::function<void()> onAttach,
                                 std::function<void()> onReRecord, std::function<void()> onDiscard)
{
    dismiss();
    auto *window = new Window;
    auto *view = new RecordingPreviewView(m_makePlayer(), m_saver, window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Configured before the height is worked out, because the warning texts decide how much room
    // is needed.
    view->configure(preview);
    // Long warnings need more room than the usual height gives: the window grows to them.
    window->setFixedHeight(std::max(windowHeight, window->heightForWidth(windowWidth)));

    // A callback may delete the panel. The guarded pointer turns null then, and the steps after
    // the callback are skipped.
    const QPointer<RecordingPreviewPanel> self(this);
    // Wraps a decision so that the caller's callback runs first, while the review is still open,
    // and the window is dismissed afterwards.
    const auto decision = [self](std::function<void()> callback) {
        return [self, callback = std::move(callback)] {
            if (callback) {
                callback();
            }
            if (self) {
                self->dismiss();
            }
        };
    };
    view->onAttach = decision(std::move(onAttach));
    view->onReRecord = decision(std::move(onReRecord));
    window->onClose = [self, discard = std::move(onDiscard)] {
        // With the panel gone or the review already dismissed, closing the window reports nothing.
        if (!self || !self->m_window) {
            return;
        }
        if (discard) {
            discard();
        }
        // Checked again, since discard() may have deleted the panel.
        if (self) {
            self->dismiss();
        }
    };
    // Close leads to closeEvent(), which runs onClose: discard is reported there and the review
    // dismissed, so the button and the title bar cannot report differently.
    view->onDiscard = [self, window = QPointer<Window>(window)] {
        // The same road as the close button.
        if (window) {
            window->close();
        }
    };
    m_window = window;
    m_view = view;

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Half the usual size is taken off the centre: with 1920×1040 available from (0, 0) the
        // centre is (959, 519), and the window goes to (679, 309).
        window->move(available.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void RecordingPreviewPanel::dismiss()
{
    // Playback ends and the movie is let go now, not when the window is deleted later. m_view may
    // be null, as on the first show().
    if (m_view) {
        m_view->stopPlayback();
    }
    m_view = nullptr;
    if (Window *window = m_window) {
        // Forgotten before anything else happens to the window, so a nested call finds no review.
        // Emptying onClose is what keeps this way of closing from counting as discard.
        m_window = nullptr;
        window->onClose = {};
        window->hide();
        // Deletion waits for the event loop, because this can run inside a click or close event of
        // the very window being removed.
        window->deleteLater();
    }
}

QWidget *RecordingPreviewPanel::window() const
{
    return m_window.data();
}

void RecordingPreviewPanel::raise()
{
    if (m_window) {
        // showNormal() brings the window back when it was minimised; raising alone would not.
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
}

} // namespace kestrik::views
