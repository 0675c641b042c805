#pragma once

#include "api/JsonCoding.h"

#include <QString>

namespace kestrik {

// The body that adds a comment to a task.
struct CommentRequest
{
    QString commentText{};

    [[nodiscard]] json::Json toJson() const;

    bool operator==(const CommentRequest &) const = default;
};

} // namespace kestrik
