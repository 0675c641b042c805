#pragma once

#include "features/capture/ListEntry.h"
#include "features/popover/LocationPickerRules.h"
#include "views/popover/SettingsOpening.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class AccountSwitcherMenu;
class LocationRowDelegate;
class LocationRowsModel;

// Where the user chooses the list tasks are created in: one workspace of the active account
// at a time, its lists as cached by the hierarchy store, in space, folder and list order,
// narrowed by a search text. A row chooses its list; its star adds the list to the quick
// links or removes it. The header holds the account menu (with two or more accounts), the
// workspace choice and a reload from the service.
//
// The picker's own state (search text, chosen workspace) lives as long as the widget: each
// opening starts afresh. Every workspace chosen, the first one included, is remembered as
// the preferred workspace. Loads it starts run to their end even when it closes, so the
// lists it asked for land in the cache and a closed picker never leaves a cancelled load's
// error behind.
//
// From the keyboard: Tab goes from the search field to the rows (the current row is
// ringed; Return chooses it) and on to that row's star (Space or Return toggles it). After
// a workspace is chosen or a star clicked, typing goes on in the search field.
class LocationPickerView : public QWidget
{
    Q_OBJECT
public:
    using SelectAction = std::function<void(const ListEntry &)>;

    // `dismiss` closes the picker after a choice. `selectedListID` marks a list other than
    // the selected one; `onSelect` receives the choice instead of the application state.
    LocationPickerView(AppState &app, std::function<void()> dismiss, OpenSettingsAction openSettings,
                       std::optional<QString> selectedListID = std::nullopt, SelectAction onSelect = {},
                       QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &workspaceID() const { return m_workspaceID; }
    void setWorkspaceID(const std::optional<QString> &workspaceID);

    [[nodiscard]] LocationPickerContent shownContent() const { return m_shownContent; }
    // The list carrying the check mark.
    [[nodiscard]] std::optional<QString> markedListID() const;

    // Chooses `entry` as a row does, then closes the picker.
    void select(const ListEntry &entry);
    // The list's quick-link state and its star's action.
    [[nodiscard]] bool isBookmarked(const ListEntry &entry) const;
    void toggleBookmark(const ListEntry &entry);

    [[nodiscard]] AccountSwitcherMenu *accountMenu() const { return m_accountMenu; }
    [[nodiscard]] QComboBox *workspacePicker() const { return m_workspacePicker; }
    [[nodiscard]] QLabel *workspaceTitle() const { return m_workspaceTitle; }
    [[nodiscard]] QToolButton *refreshButton() const { return m_refreshButton; }
    [[nodiscard]] QLineEdit *searchField() const { return m_searchField; }
    [[nodiscard]] QListView *listView() const { return m_listView; }
    // The current row's star for the keyboard and assistive technology; hidden without a
    // current row that has one.
    [[nodiscard]] QAbstractButton *starButton() const { return m_starButton; }
    [[nodiscard]] LocationRowsModel *rows() const { return m_rows; }
    [[nodiscard]] LocationRowDelegate *rowDelegate() const { return m_rowDelegate; }
    [[nodiscard]] QLabel *loadingLabel() const { return m_loadingLabel; }
    [[nodiscard]] QLabel *errorLabel() const { return m_errorLabel; }
    [[nodiscard]] QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    [[nodiscard]] QLabel *emptyLabel() const { return m_emptyLabel; }

    // Always its fixed size, which hosts that lay out by hints go by.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshKeyboardRow();
    void toggleCurrentStar();
    QWidget *buildStatePage(QWidget *middle);
    void refreshHeader();
    void refreshRows();
    void refreshContent();
    void onWorkspacesChanged();
    void reload();
    QCoro::Task<void> appear();
    QCoro::Task<void> reloadTask();

    AppState &m_app;
    std::function<void()> m_dismiss;
    OpenSettingsAction m_openSettings;
    std::optional<QString> m_selectedListID;
    SelectAction m_onSelect;

    std::optional<QString> m_workspaceID;
    // The chosen workspace as a reload finds it after its first step, even when the picker
    // has closed meanwhile.
    std::shared_ptr<std::optional<QString>> m_reloadWorkspaceID = std::make_shared<std::optional<QString>>();
    LocationPickerContent m_shownContent = LocationPickerContent::loading;

    AccountSwitcherMenu *m_accountMenu;
    QComboBox *m_workspacePicker;
    QLabel *m_workspaceTitle;
    QToolButton *m_refreshButton;
    QLineEdit *m_searchField;
    QStackedWidget *m_content;
    QWidget *m_loadingPage;
    QLabel *m_loadingLabel;
    QWidget *m_errorPage;
    QLabel *m_errorLabel;
    QPushButton *m_tryAgainButton;
    QWidget *m_emptyPage;
    QLabel *m_emptyLabel;
    QListView *m_listView;
    QAbstractButton *m_starButton;
    LocationRowsModel *m_rows;
    LocationRowDelegate *m_rowDelegate;
};

} // namespace kestrik::views
