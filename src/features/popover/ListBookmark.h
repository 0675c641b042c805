#pragma once

#include "features/capture/ListEntry.h"
#include "support/settings/Bookmark.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kestrik {

// The address that opens a list in the web application: below `webApp`, the workspace id,
// "v", "l", "li" and the list id, each id one escaped path segment, so an id holding "/",
// "?" or "#" cannot reach into another part of the address. Gives the address's encoded
// text, the text quick links are stored and compared by; none when an id is empty, "." or
// "..", or the result is not a valid address; such a list has no quick-link state.
std::optional<QString> listWebAddress(const ListEntry &entry, const QUrl &webApp);

// Whether a quick link opens `address`; compared character by character, the quick link's
// name plays no part.
bool hasBookmark(const std::vector<Bookmark> &bookmarks, const QString &address);

// The quick links after the list's star was clicked: with a new quick link named after the
// list alone added at the end when none opens `address`, else with every quick link that
// opens it removed (duplicates typed elsewhere included), the others keeping their order.
std::vector<Bookmark> toggledListBookmark(std::vector<Bookmark> bookmarks, const ListEntry &entry,
                                          const QString &address);

} // namespace kestrik
