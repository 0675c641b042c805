#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// The built-in composer fields, in the order of their chips. A field outside the visible
// set is neither shown nor sent with a new task.
enum class DefaultField {
    status,
    assignee,
    dueDate,
    priority,
    tags,
};

template<>
struct RawValues<DefaultField>
{
    static constexpr std::array<RawValueCase<DefaultField>, 5> cases{{
        {DefaultField::status, "status"},
        {DefaultField::assignee, "assignee"},
        {DefaultField::dueDate, "dueDate"},
        {DefaultField::priority, "priority"},
        {DefaultField::tags, "tags"},
    }};
};

} // namespace kestrik
