#pragma once

#include "views/settings/SettingsServices.h"

#include <QWidget>

class QStackedWidget;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class AccountSettingsView;
class AttachmentStorageSettingsView;
class FieldVisibilitySettingsView;
class GeneralSettingsView;
class SettingsTabStrip;
class TemplateSettingsView;

// The settings window's content: five tabs, always the same and in the same order —
// Account, Fields, Templates, General and Attachments — 480 pixels wide, or wider when the
// shown tab or the tab titles need it (a large desktop font), as tall as the shown tab
// needs. While the settings cannot be saved, a line above the tabs says why. It keeps no state and stores no tab choice: everything lives in the tabs.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // The least width.
    static constexpr int width = 480;

    explicit SettingsView(AppState &app, SettingsServices services = {}, QWidget *parent = nullptr);

    [[nodiscard]] SettingsTabStrip *tabs() const { return m_tabs; }
    [[nodiscard]] QWidget *shownPage() const;
    [[nodiscard]] AccountSettingsView *accountTab() const { return m_account; }
    [[nodiscard]] FieldVisibilitySettingsView *fieldsTab() const { return m_fields; }
    [[nodiscard]] TemplateSettingsView *templatesTab() const { return m_templates; }
    [[nodiscard]] GeneralSettingsView *generalTab() const { return m_general; }
    [[nodiscard]] AttachmentStorageSettingsView *attachmentsTab() const { return m_attachments; }

private:
    void fitShownTab();
    void focusFirstControl();

    SettingsTabStrip *m_tabs;
    QStackedWidget *m_pages;
    AccountSettingsView *m_account;
    FieldVisibilitySettingsView *m_fields;
    TemplateSettingsView *m_templates;
    GeneralSettingsView *m_general;
    AttachmentStorageSettingsView *m_attachments;
};

} // namespace kestrik::views
