#pragma once

#include "api/JsonCoding.h"

namespace kestrik {

// The reply to adding a comment. Nothing is taken from it: any JSON document reads.
struct CommentResponse
{
    static CommentResponse fromJson(const json::Json &) { return {}; }

    bool operator==(const CommentResponse &) const = default;
};

} // namespace kestrik
