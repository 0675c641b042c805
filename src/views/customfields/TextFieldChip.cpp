/*
 * Keeps the stored text and the text being typed apart. The stored one is read from the draft on
 * demand; the typed one lives in m_editingText, is reset by makePopover and reaches the draft
 * through commit. Two signals let the popover follow both.
 */
#include "views/customfields/TextFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/TextFieldChipModel.h"
#include "views/customfields/TextFieldPopover.h"

namespace kestrik::views {

TextFieldChip::TextFieldChip(AppState &app, CustomField field, QWidget *parent)
    : PopoverChip(parent)
    , m_app(app)
    , m_field(std::move(field))
{
    connect(&m_app.draft(), &TaskDraft::customChanged, this, &TextFieldChip::refresh);
    refresh();
}

QString TextFieldChip::storedText() const
{
    return TextFieldChipModel::storedText(m_app.draft().custom(), m_field.id);
}

void TextFieldChip::setEditingText(const QString &text)
{
    if (text == m_editingText) {
        return;
    }
    m_editingText = text;
    Q_EMIT editingTextChanged();
}

void TextFieldChip::commit()
{
    m_app.setCustomValue(TextFieldChipModel::committedValue(m_field.type, m_editingText), m_field.id);
    closePopover();
}

QWidget *TextFieldChip::makePopover()
{
    // Each opening starts from what is stored; text typed and not committed before is gone.
    setEditingText(storedText());
    // The popover's constructor reads editingText, so the reset has to come first.
    return new TextFieldPopover(*this);
}

void TextFieldChip::refresh()
{
    const QString stored = storedText();
    setFace(TextFieldChipModel::face(m_field, stored));
    setAccessibility(m_field.name, TextFieldChipModel::accessibilityValue(stored));
    // Can also be sent when another custom field changed, since customChanged is not filtered by
    // id.
    Q_EMIT storedTextChanged();
}

} // namespace kestrik::views
