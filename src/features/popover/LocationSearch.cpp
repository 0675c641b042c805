/*
 * Filters lists by text found in their name or in their space and folder path. Names, paths and
 * queries have to be in search form before they meet, as containsQuery() compares them as they
 * are. LocationSearchIndex keeps those forms from its construction, so it has to be built again
 * when the entries change.
 */
#include "features/popover/LocationSearch.h"

#include "support/TextTrimming.h"

namespace kestrik {

namespace {
const QString pathSeparator = QStringLiteral(" › ");

// Name and path are tested apart, so a match cannot span both: for the list "Inbox" in the space
// "Work", "work › inbox" finds nothing.
bool containsQuery(const QString &name, const QString &path, const QString &query)
{
    return name.contains(query) || path.contains(query);
}
} // namespace

QString locationPath(const ListEntry &entry)
{
    if (!entry.folderName) {
        return entry.spaceName;
    }
    return entry.spaceName + pathSeparator + *entry.folderName;
}

QString searchForm(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

QString locationQuery(const QString &searchText)
{
    return searchForm(trimWhitespaces(searchText));
}

bool locationMatches(const ListEntry &entry, const QString &query)
{
    return query.isEmpty() || containsQuery(searchForm(entry.list.name), searchForm(locationPath(entry)), query);
}

std::vector<ListEntry> filteredLocations(const std::vector<ListEntry> &entries, const QString &searchText)
{
    const QString query = locationQuery(searchText);
    std::vector<ListEntry> kept;
    for (const ListEntry &entry : entries) {
        if (locationMatches(entry, query)) {
            kept.push_back(entry);
        }
    }
    return kept;
}

LocationSearchIndex::LocationSearchIndex(const std::vector<ListEntry> &entries)
{
    m_keys.reserve(entries.size());
    for (const ListEntry &entry : entries) {
        m_keys.push_back(Keys{searchForm(entry.list.name), searchForm(locationPath(entry))});
    }
}

// The positions refer to the array given to the constructor, as m_keys holds one element per entry
// in the same order.
std::vector<std::size_t> LocationSearchIndex::matching(const QString &searchText) const
{
    const QString query = locationQuery(searchText);
    std::vector<std::size_t> positions;
    positions.reserve(m_keys.size());
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (query.isEmpty() || containsQuery(m_keys[i].name, m_keys[i].path, query)) {
            positions.push_back(i);
        }
    }
    return positions;
}

} // namespace kestrik
