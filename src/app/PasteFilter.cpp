#include "app/PasteFilter.h"

#include "app/PasteRules.h"
#include "features/capture/attachments/AttachmentStaging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

namespace kestrik {

PasteFilter::PasteFilter(std::function<bool()> popoverShown, Attach attach, QObject *parent)
    : QObject(parent)
    , m_popoverShown(std::move(popoverShown))
    , m_attach(std::move(attach))
{
}

bool PasteFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A text field answers the shortcut override for Ctrl+V before the press arrives; it
    // must be let through, since only the press itself is taken over.
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!m_popoverShown() || !PasteRules::isPasteKey(key->key(), key->modifiers())) {
        return false;
    }
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    if (!clipboard || !PasteRules::stagesAttachments(PasteRules::offerOf(*clipboard))) {
        return false;
    }
    const QList<StagedAttachment> staged = AttachmentStaging::stage(*clipboard);
    if (staged.isEmpty()) {
        return false;
    }
    m_attach(staged);
    return true;
}

} // namespace kestrik
