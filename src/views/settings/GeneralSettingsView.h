#pragma once

#include "platform/HotKeyManager.h"
#include "support/settings/AppSettings.h"
#include "views/settings/SettingsServices.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class BookmarkSettingsSection;
class FormSection;
class SettingsForm;

// The General tab: one form of sections that edit the settings in place, each control
// bound to one key of the settings record — shortcuts and the templates they apply,
// recording defaults, the due-count badge, the quick links, the default workspace, the
// branch-name format, the reminder lead and launch at login. There is no Save: a choice is
// written at once, and what it sets off (a shortcut taken anew, the badge redrawn) runs in
// the same call. The controls follow the settings whoever changes them.
//
// Each action has keys of its own: keys another action already has are refused. Under a
// shortcut picker a line says when the chosen keys don't act everywhere: another program
// holds them (the choice stays stored, for when they are free), or the session is
// Wayland's, where they reach the program only while one of its windows has the keyboard.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT
public:
    GeneralSettingsView(AppState &app, SettingsServices services, QWidget *parent = nullptr);

    // Shows the due count beside the tray icon, or stops; switching it on refreshes the
    // count in the background, which outlives the tab.
    void setShowDueCountBadge(bool on);
    // Registers or removes the login item; a failure shows under the toggle, which then
    // shows the real state.
    void updateLoginItem(bool wanted);

    // The sample task's branch name under the current format.
    [[nodiscard]] QString branchNamePreview() const;
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    [[nodiscard]] const std::optional<QString> &loginItemError() const { return m_loginItemError; }

    [[nodiscard]] FormSection *shortcutsSection() const { return m_shortcuts; }
    [[nodiscard]] FormSection *recordingSection() const { return m_recording; }
    [[nodiscard]] FormSection *recordingDefaultsSection() const { return m_recordingDefaults; }
    [[nodiscard]] FormSection *badgeSection() const { return m_badgeSection; }
    [[nodiscard]] BookmarkSettingsSection *quickLinks() const { return m_quickLinks; }
    [[nodiscard]] FormSection *workspaceSection() const { return m_workspaceSection; }
    [[nodiscard]] FormSection *branchSection() const { return m_branchSection; }
    [[nodiscard]] FormSection *reminderSection() const { return m_reminderSection; }
    [[nodiscard]] FormSection *loginSection() const { return m_loginSection; }

    [[nodiscard]] QComboBox *composeHotKeyPicker() const { return m_composeHotKey; }
    [[nodiscard]] QComboBox *screenshotHotKeyPicker() const { return m_screenshotHotKey; }
    [[nodiscard]] QComboBox *screenshotTemplatePicker() const { return m_screenshotTemplate; }
    [[nodiscard]] QComboBox *screenRecordingHotKeyPicker() const { return m_recordingHotKey; }
    [[nodiscard]] QComboBox *screenRecordingTemplatePicker() const { return m_recordingTemplate; }
    // The line under a shortcut picker; hidden while it has nothing to say.
    [[nodiscard]] QLabel *shortcutLine(HotKeyID slot) const;
    [[nodiscard]] QComboBox *qualityPicker() const { return m_quality; }
    [[nodiscard]] QCheckBox *microphoneSwitch() const { return m_microphone; }
    [[nodiscard]] QCheckBox *cursorSwitch() const { return m_cursor; }
    [[nodiscard]] QCheckBox *facecamSwitch() const { return m_facecam; }
    [[nodiscard]] QComboBox *facecamCornerPicker() const { return m_facecamCorner; }
    [[nodiscard]] QComboBox *facecamShapePicker() const { return m_facecamShape; }
    [[nodiscard]] QComboBox *facecamBackgroundPicker() const { return m_facecamBackground; }
    [[nodiscard]] QComboBox *maxDurationPicker() const { return m_maxDuration; }
    [[nodiscard]] QCheckBox *badgeSwitch() const { return m_badge; }
    [[nodiscard]] QComboBox *workspacePicker() const { return m_workspace; }
    [[nodiscard]] QLineEdit *branchFormatField() const { return m_branchFormat; }
    [[nodiscard]] QLabel *branchPreviewLabel() const;
    [[nodiscard]] QComboBox *reminderLeadPicker() const { return m_reminderLead; }
    [[nodiscard]] QCheckBox *launchAtLoginSwitch() const { return m_launchSwitch; }
    [[nodiscard]] QLabel *loginItemErrorLabel() const { return m_loginError; }

private:
    struct Shortcut
    {
        HotKeyID slot;
        HotKeyPreset AppSettings::*key;
        bool (platform::HotKeyManager::*apply)(HotKeyPreset);
        QString title;
        QLabel *line;
        // Why the last choice in this picker was refused.
        std::optional<QString> refusal;
    };

    static QCoro::Task<void> refreshDueCount(QPointer<AppState> app);
    QComboBox *addShortcutPicker(FormSection *section, Shortcut shortcut);
    void chooseShortcut(HotKeyID slot, HotKeyPreset preset);
    void showShortcutLines();
    void buildShortcuts();
    void buildRecordingDefaults();
    void buildBadge();
    void buildWorkspace();
    void buildBranchNames();
    void buildReminderLead();
    void buildLaunchAtLogin();
    void refresh();
    void refreshTemplates();
    void refreshWorkspaces();
    void showLoginItem();

    AppState &m_app;
    SettingsServices m_services;
    // Each bound control's redraw from the settings record.
    std::vector<std::function<void(const AppSettings &)>> m_refreshers;
    bool m_launchAtLogin = false;
    std::optional<QString> m_loginItemError;
    std::vector<Shortcut> m_shortcutPickers;
    // Read once: the session does not change under a running program.
    bool m_waylandSession = false;

    SettingsForm *m_form;
    FormSection *m_shortcuts = nullptr;
    FormSection *m_recording = nullptr;
    FormSection *m_recordingDefaults = nullptr;
    FormSection *m_badgeSection = nullptr;
    BookmarkSettingsSection *m_quickLinks = nullptr;
    FormSection *m_workspaceSection = nullptr;
    FormSection *m_branchSection = nullptr;
    FormSection *m_reminderSection = nullptr;
    FormSection *m_loginSection = nullptr;

    QComboBox *m_composeHotKey = nullptr;
    QComboBox *m_screenshotHotKey = nullptr;
    QComboBox *m_screenshotTemplate = nullptr;
    QComboBox *m_recordingHotKey = nullptr;
    QComboBox *m_recordingTemplate = nullptr;
    QComboBox *m_quality = nullptr;
    QCheckBox *m_microphone = nullptr;
    QCheckBox *m_cursor = nullptr;
    QCheckBox *m_facecam = nullptr;
    QComboBox *m_facecamCorner = nullptr;
    QComboBox *m_facecamShape = nullptr;
    QComboBox *m_facecamBackground = nullptr;
    QComboBox *m_maxDuration = nullptr;
    QCheckBox *m_badge = nullptr;
    QComboBox *m_workspace = nullptr;
    QLineEdit *m_branchFormat = nullptr;
    QWidget *m_branchPreview = nullptr;
    QComboBox *m_reminderLead = nullptr;
    QCheckBox *m_launchSwitch = nullptr;
    QLabel *m_loginError = nullptr;
};

} // namespace kestrik::views
