#pragma once

#include "api/CreateTaskRequest.h"

#include <QString>

#include <vector>

namespace kestrik {

// One task per line of the bulk editor, frozen for submission. Carries no attachments and
// no reminder; each line's request copies its field values from `fieldTemplate`.
struct BulkSubmitJobPayload
{
    QString listID;
    std::vector<QString> taskNames; // trimmed, non-blank, in line order; never empty
    CreateTaskRequest fieldTemplate;

    bool operator==(const BulkSubmitJobPayload &) const = default;
};

} // namespace kestrik
