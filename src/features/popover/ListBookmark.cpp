/*
 * Builds the web address of a list and treats that text as the identity of its quick link. The
 * lookup and the toggle compare addresses exactly, so they need the text as listWebAddress() gives
 * it: the same address with a slash added at the end counts as another link.
 */
#include "features/popover/ListBookmark.h"

#include "support/WebAddress.h"

#include <algorithm>

namespace kestrik {

std::optional<QString> listWebAddress(const ListEntry &entry, const QUrl &webApp)
{
    // An id of "." or ".." would be read as a step within the path, and no escaping stops
    // that; such ids get no address, like empty ones.
    const auto isSegment = [](const QString &id) {
        return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..");
    };
    // The web application's address has to be absolute, as a relative one would give a link
    // without a host.
    if (!isSegment(entry.workspaceID) || !isSegment(entry.list.id) || !webApp.isValid() || webApp.isRelative()) {
        return std::nullopt;
    }
    const QUrl address = WebAddress::join(
        webApp, {entry.workspaceID, QStringLiteral("v"), QStringLiteral("l"), QStringLiteral("li"), entry.list.id});
    if (!address.isValid()) {
        return std::nullopt;
    }
    return address.toString(QUrl::FullyEncoded);
}

bool hasBookmark(const std::vector<Bookmark> &bookmarks, const QString &address)
{
    return std::any_of(bookmarks.cbegin(), bookmarks.cend(),
                       [&](const Bookmark &bookmark) { return bookmark.urlString == address; });
}

// Works on its own copy of the quick links, so nothing changes for the caller until it stores the
// returned ones.
std::vector<Bookmark> toggledListBookmark(std::vector<Bookmark> bookmarks, const ListEntry &entry,
                                          const QString &address)
{
    if (!hasBookmark(bookmarks, address)) {
        Bookmark bookmark;
        bookmark.name = entry.list.name;
        bookmark.urlString = address;
        bookmarks.push_back(std::move(bookmark));
        return bookmarks;
    }
    std::erase_if(bookmarks, [&](const Bookmark &bookmark) { return bookmark.urlString == address; });
    return bookmarks;
}

} // namespace kestrik
