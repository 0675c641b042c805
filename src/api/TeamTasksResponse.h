#pragma once

#include "api/JsonCoding.h"
#include "api/KSTaskSummary.h"

#include <optional>
#include <vector>

namespace kestrik {

// One page of the user's task summaries.
struct TeamTasksResponse
{
    std::vector<KSTaskSummary> tasks{};
    std::optional<bool> lastPage{};

    static TeamTasksResponse fromJson(const json::Json &j);

    bool operator==(const TeamTasksResponse &) const = default;
};

} // namespace kestrik
