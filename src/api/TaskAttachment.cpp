/*
 * Turns an upload reply's JSON into a TaskAttachment: fromJson sends three keys through the
 * flexible readers and the rest through json::optional. Both flexible readers find the value with
 * member and try json::wholeInt64 before truncatedInt64. They part ways on text, which
 * flexibleString keeps as text and flexibleInt64 parses with signedDecimal.
 */
#include "api/TaskAttachment.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kestrik {

namespace {

// A number with its fraction dropped, when the result fits a signed 64-bit integer.
// Casting a double outside that range would be undefined, so such numbers give absent.
std::optional<std::int64_t> truncatedInt64(const json::Json &value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    constexpr double limit = 9223372036854775808.0; // 2^63, exactly representable
    const double whole = std::trunc(number);
    // The upper bound is exclusive because 2^63 is one past the largest signed value, while -2^63
    // itself fits. NaN and infinity survive trunc and are stopped by isfinite. 12.9 gives 12 and
    // -12.9 gives -12.
    if (!std::isfinite(whole) || whole < -limit || whole >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

// An optional "+" or "-" and one or more ASCII digits, nothing else, inside the range.
std::optional<std::int64_t> signedDecimal(const std::string &text)
{
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        start = 1;
    }
    if (start == text.size()) {
        return std::nullopt;
    }
    // Checking each character first matters for "+-5": once the "+" is skipped, from_chars alone
    // would accept the "-5".
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a "-" but not a "+".
    const char *first = text.data() + (text[0] == '+' ? 1 : 0);
    const char *last = text.data() + text.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// The pointer refers into `object` and is good only while that lives unchanged. A key holding null
// gives a non-null pointer to a null value; only a missing key gives nullptr.
const json::Json *member(const json::Json &object, std::string_view key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::optional<QString> TaskAttachment::flexibleString(const json::Json &object, std::string_view key)
{
    const json::Json *value = member(json::expectObject(object), key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return json::read<QString>(*value);
    }
    if (const auto whole = json::wholeInt64(*value)) {
        return QString::number(*whole);
    }
    // Comes after wholeInt64 because the detour through double rounds large integers:
    // 9007199254740993 would come out as 9007199254740992.
    if (const auto truncated = truncatedInt64(*value)) {
        return QString::number(*truncated);
    }
    return std::nullopt;
}

std::optional<std::int64_t> TaskAttachment::flexibleInt64(const json::Json &object, std::string_view key)
{
    const json::Json *value = member(json::expectObject(object), key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto whole = json::wholeInt64(*value)) {
        return whole;
    }
    if (value->is_number()) {
        return truncatedInt64(*value);
    }
    // Text is held to stricter rules than numbers: the number 12.5 gives 12, the text "12.5" is
    // absent.
    if (value->is_string()) {
        return signedDecimal(value->get_ref<const std::string &>());
    }
    return std::nullopt;
}

TaskAttachment TaskAttachment::fromJson(const json::Json &j)
{
    TaskAttachment a;
    a.id = flexibleString(j, "id");
    a.url = json::optional<QString>(j, "url");
    a.title = json::optional<QString>(j, "title");
    a.fileExtension = json::optional<QString>(j, "extension");
    a.version = flexibleString(j, "version");
    a.date = flexibleInt64(j, "date");
    a.name = json::optional<QString>(j, "name");
    a.thumbnailSmall = json::optional<QString>(j, "thumbnail_small");
    return a;
}

} // namespace kestrik
