#pragma once

#include "api/CustomField.h"
#include "views/fields/PopoverChip.h"

#include <QString>

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// The chip of a field edited as typed text (text, short text, number, url, e-mail, phone):
// shows the stored text and opens a popover with a text field. What is typed there stays
// in the chip until it is committed ("Done", Return or "Clear"); closing the popover any
// other way stores nothing, and each opening starts again from the stored text.
class TextFieldChip : public PopoverChip
{
    Q_OBJECT
public:
    TextFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

    [[nodiscard]] const CustomField &field() const { return m_field; }
    [[nodiscard]] QString storedText() const;
    [[nodiscard]] const QString &editingText() const { return m_editingText; }
    void setEditingText(const QString &text);

    // Stores the typed text as it is (a number for a number field, else text; blank text
    // removes the value) and closes the popover.
    void commit();

Q_SIGNALS:
    void editingTextChanged();
    // The draft's value for the field changed (the face shows it already).
    void storedTextChanged();

protected:
    QWidget *makePopover() override;

private:
    void refresh();

    AppState &m_app;
    CustomField m_field;
    QString m_editingText;
};

} // namespace kestrik::views
