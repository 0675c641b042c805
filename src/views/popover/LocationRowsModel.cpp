/*
 * Serves the lists to the view as flat rows, sorted and narrowed by the search text. The sorted
 * entries stay put while the search changes: m_shown holds the positions in m_sorted that match,
 * and each row is looked up through it. Web addresses are kept per sorted position, so they
 * outlast a change of search. The setters return early when nothing changed; new entries or other
 * matches reset the model, while the selection and bookmarks only announce changed roles.
 */
#include "views/popover/LocationRowsModel.h"

#include "features/popover/ListBookmark.h"
#include "features/popover/LocationOrder.h"

#include <utility>

namespace kestrik::views {

LocationRowsModel::LocationRowsModel(QUrl webApp, QObject *parent)
    : QAbstractListModel(parent)
    , m_webApp(std::move(webApp))
{
}

void LocationRowsModel::setEntries(const std::vector<ListEntry> &entries)
{
    // Compared with the entries as they were given, since m_sorted may have them in another order.
    if (entries == m_source) {
        return;
    }
    beginResetModel();
    m_source = entries;
    m_sorted = sortedLocations(entries);
    m_index = LocationSearchIndex(m_sorted);
    // Empties every slot: positions now stand for other lists, and an old address would mark the
    // wrong one as bookmarked.
    m_addresses.assign(m_sorted.size(), std::nullopt);
    m_shown = m_index.matching(m_searchText);
    endResetModel();
}

void LocationRowsModel::setSearchText(const QString &searchText)
{
    if (searchText == m_searchText) {
        return;
    }
    m_searchText = searchText;
    refilter();
}

void LocationRowsModel::refilter()
{
    std::vector<std::size_t> shown = m_index.matching(m_searchText);
    // Typing that leaves the same matches causes no reset, so the view keeps its current row.
    // Equal positions mean equal rows only while m_sorted is unchanged, which is why setEntries
    // does not go through here.
    if (shown == m_shown) {
        return;
    }
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void LocationRowsModel::setSelectedListID(const std::optional<QString> &listID)
{
    if (listID == m_selectedListID) {
        return;
    }
    m_selectedListID = listID;
    // Without rows, index(rowCount() - 1) would be an invalid index.
    if (!m_shown.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    }
}

void LocationRowsModel::setBookmarks(const std::vector<Bookmark> &bookmarks)
{
    // As a set, a new order or a duplicate among the bookmarks does not count as a change.
    QSet<QString> addresses;
    for (const Bookmark &bookmark : bookmarks) {
        addresses.insert(bookmark.urlString);
    }
    if (addresses == m_bookmarkAddresses) {
        return;
    }
    m_bookmarkAddresses = std::move(addresses);
    if (!m_shown.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1),
                           {BookmarkedRole, StarAccessibleNameRole, StarHelpRole});
    }
}

const ListEntry &LocationRowsModel::entry(int row) const
{
    // With m_shown {2, 5}, row 1 is m_sorted[5]. The row has to be below rowCount(); the reference
    // holds until the entries are replaced.
    return m_sorted.at(m_shown.at(static_cast<std::size_t>(row)));
}

const std::optional<QString> &LocationRowsModel::addressOf(std::size_t position) const
{
    // The outer optional tells whether the address was worked out yet, the inner one whether the
    // list has any. A list without an address is thus remembered too and not tried again.
    std::optional<std::optional<QString>> &slot = m_addresses.at(position);
    if (!slot) {
        slot = listWebAddress(m_sorted.at(position), m_webApp);
    }
    return *slot;
}

std::optional<QString> LocationRowsModel::webAddress(int row) const
{
    return addressOf(m_shown.at(static_cast<std::size_t>(row)));
}

bool LocationRowsModel::isBookmarked(int row) const
{
    const std::optional<QString> &address = addressOf(m_shown.at(static_cast<std::size_t>(row)));
    // A list without an address is never bookmarked; otherwise the bookmark's text has to match
    // exactly.
    return address && m_bookmarkAddresses.contains(*address);
}

std::vector<ListEntry> LocationRowsModel::shownEntries() const
{
    std::vector<ListEntry> shown;
    shown.reserve(m_shown.size());
    for (std::size_t position : m_shown) {
        shown.push_back(m_sorted[position]);
    }
    return shown;
}

int LocationRowsModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant LocationRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = index.row();
    const ListEntry &shown = entry(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return shown.list.name;
    case PathRole: return locationPath(shown);
    case SelectedRole: return m_selectedListID.has_value() && *m_selectedListID == shown.list.id;
    case BookmarkedRole: return isBookmarked(row);
    case BookmarkableRole: return webAddress(row).has_value();
    case ListIDRole: return shown.list.id;
    case StarAccessibleNameRole:
        // Names the list, as assistive technology may read the star apart from its row.
        return isBookmarked(row) ? QStringLiteral("Remove ") + shown.list.name + QStringLiteral(" from bookmarks")
                                 : QStringLiteral("Bookmark ") + shown.list.name;
    case StarHelpRole:
        return isBookmarked(row) ? QStringLiteral("Remove from bookmarks") : QStringLiteral("Add to bookmarks");
    default: return {};
    }
}

} // namespace kestrik::views
