/*
 * Gives the chips one way to read a field's options and their names, whatever parts the field
 * lacks.
 */
#include "features/capture/customfields/CustomFieldOptions.h"

namespace kestrik {

const std::vector<CustomFieldOption> &customFieldOptions(const CustomField &field)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<CustomFieldOption> none;
    if (!field.typeConfig || !field.typeConfig->options) {
        return none;
    }
    return *field.typeConfig->options;
}

QString optionDisplayName(const CustomFieldOption &option)
{
    return option.name.value_or(option.label.value_or(QString()));
}

} // namespace kestrik
