#pragma once

#include "api/CreatedTask.h"
#include "features/capture/BulkFailure.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The outcome of one bulk run.
struct BulkSubmitJobResult
{
    std::vector<CreatedTask> created; // in line order
    std::vector<BulkFailure> failures; // in line order
    // Present exactly when nothing was created: the first failure's message, or
    // "Couldn't create tasks." when there was no line at all.
    std::optional<QString> error;

    bool operator==(const BulkSubmitJobResult &) const = default;
};

} // namespace kestrik
