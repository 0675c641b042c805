#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrik::views {

class CappedLabel;
class TextFieldChip;

// A text chip's popover: the field's name, wrapped as long as it is, a text field with the
// type's placeholder, for a number field the warning "Enter a number" while the text does
// not read as one, and "Clear" and "Done". Return commits as "Done" does.
class TextFieldPopover : public QWidget
{
    Q_OBJECT
public:
    explicit TextFieldPopover(TextFieldChip &chip, QWidget *parent = nullptr);

    [[nodiscard]] CappedLabel *heading() const { return m_heading; }
    [[nodiscard]] QLineEdit *textField() const { return m_field; }
    [[nodiscard]] QLabel *numberWarning() const { return m_warning; }
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

private:
    void refresh();
    void commit();

    QPointer<TextFieldChip> m_chip;
    CappedLabel *m_heading;
    QLineEdit *m_field;
    QLabel *m_warning;
    QPushButton *m_clear;
    QPushButton *m_done;
};

} // namespace kestrik::views
