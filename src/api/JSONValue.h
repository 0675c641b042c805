#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace kestrik {

// Any one JSON value, with integers and floating-point numbers kept apart: the integer 1
// and the number 1.0 are different values and are written as "1" and "1.0". Custom-field
// values travel in it.
class JSONValue
{
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;
    struct Null
    {
        bool operator==(const Null &) const = default;
    };

    // The cases, in the order of Kind.
    using Value = std::variant<QString, double, std::int64_t, bool, Array, Object, Null>;
    enum class Kind { string, number, integer, boolean, array, object, null };

    JSONValue() : m_value(Null{}) {}

    static JSONValue string(QString text) { return JSONValue(Value(std::in_place_index<0>, std::move(text))); }
    static JSONValue number(double value) { return JSONValue(Value(std::in_place_index<1>, value)); }
    static JSONValue integer(std::int64_t value) { return JSONValue(Value(std::in_place_index<2>, value)); }
    static JSONValue boolean(bool value) { return JSONValue(Value(std::in_place_index<3>, value)); }
    static JSONValue array(Array elements) { return JSONValue(Value(std::in_place_index<4>, std::move(elements))); }
    static JSONValue object(Object members) { return JSONValue(Value(std::in_place_index<5>, std::move(members))); }
    static JSONValue null() { return JSONValue(); }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] const Value &value() const noexcept { return m_value; }

    // Null, then boolean, then an integer literal inside the signed 64-bit range, then any
    // other number (a fraction, an exponent, or an integer beyond the range), then text,
    // array and object. Anything else fails with "Unsupported JSON value"; so does nesting
    // deeper than maximumDepth, which no service value comes near.
    static JSONValue fromJson(const json::Json &j);
    // Throws json::EncodingError for a number that is not finite.
    [[nodiscard]] json::Json toJson() const;

    static constexpr int maximumDepth = 256;

    bool operator==(const JSONValue &) const = default;

private:
    explicit JSONValue(Value value) : m_value(std::move(value)) {}

    static JSONValue read(const json::Json &j, int depth);

    Value m_value;
};

} // namespace kestrik
