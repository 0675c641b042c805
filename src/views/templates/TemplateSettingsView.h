#pragma once

#include "features/templates/TaskTemplate.h"
#include "views/templates/EditTemplateSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class FormSection;

// The settings' "Templates" page: one row per saved template, in stored order, with its
// name, its pinned list (or task name) and "Edit" and delete buttons; "No templates"
// while there is none. New templates come only from the composer. Edits happen in the
// edit sheet, on a copy; deleting needs no confirmation. The page follows the settings as
// they change and keeps nothing of its own but the template being edited.
//
// Self-contained: it needs only the central state, whichever window hosts it.
class TemplateSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit TemplateSettingsView(AppState &app, QWidget *parent = nullptr);

    // The template the edit sheet is open for, none while it is closed.
    [[nodiscard]] const std::optional<TaskTemplate> &editingTemplate() const { return m_editingTemplate; }
    [[nodiscard]] EditTemplateSheet *editSheet() const { return m_editSheet; }

    // What the page shows.
    [[nodiscard]] bool showsEmptyState() const;
    [[nodiscard]] QWidget *emptyState() const { return m_emptyPage; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] QString rowName(int row) const;
    // The row's second line; empty when it has none.
    [[nodiscard]] QString rowSubtitle(int row) const;
    [[nodiscard]] QPushButton *editButton(int row) const;
    [[nodiscard]] QToolButton *deleteButton(int row) const;

    // A row's "Edit": opens the edit sheet on a copy of `taskTemplate`.
    void edit(const TaskTemplate &taskTemplate);

    QSize sizeHint() const override;

private:
    class Row;

    void refresh();
    void remove(const TaskTemplate &taskTemplate);

    AppState &m_app;
    std::vector<TaskTemplate> m_shown;
    std::optional<TaskTemplate> m_editingTemplate;
    QPointer<EditTemplateSheet> m_editSheet;

    QStackedWidget *m_pages;
    QWidget *m_emptyPage;
    QWidget *m_listPage;
    FormSection *m_section;
    std::vector<Row *> m_rows;
};

} // namespace kestrik::views
