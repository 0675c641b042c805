#pragma once

#include "features/capture/ListEntry.h"
#include "features/popover/LocationSearch.h"
#include "support/settings/Bookmark.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUrl>

#include <optional>
#include <vector>

namespace kestrik::views {

// The location picker's rows: one workspace's lists in picker order, narrowed by the search
// text, with each row's selection mark and quick-link state. A workspace can hold
// thousands of lists, so the rows are painted by a delegate over this model rather than
// built as widgets, and a keystroke only reruns the prepared search.
class LocationRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // QString: "Space › Folder" or "Space"
        SelectedRole,                // bool
        BookmarkedRole,              // bool
        BookmarkableRole,            // bool: the list has a web address, so the star works
        ListIDRole,                  // QString
        StarAccessibleNameRole,      // QString: what a screen reader says for the star
        StarHelpRole,                // QString: the star's help text
    };

    explicit LocationRowsModel(QUrl webApp, QObject *parent = nullptr);

    // The chosen workspace's entries in the store's order; sorted here. Nothing happens
    // when they equal the ones shown.
    void setEntries(const std::vector<ListEntry> &entries);
    void setSearchText(const QString &searchText);
    void setSelectedListID(const std::optional<QString> &listID);
    void setBookmarks(const std::vector<Bookmark> &bookmarks);

    [[nodiscard]] const ListEntry &entry(int row) const;
    // The list's quick-link address; none when it has none.
    [[nodiscard]] std::optional<QString> webAddress(int row) const;
    [[nodiscard]] bool isBookmarked(int row) const;
    // The shown entries, in order.
    [[nodiscard]] std::vector<ListEntry> shownEntries() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void refilter();
    [[nodiscard]] const std::optional<QString> &addressOf(std::size_t position) const;

    QUrl m_webApp;
    std::vector<ListEntry> m_source;
    std::vector<ListEntry> m_sorted;
    LocationSearchIndex m_index;
    std::vector<std::size_t> m_shown;
    QString m_searchText;
    std::optional<QString> m_selectedListID;
    QSet<QString> m_bookmarkAddresses;
    // Addresses are made when a row is first asked for: most of thousands of rows never are.
    mutable std::vector<std::optional<std::optional<QString>>> m_addresses;
};

} // namespace kestrik::views
