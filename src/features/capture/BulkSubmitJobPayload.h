#pragma once

#include "api/CreateTaskRequest.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// One task per line of the bulk editor, frozen for submission. Carries no attachments and
// no reminder; each line's request copies its field values from `fieldTemplate`.
struct BulkSubmitJobPayload
{
    QString listID;
    std::vector<QString> taskNames; // trimmed, non-blank, in line order; never empty
    CreateTaskRequest fieldTemplate;
    // As a single task's: why the lines went to another list than their template's.
    std::optional<QString> note;

    bool operator==(const BulkSubmitJobPayload &) const = default;
};

// What a bulk job is called where one name stands for it: "3 tasks".
inline const QString bulkJobNameSuffix = QStringLiteral(" tasks");
inline QString bulkJobName(std::size_t lines)
{
    return QString::number(lines) + bulkJobNameSuffix;
}

} // namespace kestrik
