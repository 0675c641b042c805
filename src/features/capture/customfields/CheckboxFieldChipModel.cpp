/*
 * Turns a checkbox field's stored value into what its chip shows: isChecked() reads the flag from
 * the map, and face() and accessibilityValue() work from that flag alone, so both must be given
 * the same one.
 */
#include "features/capture/customfields/CheckboxFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"

#include <QCoreApplication>

namespace kestrik::CheckboxFieldChipModel {

bool isChecked(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    const auto *stored = storedCustomValue<CustomValue::Checkbox>(values, fieldID);
    return stored != nullptr && stored->checked;
}

ChipFace face(const CustomField &field, bool checked)
{
    // The flag picks the symbol and also marks the chip active.
    return ChipFace{checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), field.name,
                    std::nullopt, checked};
}

QString accessibilityValue(bool checked)
{
    return checked ? QCoreApplication::translate("CheckboxFieldChip", "Checked")
                   : QCoreApplication::translate("CheckboxFieldChip", "Unchecked");
}

} // namespace kestrik::CheckboxFieldChipModel
