#pragma once

#include "api/JSONValue.h"
#include "api/JsonCoding.h"
#include "support/PointInTime.h"

#include <QString>

#include <optional>
#include <set>
#include <variant>

namespace kestrik {

// The value of one custom field of a task.
//
// Stored (inside a template's custom values) as an object with exactly one key naming the
// case, whose value is an object holding the payload under "_0":
//     {"text": {"_0": "…"}}   {"option": {}}   {"date": {"_0": 738000000.5}}
struct CustomValue
{
    struct Text
    {
        QString value;
        bool operator==(const Text &) const = default;
    };
    // The number as typed.
    struct Number
    {
        QString value;
        bool operator==(const Number &) const = default;
    };
    // The chosen drop-down option's id; none when cleared.
    struct Option
    {
        std::optional<QString> optionID;
        bool operator==(const Option &) const = default;
    };
    // Ids of the chosen label options.
    struct Labels
    {
        std::set<QString> optionIDs;
        bool operator==(const Labels &) const = default;
    };
    // Seconds since 1 January 2001 00:00:00 UTC, kept as the stored floating-point number
    // so that a time below the millisecond survives; none when cleared.
    struct Date
    {
        std::optional<double> secondsSinceReferenceDate;
        bool operator==(const Date &) const = default;
    };
    struct Checkbox
    {
        bool checked = false;
        bool operator==(const Checkbox &) const = default;
    };

    std::variant<Text, Number, Option, Labels, Date, Checkbox> value;

    static CustomValue fromJson(const json::Json &j);
    json::Json toJson() const;

    // Whether the value says nothing, so that the draft drops the field instead of keeping
    // it: a text or number of only spaces and tabs (line breaks are content), no option,
    // no labels, no date, an unchecked box.
    [[nodiscard]] bool isEmpty() const;

    // What a new task sends for this field; none leaves the field out of the request.
    // A number is read locale-free and sent as an integer when it has no fraction and fits
    // 64 bits, else as a floating-point number; one that is not finite is left out.
    [[nodiscard]] std::optional<JSONValue> jsonValue() const;

    bool operator==(const CustomValue &) const = default;
};

// The text of the failure when the outer object does not name exactly one case.
inline constexpr const char *customValueKeyCountError = "Invalid number of keys found, expected one.";

} // namespace kestrik
