#pragma once

#include "features/popover/PopoverFace.h"
#include "views/popover/SettingsOpening.h"

#include <QPointer>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class AccountSwitcherMenu;
class BackgroundJobResultBanner;
class ComposeModePicker;
class ComposeTabPicker;
class LocationButton;

// The working popover, 380 px wide, in four bands: the background result banner and the
// line saying that the settings could not be saved (each only while there is one), the header with the location selector and the account menu, the
// row of the tab switch, the mode switch and the settings button, and the chosen tab's
// content. Every band follows the state's change signals.
//
// It also draws the recording setup sheet while the state asks for it, over whatever the
// "Create" tab shows (the composer, or a submission that stays on show), and takes the keys
// typed on a submission (running, created or failed) to the next task's name.
class SignedInPopoverView : public QWidget
{
    Q_OBJECT
public:
    SignedInPopoverView(AppState &app, OpenSettingsAction openSettings, QWidget *parent = nullptr);

    [[nodiscard]] bool showLocationPicker() const { return m_showLocationPicker; }

    [[nodiscard]] BackgroundJobResultBanner *banner() const { return m_banner; }
    [[nodiscard]] LocationButton *locationButton() const { return m_locationButton; }
    [[nodiscard]] AccountSwitcherMenu *accountMenu() const { return m_accountMenu; }
    [[nodiscard]] ComposeTabPicker *tabPicker() const { return m_tabPicker; }
    [[nodiscard]] ComposeModePicker *modePicker() const { return m_modePicker; }
    [[nodiscard]] QToolButton *settingsButton() const { return m_settingsButton; }
    [[nodiscard]] QWidget *content() const { return m_content; }
    // What the "Create" tab shows now.
    [[nodiscard]] ComposeContent shownComposeContent() const { return m_shownComposeContent; }
    // The recording setup sheet, null when not shown.
    [[nodiscard]] QWidget *recordingSetupSheet() const { return m_recordingSheet; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshBanner();
    void refreshTitle();
    void refreshTabRow();
    void refreshContent();
    void onActiveTabChanged();
    void openLocationPicker();
    void refreshRecordingSheet();
    // Gives the keyboard to where the next task is written: the shown tab's own place for it.
    void giveContentTheKeyboard();
    // A page over the popover closed: the keyboard comes back to the shown view.
    void onOverlayClosed();
    // Takes a key typed on a submission for the next task; gives whether it was taken.
    bool takeTypedKey(const QKeyEvent &press);

    AppState &m_app;
    OpenSettingsAction m_openSettings;
    bool m_showLocationPicker = false;

    QVBoxLayout *m_column;
    BackgroundJobResultBanner *m_banner = nullptr;
    LocationButton *m_locationButton;
    AccountSwitcherMenu *m_accountMenu;
    ComposeTabPicker *m_tabPicker;
    ComposeModePicker *m_modePicker;
    QToolButton *m_settingsButton;
    QWidget *m_content = nullptr;
    std::optional<PopoverTab> m_shownTab;
    ComposeContent m_shownComposeContent = ComposeContent::composer;
    // The phase the shown result view was made for.
    std::optional<ForegroundSubmitPhase> m_shownPhase;
    QPointer<QWidget> m_picker;
    QMetaObject::Connection m_pickerClosed;
    QPointer<QWidget> m_recordingSheet;
};

} // namespace kestrik::views
