#include "app/PasteRules.h"

#include <QMimeData>
#include <QUrl>

namespace kestrik::PasteRules {

PasteOffer offerOf(const QMimeData &mimeData)
{
    PasteOffer offer;
    for (const QUrl &url : mimeData.urls()) {
        if (url.isLocalFile()) {
            offer.fileURL = true;
            break;
        }
    }
    // Not hasText(): that also answers true for a bare list of addresses.
    for (const QString &format : mimeData.formats()) {
        if (format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;"))
            || format == QLatin1String("UTF8_STRING") || format == QLatin1String("STRING")) {
            offer.plainString = true;
            break;
        }
    }
    offer.image = mimeData.hasImage();
    return offer;
}

bool isPasteKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag says where a key sits, not what the user held.
    return key == Qt::Key_V && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool stagesAttachments(const PasteOffer &offer)
{
    return offer.fileURL || (offer.image && !offer.plainString);
}

} // namespace kestrik::PasteRules
