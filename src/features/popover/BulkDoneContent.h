#pragma once

#include "api/CreatedTask.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace kestrik {

// "1 task created", "3 tasks created", "0 tasks created".
QString bulkCreatedHeadline(std::size_t createdCount);

// The links of the created tasks that have one, in order, one per line with no line break
// after the last; none when no task has a link.
std::optional<QString> allTaskLinks(const std::vector<CreatedTask> &created);

} // namespace kestrik
