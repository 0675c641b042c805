#pragma once

#include "api/CreatedTask.h"
#include "features/capture/AttachmentUploadFailure.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The outcome of one task creation, and of a single-task job once its files were sent.
struct SubmitJobResult
{
    std::optional<CreatedTask> created; // absent when creation failed
    std::vector<AttachmentUploadFailure> failedUploads; // in file order
    std::optional<QString> error; // the creation failure's user text

    bool operator==(const SubmitJobResult &) const = default;
};

} // namespace kestrik
