#pragma once

#include "features/settings/CustomFieldsSection.h"
#include "support/settings/DefaultField.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QCheckBox;

namespace kestrik {
class AppState;
class ListContext;
}

namespace kestrik::views {

class FormSection;

// The Fields tab: which built-in fields and which custom fields of the selected list the
// composer offers. Each switch writes the settings at once; the tab keeps no state of its
// own and follows the settings and the selected list while it is shown.
class FieldVisibilitySettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit FieldVisibilitySettingsView(AppState &app, QWidget *parent = nullptr);

    // Shows or hides a built-in field, or a custom field by its id, and writes the settings.
    void setDefaultFieldVisible(DefaultField field, bool visible);
    void setCustomFieldVisible(const QString &fieldID, bool visible);

    [[nodiscard]] FormSection *defaultFieldsSection() const { return m_defaultSection; }
    [[nodiscard]] FormSection *customFieldsSection() const { return m_customSection; }
    [[nodiscard]] QCheckBox *defaultFieldSwitch(DefaultField field) const { return m_defaultSwitches.at(field); }
    // The switch of a custom field's row; null for a field without one.
    [[nodiscard]] QCheckBox *customFieldSwitch(const QString &fieldID) const;
    // What the custom-fields section shows.
    [[nodiscard]] const CustomFieldsSection &shownCustomFields() const { return m_shown; }

private:
    void followContext();
    void refresh();
    void rebuildCustomRows();

    AppState &m_app;
    QPointer<ListContext> m_context;
    CustomFieldsSection m_shown;
    bool m_built = false;

    FormSection *m_defaultSection;
    FormSection *m_customSection;
    std::map<DefaultField, QCheckBox *> m_defaultSwitches;
    std::map<QString, QCheckBox *> m_customSwitches;
};

} // namespace kestrik::views
