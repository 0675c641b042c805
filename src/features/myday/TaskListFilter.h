#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// Which lists the Tasks tab covers: all of the workspace's, or only the list selected in
// the composer (no condition while none is selected).
enum class TaskListFilter {
    all,
    current,
};

template<>
struct RawValues<TaskListFilter>
{
    static constexpr std::array<RawValueCase<TaskListFilter>, 2> cases{{
        {TaskListFilter::all, "all"},
        {TaskListFilter::current, "current"},
    }};
};

} // namespace kestrik
