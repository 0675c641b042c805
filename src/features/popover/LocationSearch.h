#pragma once

#include "features/capture/ListEntry.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace kestrik {

// Where a list sits: "Space › Folder", or the space name alone for a list outside folders.
QString locationPath(const ListEntry &entry);

// The form in which names and queries are compared: lower-cased by the Unicode default
// rules (not the locale's), then canonically composed, so that a decomposed "é" in a name
// matches a composed one typed in the search field. No other folding: "ß" stays "ß".
QString searchForm(const QString &text);

// The search field's text as a query: spaces and tabs trimmed at both ends (line breaks
// are content), then in search form. An empty query matches everything.
QString locationQuery(const QString &searchText);

// Whether the list's name or its path contains `query` (a locationQuery()).
bool locationMatches(const ListEntry &entry, const QString &query);

// The entries whose name or path contains the search text, in their given order.
std::vector<ListEntry> filteredLocations(const std::vector<ListEntry> &entries, const QString &searchText);

// The same filter over a fixed array of entries, with each name and path put in search
// form once, so that a keystroke costs one substring test per entry.
class LocationSearchIndex
{
public:
    LocationSearchIndex() = default;
    explicit LocationSearchIndex(const std::vector<ListEntry> &entries);

    // Positions of the matching entries, ascending.
    [[nodiscard]] std::vector<std::size_t> matching(const QString &searchText) const;
    [[nodiscard]] std::size_t size() const { return m_keys.size(); }

private:
    struct Keys
    {
        QString name;
        QString path;
    };
    std::vector<Keys> m_keys;
};

} // namespace kestrik
