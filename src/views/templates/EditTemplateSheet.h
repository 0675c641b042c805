#pragma once

#include "features/templates/TaskTemplate.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class AnchoredPopup;
class CappedLabel;
class LocationPickerView;

// "Edit Template": a template's name and pinned list, changed on a copy of it. The list is
// picked in the location picker, which opens below the list button and pins its choice to
// the copy without touching the composer's list; "Clear" takes the pin away. A pin moved to
// another list drops the status, tags and custom values, which belong to the old one, and
// a line under the button says so. "Save" puts the copy in place of the stored template
// (the name as typed), unless that template is gone meanwhile; "Cancel", Escape or closing
// the window drops the copy.
class EditTemplateSheet : public QDialog
{
    Q_OBJECT
public:
    EditTemplateSheet(AppState &app, TaskTemplate taskTemplate, QWidget *parent = nullptr);

    // The copy as edited so far.
    [[nodiscard]] const TaskTemplate &editedTemplate() const { return m_template; }

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] QPushButton *listButton() const { return m_listButton; }
    // The list button's text: the pinned path or "No pinned list".
    [[nodiscard]] QString listText() const;
    // Shown only while a list is pinned.
    [[nodiscard]] QPushButton *clearListButton() const { return m_clearList; }
    // Shown while the copy has lost the values that belonged to the list it was pinned to.
    [[nodiscard]] QLabel *droppedValuesNote() const { return m_droppedValues; }
    [[nodiscard]] QPushButton *saveButton() const { return m_save; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    // The open location picker, null while it is closed.
    [[nodiscard]] LocationPickerView *locationPicker() const;

    // Opens the location picker below the list button, as the button does.
    void showLocationPicker();

private:
    void refresh();
    void save();

    AppState &m_app;
    const TaskTemplate m_original;
    TaskTemplate m_template;
    QLineEdit *m_name;
    QPushButton *m_listButton;
    CappedLabel *m_listPath;
    QPushButton *m_clearList;
    QLabel *m_droppedValues;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QPointer<AnchoredPopup> m_picker;
};

} // namespace kestrik::views
