/*
 * Converts a custom field value between its typed form and a keyed JSON object, and separately
 * into a bare JSON value. fromJson and toJson mirror each other: one outer key names the case and
 * its content sits under "_0". jsonValue goes one way only: it trims, parses and converts the
 * content, and gives none where there is nothing usable. isEmpty is a looser test than jsonValue,
 * so a value that is not empty can still yield none.
 */
#include "features/capture/CustomValue.h"

#include "support/LocaleFreeNumber.h"
#include "support/PointInTime.h"
#include "support/TextOrder.h"
#include "support/TextTrimming.h"

#include <array>
#include <cmath>
#include <string_view>

namespace kestrik {

namespace {

// These names must match both the branches of fromJson and the keys toJson writes. A name added
// here without its own branch would be read as a checkbox.
constexpr std::array<std::string_view, 6> caseNames{"text", "number", "option", "labels", "date", "checkbox"};

// Wraps the content of one case, so that a text "abc" ends up as {"text": {"_0": "abc"}}.
json::Json payload(const json::Json &inner)
{
    json::Json object = json::Json::object();
    object["_0"] = inner;
    return object;
}

} // namespace

CustomValue CustomValue::fromJson(const json::Json &j)
{
    const json::Json &outer = json::expectObject(j);
    // Keys that name no case are ignored; exactly one case must remain.
    std::optional<std::string_view> found;
    // The loop does not stop at the first match, since a second one has to be noticed: an object
    // with both "text" and "date" throws, while "text" beside an unknown key reads as text.
    for (const std::string_view name : caseNames) {
        if (outer.contains(name)) {
            if (found) {
                throw json::DecodingError(customValueKeyCountError);
            }
            found = name;
        }
    }
    if (!found) {
        throw json::DecodingError(customValueKeyCountError);
    }
    const json::Json &inner = outer.at(std::string(*found));
    const std::string_view name = *found;
    if (name == "text") {
        return {Text{json::required<QString>(inner, "_0")}};
    }
    if (name == "number") {
        return {Number{json::required<QString>(inner, "_0")}};
    }
    if (name == "option") {
        // An option without an id is a valid value and not a decoding error; isEmpty then reports
        // it as empty. A date is read the same way.
        return {Option{json::optional<QString>(inner, "_0")}};
    }
    if (name == "labels") {
        return {Labels{json::required<std::set<QString>>(inner, "_0")}};
    }
    if (name == "date") {
        return {Date{json::optional<double>(inner, "_0")}};
    }
    // Only "checkbox" is left here, because `found` can hold nothing outside caseNames.
    return {Checkbox{json::required<bool>(inner, "_0")}};
}

json::Json CustomValue::toJson() const
{
    json::Json out = json::Json::object();
    // The last branch takes whichever type is left over, so a new alternative without a `checked`
    // member fails to compile until it gets a branch.
    std::visit(
        [&out](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Text>) {
                out["text"] = payload(json::write(v.value));
            } else if constexpr (std::is_same_v<V, Number>) {
                out["number"] = payload(json::write(v.value));
            } else if constexpr (std::is_same_v<V, Option>) {
                json::Json inner = json::Json::object();
                json::put(inner, "_0", v.optionID);
                out["option"] = inner;
            } else if constexpr (std::is_same_v<V, Labels>) {
                out["labels"] = payload(json::write(v.optionIDs));
            } else if constexpr (std::is_same_v<V, Date>) {
                json::Json inner = json::Json::object();
                json::put(inner, "_0", v.secondsSinceReferenceDate);
                out["date"] = inner;
            } else {
                out["checkbox"] = payload(json::write(v.checked));
            }
        },
        value);
    return out;
}

bool CustomValue::isEmpty() const
{
    return std::visit(
        [](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Text> || std::is_same_v<V, Number>) {
                // A number is checked for blankness only, not parsed: "abc" is not empty here,
                // though jsonValue gives none for it.
                return trimWhitespaces(v.value).isEmpty();
            } else if constexpr (std::is_same_v<V, Option>) {
                return !v.optionID.has_value();
            } else if constexpr (std::is_same_v<V, Labels>) {
                return v.optionIDs.empty();
            } else if constexpr (std::is_same_v<V, Date>) {
                return !v.secondsSinceReferenceDate.has_value();
            } else {
                return !v.checked;
            }
        },
        value);
}

std::optional<JSONValue> CustomValue::jsonValue() const
{
    return std::visit(
        [](const auto &v) -> std::optional<JSONValue> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Text>) {
                // The trimming affects this result alone; toJson writes the text with its
                // surrounding spaces.
                const QString text = trimWhitespaces(v.value);
                return text.isEmpty() ? std::nullopt : std::optional(JSONValue::string(text));
            } else if constexpr (std::is_same_v<V, Number>) {
                const auto number = parseLocaleFreeDouble(trimWhitespaces(v.value));
                if (!number || !std::isfinite(*number)) {
                    return std::nullopt; // JSON has no infinity or not-a-number
                }
                // 2^63 itself is outside the range; a double this large has no fraction
                // anyway, so it goes out as a floating-point number.
                constexpr double twoTo63 = 9223372036854775808.0;
                // Whole numbers go out as integers: "5.0" becomes 5, while "2.5" stays a
                // floating-point number. The range test has to come before the cast, as converting
                // a double that does not fit std::int64_t is undefined behaviour.
                if (std::trunc(*number) == *number && *number >= -twoTo63 && *number < twoTo63) {
                    return JSONValue::integer(static_cast<std::int64_t>(*number));
                }
                return JSONValue::number(*number);
            } else if constexpr (std::is_same_v<V, Option>) {
                return v.optionID ? std::optional(JSONValue::string(*v.optionID)) : std::nullopt;
            } else if constexpr (std::is_same_v<V, Labels>) {
                if (v.optionIDs.empty()) {
                    return std::nullopt;
                }
                // Elements of a set cannot be reordered in place, hence the copy into a vector
                // before sorting.
                std::vector<QString> sorted(v.optionIDs.begin(), v.optionIDs.end());
                sortTexts(sorted);
                JSONValue::Array ids;
                for (const QString &id : sorted) {
                    ids.push_back(JSONValue::string(id));
                }
                return JSONValue::array(std::move(ids));
            } else if constexpr (std::is_same_v<V, Date>) {
                if (!v.secondsSinceReferenceDate) {
                    return std::nullopt;
                }
                // Both origin and unit change here, from seconds since the reference date to
                // milliseconds since 1970; toJson keeps the stored seconds.
                return JSONValue::integer(
                    PointInTime::fromSecondsSinceReferenceDate(*v.secondsSinceReferenceDate).millisecondsSince1970());
            } else {
                // An unchecked box gives none, not false, in line with isEmpty.
                return v.checked ? std::optional(JSONValue::boolean(true)) : std::nullopt;
            }
        },
        value);
}

} // namespace kestrik
