#include "views/attachments/AttachmentStripView.h"

#include "app/AppState.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

AttachmentStripView::AttachmentStripView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("attachmentStrip"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    connect(&m_app.draft(), &TaskDraft::attachmentsChanged, this, &AttachmentStripView::rebuild);
    rebuild();
}

void AttachmentStripView::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const TaskDraft::Attachments &attachments = m_app.draft().attachments();
    auto *count = new QLabel(QString::number(attachments.size())
                                 + (attachments.size() == 1 ? QStringLiteral(" attachment") : QStringLiteral(" attachments")),
                             this);
    count->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    m_rows->addWidget(count);
    const int glyph = QFontMetrics(textFont(TextStyle::caption)).height();
    for (const StagedAttachment &attachment : attachments) {
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *clip = new QLabel(row);
        clip->setPixmap(SymbolIcon::pixmap(QStringLiteral("paperclip"), glyph, PopoverColors::secondary(palette()),
                                           devicePixelRatioF()));
        line->addWidget(clip);
        auto *name = new QLabel(attachment.filename, row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(textFont(TextStyle::caption));
        line->addWidget(name, 1);
        auto *remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), glyph - 2, PopoverColors::secondary(palette())));
        remove->setAccessibleName(QStringLiteral("Remove ") + attachment.filename);
        remove->setToolTip(QStringLiteral("Remove"));
        const QUuid id = attachment.id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            TaskDraft::Attachments kept = m_app.draft().attachments();
            kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const StagedAttachment &a) { return a.id == id; }),
                       kept.end());
            m_app.draft().setAttachments(kept);
        });
        line->addWidget(remove);
        m_rows->addWidget(row);
    }
}

} // namespace kestrik::views
