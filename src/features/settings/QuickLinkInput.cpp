/*
 * Checks and builds a quick link from two typed texts. Both functions trim in the same way, so
 * what is stored is exactly what was checked.
 */
#include "features/settings/QuickLinkInput.h"

#include "support/TextTrimming.h"

#include <QUrl>

namespace kestrik::QuickLinkInput {

namespace {
bool isWebAddress(const QString &address)
{
    // Strict mode rejects malformed text that QUrl would otherwise repair, such as an address with
    // a space inside.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return false;
    }
    // QUrl gives the scheme in lower case; the text itself must spell it that way.
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && address.startsWith(scheme + QLatin1Char(':'), Qt::CaseSensitive);
}
} // namespace

bool canAdd(const QString &name, const QString &address)
{
    return !trimWhitespaces(name).isEmpty() && isWebAddress(trimWhitespaces(address));
}

std::optional<Bookmark> make(const QString &name, const QString &address)
{
    // Checked here again, so a caller need not have called canAdd() first.
    if (!canAdd(name, address)) {
        return std::nullopt;
    }
    Bookmark bookmark;
    bookmark.name = trimWhitespaces(name);
    bookmark.urlString = trimWhitespaces(address);
    return bookmark;
}

} // namespace kestrik::QuickLinkInput
