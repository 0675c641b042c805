/*
 * Shows the draft's attachments as a row of thumbnails inside a scroll area without bars. Data
 * flows one way: rebuild makes every thumbnail anew from the draft whenever attachmentsChanged
 * fires. Removing a file only edits the draft, through a callback given to the thumbnail, and the
 * row follows from the signal. A thumbnail may therefore be discarded while its own click is still
 * being handled, which decides how widgets are deleted and what the callbacks capture.
 */
#include "views/attachments/AttachmentStripView.h"

#include "app/AppState.h"
#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "views/attachments/AttachmentExporter.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/PlainText.h"
#include "views/style/TextStyle.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace kestrik::views {

namespace {

constexpr int cornerRadius = 8;

// The path extension of `path`, upper-cased; a name whose only dot leads it has none.
QString extensionText(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // “a.tar.gz” gives “GZ”; “.env” has its dot at 0 and gives nothing, as does a name without a
    // dot (-1).
    return dot > 0 ? name.mid(dot + 1).toUpper() : QString();
}

// A white cross on a dark translucent disc.
class RemoveButton final : public QAbstractButton
{
public:
    explicit RemoveButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // Reachable with the Tab key, but a mouse click does not move the focus here.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the antialiased edge stays inside the widget: 16 wide
        // becomes a disc of 15.
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        // With the keyboard focus or held down the disc gets darker; no other focus mark is drawn.
        painter.setBrush(QColor(0, 0, 0, hasFocus() || isDown() ? 200 : 153));
        painter.drawEllipse(disc);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        // A disc of 15 gives an inset of 4.8, which leaves 5.4 for the cross.
        const qreal inset = disc.width() * 0.32;
        const QRectF cross = disc.adjusted(inset, inset, -inset, -inset);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

// One staged file: its picture, or a film or document placeholder, with the remove button
// at the top-trailing corner. The picture is read from disk each time a thumbnail is made.
class AttachmentThumbnail final : public QWidget
{
public:
    AttachmentThumbnail(const StagedAttachment &attachment, std::function<void()> onRemove, QWidget *parent)
        : QWidget(parent)
        , m_attachment(attachment)
        , m_onRemove(std::move(onRemove))
    {
        setObjectName(QStringLiteral("attachmentThumbnail"));
        // Has to come before loadPicture and the placing of the remove button, since both
        // calculate with width().
        setFixedSize(AttachmentStripView::thumbnailSide, AttachmentStripView::thumbnailSide);
        setToolTip(plainText(attachment.filename));
        setAccessibleName(attachment.filename);

        if (attachment.isImage) {
            loadPicture();
        }
        // Also catches an image file that could not be read: it gets the document placeholder.
        if (m_picture.isNull()) {
            buildPlaceholder();
        }

        // Created after the placeholder's labels, so it is stacked above them. It belongs to no
        // layout and is placed by hand, at x = 56 - 16 - 2 = 38.
        auto *remove = new RemoveButton(this);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setAccessibleName(QStringLiteral("Remove ") + attachment.filename);
        remove->move(width() - remove->width() - 2, 2);
        connect(remove, &QAbstractButton::clicked, this, [this] { m_onRemove(); });
    }

    [[nodiscard]] bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        // The clip lasts only until restore, so the border below is drawn without it.
        painter.save();
        painter.setClipPath(shape);
        if (showsPicture()) {
            // Fill the square; what overflows is cut off by the clip.
            const QSizeF size = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
            // Negative along the longer side: a 600 × 300 picture is scaled to 112 × 56 and starts
            // at x = -28, which shows its middle.
            const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
            painter.drawPixmap(origin, m_picture);
        } else {
            // A thin wash of the text colour darkens a light theme and lightens a dark one.
            QColor wash = palette().color(QPalette::WindowText);
            wash.setAlphaF(0.05);
            painter.fillPath(shape, wash);
        }
        painter.restore();
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.15);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        auto *menu = new QMenu(this);
        // popup returns at once, so the menu has to live on the heap and delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Neither action touches this thumbnail once chosen: the save dialog is modal and
        // the popover (with its strip) may close or change while it is open.
        const QUrl fileURL = m_attachment.fileURL;
        const QString filename = m_attachment.filename;
        // qApp is the context because the thumbnail may be gone by the time the timer fires; the
        // copied address and name are all the save needs.
        connect(menu->addAction(QStringLiteral("Save to Disk…")), &QAction::triggered, qApp, [fileURL, filename] {
            // Outside the menu's own event handling, which ends with the menu.
            QTimer::singleShot(0, qApp, [fileURL, filename] { AttachmentExporter::save(fileURL, filename); });
        });
        // Here the thumbnail is the context, so the connection ends with it and m_onRemove is not
        // called on a deleted object.
        connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, [this] { m_onRemove(); });
        menu->popup(event->globalPos());
        event->accept();
    }

private:
    void loadPicture()
    {
        QImageReader reader(m_attachment.fileURL.toLocalFile());
        // Applies the orientation stored in the file, so that photos taken sideways stand upright.
        // It must be set before read.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // The size in device pixels, rounded up: 56 at a ratio of 1.5 asks for 84.
        const QSize side(qCeil(width() * ratio), qCeil(height() * ratio));
        // Scales until the shorter side fills the square; the longer one may stick out.
        m_picture = QPixmap::fromImage(image.scaled(side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        // paintEvent divides by this ratio to get back to widget units. Without it the picture
        // would be drawn too large on a dense screen.
        m_picture.setDevicePixelRatio(ratio);
    }

    void buildPlaceholder()
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(2);
        // Together with the stretch at the end this keeps the symbol and its text centred
        // vertically, however many lines there are.
        column->addStretch();
        const QColor secondary = PopoverColors::secondary(palette());
        const bool video = m_attachment.isVideo;
        auto *symbol = new QLabel(this);
        const int symbolSide = QFontMetrics(textFont(TextStyle::title3)).height();
        symbol->setPixmap(SymbolIcon::pixmap(video ? QStringLiteral("film.fill") : QStringLiteral("doc.fill"), symbolSide,
                                             secondary, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);

        // Adds one centred line below what the column already holds, so the order of the calls is
        // the order on screen.
        const auto addText = [&](const QString &text, int pixelSize, QFont::Weight weight, QColor color) {
            auto *label = new QLabel(text, this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            QFont font = this->font();
            font.setPixelSize(pixelSize);
            font.setWeight(weight);
            label->setFont(font);
            QPalette colors = label->palette();
            colors.setColor(QPalette::WindowText, color);
            label->setPalette(colors);
            column->addWidget(label);
        };
        if (video) {
            // The duration and the size are both optional: a film with neither shows just its
            // symbol.
            if (m_attachment.durationSeconds) {
                addText(AttachmentSizeLimits::formattedDuration(*m_attachment.durationSeconds), 8, QFont::DemiBold,
                        secondary);
            }
            if (m_attachment.fileSizeBytes) {
                QColor tertiary = secondary;
                // Relative to the secondary colour's own opacity, so the size stays fainter than
                // the duration.
                tertiary.setAlphaF(secondary.alphaF() * 0.7);
                addText(AttachmentSizeLimits::formattedSize(*m_attachment.fileSizeBytes), 7, QFont::Medium, tertiary);
            }
        } else {
            // Taken from the file on disk, not from the filename shown in the tooltip.
            addText(extensionText(m_attachment.fileURL.toLocalFile()), 8, QFont::DemiBold, secondary);
        }
        column->addStretch();
    }

    StagedAttachment m_attachment;
    std::function<void()> m_onRemove;
    // Null means that the placeholder is shown.
    QPixmap m_picture;
};

} // namespace

// The layout is built on m_row, so m_row must stay declared before m_thumbnails. The row has no
// parent until setWidget hands it to the scroll area, which then owns it.
AttachmentStripView::AttachmentStripView(AppState &app, QWidget *parent)
    : QScrollArea(parent)
    , m_app(app)
    , m_row(new QWidget)
    , m_thumbnails(new QHBoxLayout(m_row))
{
    setObjectName(QStringLiteral("attachmentStrip"));
    // A click on a thumbnail leaves the keyboard where it was (the name being typed): the
    // strip itself never takes it, and it may go away under the click.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width, even beyond the viewport; that overflow is what can be
    // scrolled.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_thumbnails->setContentsMargins(0, 2, 0, 2);
    m_thumbnails->setSpacing(8);
    m_thumbnails->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    // The thumbnail's 56 plus the row's margins of 2 above and below make 60.
    setFixedHeight(thumbnailSide + 4);
    // Without scroll bars, a wheel's turn scrolls the row sideways.
    viewport()->installEventFilter(this);
    connect(&m_app.draft(), &TaskDraft::attachmentsChanged, this, &AttachmentStripView::rebuild);
    rebuild();
}

bool AttachmentStripView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways movement wins over a vertical one. An ordinary wheel notch reports 120 and so
        // moves the row by 60 pixels, to the left when turned away from the user.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
        // Consumed, so the scroll area does not handle the same turn again.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void AttachmentStripView::rebuild()
{
    while (QLayoutItem *item = m_thumbnails->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater only takes effect back in the event loop, so the old thumbnail is hidden
            // now to keep it from showing among the new ones.
            widget->hide();
            // Not deleted directly: rebuild can run inside the click of this very thumbnail's
            // remove button.
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    const TaskDraft::Attachments &attachments = m_app.draft().attachments();
    setAccessibleName(QString::number(attachments.size()) + QStringLiteral(" attachments"));
    TaskDraft *draft = &m_app.draft();
    for (const StagedAttachment &attachment : attachments) {
        const QUuid id = attachment.id;
        // Captures the draft and the ID, not the strip or a position in the list. The ID still
        // finds the right file after others were added or removed, and if it is already gone
        // nothing is taken out.
        auto remove = [draft, id] {
            TaskDraft::Attachments kept = draft->attachments();
            kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const StagedAttachment &a) { return a.id == id; }),
                       kept.end());
            draft->setAttachments(kept);
        };
        m_thumbnails->addWidget(new AttachmentThumbnail(attachment, std::move(remove), m_row), 0, Qt::AlignVCenter);
    }
    // Fits the row to its new content, so the scroll range matches the thumbnails now present.
    m_row->adjustSize();
}

} // namespace kestrik::views
