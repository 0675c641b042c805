#pragma once

#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QLabel;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class DescriptionEditor;
class FieldChipsRow;
class OverlayHost;
class TaskNameField;

// The body of the "Create" tab while no submission is on show: the task's name and
// description (or, in bulk mode, one task name per line), the template menu, the chips of
// the selected list, the staged files, the record button and "Create Task". It keeps no data
// of its own: every field edits the central state's draft or bulk text, and the state's
// changes show here at once. Files and images dropped on it join the draft.
//
// Its "Save as Template" sheet and the recording alert are drawn by the popover's overlay
// host; the alert follows the state's error text.
class TaskComposerView : public QWidget
{
    Q_OBJECT
public:
    explicit TaskComposerView(AppState &app, QWidget *parent = nullptr);
    ~TaskComposerView() override;

    // Whether "Create Task" (and Ctrl+Return) would submit now.
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool isDropTargeted() const { return m_isDropTargeted; }
    [[nodiscard]] bool showsSaveTemplate() const { return !m_saveTemplateSheet.isNull(); }

    [[nodiscard]] TaskNameField *nameField() const { return m_name; }
    [[nodiscard]] DescriptionEditor *descriptionEditor() const { return m_description; }
    [[nodiscard]] DescriptionEditor *bulkEditor() const { return m_bulk; }
    [[nodiscard]] QToolButton *templateButton() const { return m_templateButton; }
    // Its rows are built each time it opens (QMenu::aboutToShow).
    [[nodiscard]] QMenu *templateMenu() const { return m_templateMenu; }
    [[nodiscard]] QToolButton *recordButton() const { return m_record; }
    [[nodiscard]] QPushButton *submitButton() const { return m_submit; }
    // Null while no list is selected.
    [[nodiscard]] FieldChipsRow *chipsRow() const { return m_chips; }
    [[nodiscard]] QLabel *contextErrorLabel() const { return m_contextError; }
    [[nodiscard]] QLabel *submitErrorLabel() const { return m_submitError; }
    // Null while the draft has no files or in bulk mode.
    [[nodiscard]] QWidget *attachmentStrip() const { return m_attachments; }
    [[nodiscard]] QWidget *dropHighlight() const { return m_dropHighlight; }
    // The shown sheets and alert, null when not shown.
    [[nodiscard]] QWidget *saveTemplateSheet() const { return m_saveTemplateSheet; }
    [[nodiscard]] QWidget *recordingAlert() const { return m_recordingAlert; }

    // The first key of a new task, typed while something else stood where the composer now
    // is: the composer shows at once with the keyboard in its editor, and the key is typed
    // there, so that the keys after it follow into the same field.
    void typeFirstKey(const QKeyEvent &press);
    // Gives the keyboard to the editor of the mode: the name field, or the bulk lines.
    void focusEditor();

    // Drop handling, also reached from the editors' drop areas. Public for tests, which
    // cannot start a real drag.
    bool acceptsDrag(const QMimeData &mimeData) const;
    void setDropTargeted(bool value);
    bool drop(const QMimeData &mimeData);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshMode();
    void refreshChips();
    void refreshContextError();
    void refreshAttachments();
    void refreshSubmit();
    void rebuildTemplateMenu();
    void submit();
    void openSaveTemplate();
    void refreshRecordingAlert();
    [[nodiscard]] OverlayHost *overlayHost() const;

    AppState &m_app;
    QVBoxLayout *m_column;
    QWidget *m_singleFields;
    TaskNameField *m_name;
    QToolButton *m_templateButton;
    QMenu *m_templateMenu;
    DescriptionEditor *m_description;
    DescriptionEditor *m_bulk;
    QWidget *m_chipsArea;
    QVBoxLayout *m_chipsColumn;
    FieldChipsRow *m_chips = nullptr;
    QLabel *m_contextError;
    QLabel *m_submitError;
    QWidget *m_attachments = nullptr;
    QToolButton *m_record;
    QPushButton *m_submit;
    QWidget *m_dropHighlight;
    bool m_isDropTargeted = false;
    bool m_appeared = false;

    QPointer<QWidget> m_saveTemplateSheet;
    QPointer<QWidget> m_recordingAlert;
    QMetaObject::Connection m_contextErrorConnection;
};

} // namespace kestrik::views
