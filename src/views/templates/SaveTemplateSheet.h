#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// "Save as Template": a name field, "Cancel" and "Save". The field opens with the draft's
// task name when it has one. Saving stores the current draft, with the selected list
// pinned, as a new template under the name trimmed of spaces and tabs; it is not possible
// while the name holds nothing else. Either button ends the sheet (finished()); whoever
// shows it closes it then. Escape is its Cancel: it ends the sheet, not the popover.
class SaveTemplateSheet : public QWidget
{
    Q_OBJECT
public:
    explicit SaveTemplateSheet(AppState &app, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] QPushButton *saveButton() const { return m_save; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void save();
    void refreshSave();

    AppState &m_app;
    QLineEdit *m_name;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace kestrik::views
