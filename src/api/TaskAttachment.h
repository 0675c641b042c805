#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrik {

// The service's reply to an attachment upload. Every member is optional. "id", "version"
// and "date" arrive as strings or numbers depending on the service's mood, so they are
// read leniently and never fail the reply; the other members are read strictly.
struct TaskAttachment
{
    std::optional<QString> id{};
    std::optional<QString> url{};
    std::optional<QString> title{};
    std::optional<QString> fileExtension{};
    std::optional<QString> version{};
    std::optional<std::int64_t> date{};
    std::optional<QString> name{};
    std::optional<QString> thumbnailSmall{};

    static TaskAttachment fromJson(const json::Json &j);

    // Text, or the decimal digits of an integer, or of a number with its fraction dropped
    // toward zero; anything else (absent, null, a boolean, an array, an object, a number
    // outside the signed 64-bit range) is absent.
    static std::optional<QString> flexibleString(const json::Json &object, std::string_view key);

    // An integer, or a number with its fraction dropped toward zero, or a text of an
    // optional sign and decimal digits inside the signed 64-bit range; anything else is
    // absent.
    static std::optional<std::int64_t> flexibleInt64(const json::Json &object, std::string_view key);

    bool operator==(const TaskAttachment &) const = default;
};

} // namespace kestrik
