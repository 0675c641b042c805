/*
 * Holds the wiring common to chips with an option menu: a draft change calls the subclass's
 * refresh, which passes its computed face, texts and items to showValue.
 */
#include "views/customfields/OptionFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/CustomFieldOptions.h"

namespace kestrik::views {

OptionFieldChip::OptionFieldChip(AppState &app, CustomField field, QWidget *parent)
    : MenuChip(QStringLiteral("Clear"), parent)
    , m_app(app)
    , m_field(std::move(field))
{
    // refresh is virtual and runs when the signal arrives, so the subclass must do its own first
    // refresh.
    connect(&m_app.draft(), &TaskDraft::customChanged, this, [this] { refresh(); });
}

void OptionFieldChip::showValue(const ChipFace &face, const QString &accessibilityValue,
                                const std::vector<ChipMenuItem<QString>> &items, bool offersClear)
{
    setFace(face);
    setAccessibility(m_field.name, accessibilityValue);
    showChoices(choicesOf(items), offersClear);
    // Without options the menu cannot open: a value stored earlier stays as it is.
    setEnabled(!customFieldOptions(m_field).empty());
}

} // namespace kestrik::views
