/*
 * Lets the user pick a list from a workspace, search and bookmark lists, and change the workspace.
 * HierarchyStore and the settings hold the data; the view keeps the chosen workspace and reads the
 * rest anew when their signals fire. A workspace choice passes through setWorkspaceID(), which
 * saves it, starts the load and refreshes header and rows; refreshRows() hands the cached entries
 * to the model, and then refreshContent() picks the page. Loads are coroutines that may outlive
 * the view, so they hold guarded pointers. refreshKeyboardRow() keeps the keyboard ring and the
 * star control on the current row.
 */
#include "views/popover/LocationPickerView.h"

#include "app/AppState.h"
#include "features/popover/ListBookmark.h"
#include "support/WebAddress.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/popover/LocationRowDelegate.h"
#include "views/popover/LocationRowsModel.h"
#include "views/popover/Spinner.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace kestrik::views {

namespace {
constexpr int pickerWidth = 340;
constexpr int pickerHeight = 400;
constexpr int padding = 12;
constexpr int stackSpacing = 8;
constexpr int workspacePickerMaxWidth = 200;

void makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PopoverColors::secondary(palette));
    label->setPalette(palette);
}

// The loads the picker asks for run to their end: the entries land in the store's cache
// even after the picker has closed.
QCoro::Task<void> loadEntries(QPointer<HierarchyStore> store, QString workspaceID)
{
    // The id is held by value because the coroutine needs its own copy after the caller has
    // returned; a store already gone means no load.
    if (store) {
        co_await store->loadEntries(std::move(workspaceID), false);
    }
}
// The current row's star as a control of its own: reached with Tab after the rows, pressed
// with Space or Return, and named for assistive technology. It lies over the star the row
// paints and draws only the focus ring; mouse clicks pass through to the row, which handles
// them as before.
class StarButton : public QAbstractButton
{
public:
    explicit StarButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("currentRowStar"));
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Stays hidden until refreshKeyboardRow() finds a current row with a star to cover.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus()) {
            return;
        }
        QPainter painter(this);
        drawFocusRing(painter, *this);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Space is handled by QAbstractButton; Return and Enter are added here and go through
        // click(), so both end in the same clicked() signal.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }
};

} // namespace

LocationPickerView::LocationPickerView(AppState &app, std::function<void()> dismiss, OpenSettingsAction openSettings,
                                       std::optional<QString> selectedListID, SelectAction onSelect, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_dismiss(std::move(dismiss))
    , m_openSettings(std::move(openSettings))
    , m_selectedListID(std::move(selectedListID))
    , m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("locationPicker"));
    setFixedSize(pickerWidth, pickerHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(stackSpacing);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_accountMenu = new AccountSwitcherMenu(m_app, m_openSettings, this);
    header->addWidget(m_accountMenu);
    // Both the picker and the title below are built; refreshHeader() shows one of them, by the
    // number of workspaces.
    m_workspacePicker = new QComboBox(this);
    m_workspacePicker->setObjectName(QStringLiteral("workspacePicker"));
    m_workspacePicker->setAccessibleName(QStringLiteral("Workspace"));
    m_workspacePicker->setMaximumWidth(workspacePickerMaxWidth);
    m_workspacePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    header->addWidget(m_workspacePicker);
    m_workspaceTitle = new QLabel(this);
    m_workspaceTitle->setObjectName(QStringLiteral("workspaceTitle"));
    m_workspaceTitle->setTextFormat(Qt::PlainText);
    applyTextStyle(m_workspaceTitle, TextStyle::headline);
    header->addWidget(m_workspaceTitle);
    header->addStretch(1);
    m_refreshButton = new QToolButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshLists"));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), 14,
                                              palette().color(QPalette::Active, QPalette::WindowText)));
    m_refreshButton->setIconSize(QSize(14, 14));
    m_refreshButton->setToolTip(QStringLiteral("Refresh lists from Kestrik"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh lists"));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_refreshButton);
    column->addLayout(header);

    // Search.
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchLists"));
    m_searchField->setPlaceholderText(QStringLiteral("Search lists…"));
    m_searchField->setAccessibleName(QStringLiteral("Search lists"));
    column->addWidget(m_searchField);
    // Typing narrows the lists as soon as the picker opens.
    setFocusProxy(m_searchField);

    // Content: one page per state.
    m_content = new QStackedWidget(this);

    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 0, 0, 0);
    loadingColumn->setSpacing(6);
    loadingColumn->addWidget(new Spinner(16, loading), 0, Qt::AlignHCenter);
    m_loadingLabel = new QLabel(QStringLiteral("Loading lists…"), loading);
    applyTextStyle(m_loadingLabel, TextStyle::callout);
    makeSecondary(m_loadingLabel);
    loadingColumn->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    m_loadingPage = buildStatePage(loading);

    auto *error = new QWidget;
    auto *errorColumn = new QVBoxLayout(error);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(8);
    m_errorLabel = new QLabel(error);
    m_errorLabel->setObjectName(QStringLiteral("locationError"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(m_errorLabel, TextStyle::callout);
    makeSecondary(m_errorLabel);
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    errorColumn->addWidget(m_errorLabel);
    m_tryAgainButton = new QPushButton(QStringLiteral("Try again"), error);
    errorColumn->addWidget(m_tryAgainButton, 0, Qt::AlignHCenter);
    m_errorPage = buildStatePage(error);

    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("noLists"));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(m_emptyLabel, TextStyle::callout);
    makeSecondary(m_emptyLabel);
    m_emptyLabel->setAlignment(Qt::AlignHCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyPage = buildStatePage(m_emptyLabel);

    m_rows = new LocationRowsModel(WebAddress::webApp(), this);
    m_rowDelegate = new LocationRowDelegate(this);
    m_listView = new QListView;
    m_listView->setObjectName(QStringLiteral("locationRows"));
    m_listView->setModel(m_rows);
    m_listView->setItemDelegate(m_rowDelegate);
    // Every row has the same height, which lets the view lay out thousands of rows without
    // asking for each one's size.
    m_listView->setUniformItemSizes(true);
    // Rows are not selected; the keyboard works with the view's current index, which still moves.
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setAutoFillBackground(false);
    m_listView->viewport()->setAutoFillBackground(false);
    m_listView->setMouseTracking(true);
    m_listView->installEventFilter(this);
    m_content->addWidget(m_listView);
    // A child of the viewport, so that visualRect() coordinates can be used for its geometry as
    // they are.
    m_starButton = new StarButton(m_listView->viewport());
    m_starButton->installEventFilter(this);
    // After the rows, before whatever follows the picker.
    QWidget::setTabOrder(m_listView, m_starButton);

    m_content->addWidget(m_loadingPage);
    m_content->addWidget(m_errorPage);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);

    HierarchyStore &store = m_app.hierarchy();
    connect(m_workspacePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no item is shown; it must not clear the workspace.
        if (index >= 0) {
            setWorkspaceID(m_workspacePicker->itemData(index).toString());
        }
    });
    connect(m_refreshButton, &QToolButton::clicked, this, &LocationPickerView::reload);
    connect(m_tryAgainButton, &QPushButton::clicked, this, &LocationPickerView::reload);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The filter goes first, as refreshContent() counts the rows left by it.
        m_rows->setSearchText(text);
        refreshContent();
    });
    connect(m_rowDelegate, &LocationRowDelegate::rowClicked, this,
            [this](const QModelIndex &index) { select(m_rows->entry(index.row())); });
    connect(m_rowDelegate, &LocationRowDelegate::starClicked, this, [this](const QModelIndex &index) {
        toggleBookmark(m_rows->entry(index.row()));
        // The click took the keyboard to the rows; the search goes on.
        m_searchField->setFocus(Qt::OtherFocusReason);
    });
    // activated() reports user choices, including the item already shown, so the keyboard returns
    // to the search even when the workspace stays the same.
    connect(m_workspacePicker, &QComboBox::activated, this,
            [this] { m_searchField->setFocus(Qt::OtherFocusReason); });
    connect(m_starButton, &QAbstractButton::clicked, this, &LocationPickerView::toggleCurrentStar);
    // The star control and the ring follow the current row, wherever the rows scroll or
    // however they change.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &LocationPickerView::refreshKeyboardRow);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &LocationPickerView::refreshKeyboardRow);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &LocationPickerView::refreshKeyboardRow);
    connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &LocationPickerView::refreshKeyboardRow);
    connect(&store, &HierarchyStore::workspacesChanged, this, &LocationPickerView::onWorkspacesChanged);
    // New entries replace the rows; the loading and error signals change just the page shown.
    connect(&store, &HierarchyStore::entriesByWorkspaceChanged, this, &LocationPickerView::refreshRows);
    connect(&store, &HierarchyStore::isLoadingWorkspacesChanged, this, &LocationPickerView::refreshContent);
    connect(&store, &HierarchyStore::loadingListsChanged, this, &LocationPickerView::refreshContent);
    connect(&store, &HierarchyStore::lastErrorChanged, this, &LocationPickerView::refreshContent);
    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, [this] {
        refreshHeader();
        m_rows->setBookmarks(m_app.settings().settings().bookmarks);
    });
    connect(&m_app, &AppState::currentContextChanged, this, [this] { m_rows->setSelectedListID(markedListID()); });

    // The connections above report later changes, so the present bookmarks and mark are set by
    // hand.
    m_rows->setBookmarks(m_app.settings().settings().bookmarks);
    m_rows->setSelectedListID(markedListID());

    // The workspace to open on, remembered and loaded like any later choice.
    const AppSettings settings = m_app.settings().settings();
    const ListContext *context = m_app.currentContext();
    // The current context's workspace, the saved preference, the last location's workspace and the
    // known workspaces are the candidates; with no result, appear() can choose once the workspaces
    // have loaded.
    const std::optional<QString> first = initialPickerWorkspace(
        context != nullptr ? std::optional<QString>(context->entry().workspaceID) : std::nullopt,
        settings.preferredWorkspaceID,
        settings.lastLocation ? std::optional<QString>(settings.lastLocation->workspaceID) : std::nullopt,
        store.workspaces());
    setWorkspaceID(first);
    // setWorkspaceID() returns early when the id equals the one already held, such as none at all,
    // so the header and rows are filled here as well.
    refreshHeader();
    refreshRows();
    appear();
}

QSize LocationPickerView::sizeHint() const
{
    return {pickerWidth, pickerHeight};
}

QSize LocationPickerView::minimumSizeHint() const
{
    return {pickerWidth, pickerHeight};
}

// Centres the content vertically between two equal stretches. The returned page has no parent
// until the stacked widget adopts it; the layout makes the page the parent of middle.
QWidget *LocationPickerView::buildStatePage(QWidget *middle)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(middle);
    column->addStretch(1);
    return page;
}

// A list id given to the constructor wins over the app's current context; with neither, no row is
// marked.
std::optional<QString> LocationPickerView::markedListID() const
{
    if (m_selectedListID) {
        return m_selectedListID;
    }
    if (const ListContext *context = m_app.currentContext()) {
        return context->entry().list.id;
    }
    return std::nullopt;
}

void LocationPickerView::setWorkspaceID(const std::optional<QString> &workspaceID)
{
    // Repeated ids stop here, so calls from onWorkspacesChanged() do not save or load again when
    // nothing changed.
    if (workspaceID == m_workspaceID) {
        return;
    }
    // Set before the settings are changed, because a settingsChanged signal sent from within
    // mutate() would run refreshHeader(), which reads this id. The shared copy on the next line
    // outlives the view for reloadTask().
    m_workspaceID = workspaceID;
    *m_reloadWorkspaceID = workspaceID;
    if (m_workspaceID) {
        if (m_app.settings().settings().preferredWorkspaceID != m_workspaceID) {
            m_app.settings().mutate([&](AppSettings &settings) { settings.preferredWorkspaceID = m_workspaceID; });
        }
        // Not awaited: until entriesByWorkspaceChanged arrives, refreshRows() shows what the cache
        // already has, or nothing.
        loadEntries(QPointer<HierarchyStore>(&m_app.hierarchy()), *m_workspaceID);
    }
    refreshHeader();
    refreshRows();
}

void LocationPickerView::onWorkspacesChanged()
{
    setWorkspaceID(pickerWorkspaceAfterChange(m_workspaceID, m_app.hierarchy().workspaces()));
    // Names or the number of workspaces may have changed while the chosen id did not, and then
    // setWorkspaceID() has refreshed nothing.
    refreshHeader();
    refreshContent();
}

QCoro::Task<void> LocationPickerView::appear()
{
    // Taken before the wait, since the view or the store can be destroyed during it; after
    // co_await the view is reached through self alone.
    const QPointer<LocationPickerView> self(this);
    const QPointer<HierarchyStore> store(&m_app.hierarchy());
    co_await store->loadWorkspaces(false);
    // Falls back to the first workspace just when none was chosen by then, so a choice made during
    // the load is kept.
    if (self && store && !self->m_workspaceID && !store->workspaces().empty()) {
        self->setWorkspaceID(store->workspaces().front().id);
    }
}

void LocationPickerView::reload()
{
    reloadTask();
}

QCoro::Task<void> LocationPickerView::reloadTask()
{
    // Everything needed after the waits is copied into the coroutine first; members of the view
    // are not touched once it has suspended.
    const QPointer<HierarchyStore> store(&m_app.hierarchy());
    const std::shared_ptr<std::optional<QString>> chosen = m_reloadWorkspaceID;
    co_await store->loadWorkspaces(true);
    // The chosen workspace is read after the workspaces arrived: they may have changed it.
    // A picker closed meanwhile leaves its last choice, and the reload runs to its end.
    if (!store || !chosen->has_value()) {
        co_return;
    }
    co_await store->loadEntries(**chosen, true);
}

void LocationPickerView::refreshHeader()
{
    const AppSettings settings = m_app.settings().settings();
    m_accountMenu->setVisible(settings.accounts.size() >= 2);

    const std::vector<Workspace> &workspaces = m_app.hierarchy().workspaces();
    // With 2 workspaces the picker shows, with 1 its name as a title, with 0 the word "Workspace".
    const bool choosable = workspaces.size() >= 2;
    m_workspacePicker->setVisible(choosable);
    m_workspaceTitle->setVisible(!choosable);
    m_workspaceTitle->setText(workspaces.empty() ? QStringLiteral("Workspace") : workspaces.front().name);

    // Refilling and setting the index would otherwise emit currentIndexChanged: the first item
    // added to an empty picker becomes current and would be saved as the preferred workspace.
    const QSignalBlocker quiet(m_workspacePicker);
    // Items are rebuilt just when an id, a name, the order or the count differs. Comparing the
    // counts first keeps the index into workspaces in range.
    bool same = m_workspacePicker->count() == static_cast<int>(workspaces.size());
    for (int i = 0; same && i < m_workspacePicker->count(); ++i) {
        same = m_workspacePicker->itemData(i).toString() == workspaces[static_cast<std::size_t>(i)].id
            && m_workspacePicker->itemText(i) == workspaces[static_cast<std::size_t>(i)].name;
    }
    if (!same) {
        m_workspacePicker->clear();
        for (const Workspace &workspace : workspaces) {
            m_workspacePicker->addItem(workspace.name, workspace.id);
        }
    }
    // A chosen id that none of the items carries (a stale preferred workspace) shows no item.
    m_workspacePicker->setCurrentIndex(m_workspaceID ? m_workspacePicker->findData(*m_workspaceID) : -1);
}

void LocationPickerView::refreshRows()
{
    const HierarchyStore::EntriesByWorkspace &cached = m_app.hierarchy().entriesByWorkspace();
    // Without a chosen workspace the lookup is skipped and the rows are emptied, the same as for a
    // workspace not cached yet; refreshContent() tells loading from empty.
    const auto it = m_workspaceID ? cached.find(*m_workspaceID) : cached.end();
    m_rows->setEntries(it != cached.end() ? it->second : std::vector<ListEntry>{});
    refreshContent();
}

void LocationPickerView::refreshContent()
{
    const HierarchyStore &store = m_app.hierarchy();
    const bool loading = isLoadingLocations(store.isLoadingWorkspaces(), store.loadingLists(), m_workspaceID);
    // rowCount() counts rows after the search filter, so a search without a match counts as no
    // rows even when the workspace has lists.
    m_shownContent = locationPickerContent(loading, store.lastError().has_value(), m_rows->rowCount() > 0);
    switch (m_shownContent) {
    case LocationPickerContent::loading: m_content->setCurrentWidget(m_loadingPage); break;
    case LocationPickerContent::error:
        m_errorLabel->setText(store.lastError().value_or(QString()));
        m_content->setCurrentWidget(m_errorPage);
        break;
    case LocationPickerContent::empty:
        m_emptyLabel->setText(emptyLocationsText(m_searchField->text()));
        m_content->setCurrentWidget(m_emptyPage);
        break;
    case LocationPickerContent::rows: m_content->setCurrentWidget(m_listView); break;
    }
}

void LocationPickerView::select(const ListEntry &entry)
{
    // A caller's onSelect replaces the app-wide pickLocation(). The dismissal comes last, as it
    // may close this view, and no member is used after it.
    if (m_onSelect) {
        m_onSelect(entry);
    } else {
        m_app.pickLocation(entry);
    }
    if (m_dismiss) {
        m_dismiss();
    }
}

bool LocationPickerView::isBookmarked(const ListEntry &entry) const
{
    // An entry without a web address counts as not bookmarked.
    const std::optional<QString> address = listWebAddress(entry, WebAddress::webApp());
    return address && hasBookmark(m_app.settings().settings().bookmarks, *address);
}

void LocationPickerView::toggleBookmark(const ListEntry &entry)
{
    const std::optional<QString> address = listWebAddress(entry, WebAddress::webApp());
    // Bookmarks are looked up by address, so an entry without one cannot be toggled.
    if (!address) {
        return;
    }
    // The list is read inside mutate(), from the settings being changed. The star is not repainted
    // here: settingsChanged hands the new bookmarks to the model.
    m_app.settings().mutate(
        [&](AppSettings &settings) { settings.bookmarks = toggledListBookmark(settings.bookmarks, entry, *address); });
}

bool LocationPickerView::eventFilter(QObject *watched, QEvent *event)
{
    // Return on the focused row chooses it, as a click does.
    if (watched == m_listView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_listView->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            select(m_rows->entry(current.row()));
            return true;
        }
    }
    // On the star, the arrows still move through the rows, the star going along.
    if (watched == m_starButton && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // The list view moves its current index, currentChanged runs refreshKeyboardRow(), and
            // the star follows. The forwarded event passes this filter again as one for the list,
            // where these keys are let through.
            QApplication::sendEvent(m_listView, event);
            return true;
        default: break;
        }
    }
    if ((watched == m_listView || watched == m_starButton)
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Queued: the focus moves between the two after both have been told.
        QMetaObject::invokeMethod(this, &LocationPickerView::refreshKeyboardRow, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the keyboard ring and the star control in line with the current row. Runs after changes
// of the current index, the model, the scroll position or the focus, and may run again from within
// itself through the scroll bar's signal.
void LocationPickerView::refreshKeyboardRow()
{
    const QModelIndex current = m_listView->currentIndex();
    const bool onRows = m_listView->hasFocus() || m_starButton->hasFocus();
    // A persistent index keeps pointing at its row when rows are inserted or removed; it is
    // invalid while neither the rows nor the star has the keyboard, which removes the ring.
    const QPersistentModelIndex marked(onRows && current.isValid() ? current : QModelIndex());
    if (marked != m_rowDelegate->keyboardRow()) {
        // The delegate learns the row before scrollTo(): scrolling calls this method again, and
        // the comparison above then finds nothing new and ends the recursion.
        m_rowDelegate->setKeyboardRow(marked);
        if (m_listView->hasFocus() && current.isValid()) {
            m_listView->scrollTo(current);
        }
        m_listView->viewport()->update();
    }

    // The star control sits on the current row's star while that row is in sight.
    const QRect cell = current.isValid() ? m_listView->visualRect(current) : QRect();
    // The cell is measured after the scrolling above. The star needs a row that can be bookmarked,
    // at least partly inside the viewport, while the rows page is shown.
    const bool starred = current.isValid() && current.data(LocationRowsModel::BookmarkableRole).toBool()
                      && m_listView->viewport()->rect().intersects(cell) && m_content->currentWidget() == m_listView;
    if (!starred) {
        // Focus moves to the rows before the star is hidden; hiding a focused widget would send
        // the keyboard on to some other control.
        if (m_starButton->hasFocus()) {
            m_listView->setFocus(Qt::OtherFocusReason);
        }
        m_starButton->hide();
        return;
    }
    // Three pixels more on each side leave room for the focus ring: a 14 × 14 star gets a 20 × 20
    // control.
    const QRect star = LocationRowDelegate::starRectInCell(cell).adjusted(-3, -3, 3, 3);
    m_starButton->setGeometry(star);
    m_starButton->setAccessibleName(current.data(LocationRowsModel::StarAccessibleNameRole).toString());
    m_starButton->setToolTip(current.data(LocationRowsModel::StarHelpRole).toString());
    m_starButton->show();
    m_starButton->update();
}

void LocationPickerView::toggleCurrentStar()
{
    const QModelIndex current = m_listView->currentIndex();
    // A model reset can leave no current row; the press then does nothing.
    if (current.isValid()) {
        toggleBookmark(m_rows->entry(current.row()));
    }
}

} // namespace kestrik::views
