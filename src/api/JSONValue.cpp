/*
 * Converts between a parsed JSON tree and JSONValue, by recursion in both directions. Reading
 * starts at depth 0 and goes one deeper for each array element or object member; a value it cannot
 * take ends the whole read with an exception. Writing visits the stored alternative and rebuilds
 * the tree from the leaves up.
 */
#include "api/JSONValue.h"

#include <limits>

namespace kestrik {

namespace {
[[noreturn]] void unsupported()
{
    throw json::DecodingError("Unsupported JSON value");
}
} // namespace

JSONValue JSONValue::fromJson(const json::Json &j)
{
    return read(j, 0);
}

JSONValue JSONValue::read(const json::Json &j, int depth)
{
    // Bounds the recursion, and so the stack: a value at depth 256 is still read, one at 257
    // throws.
    if (depth > maximumDepth) {
        unsupported();
    }
    switch (j.type()) {
    case json::Json::value_t::null:
        return null();
    case json::Json::value_t::boolean:
        return boolean(j.get<bool>());
    case json::Json::value_t::number_integer:
        return integer(j.get<std::int64_t>());
    case json::Json::value_t::number_unsigned: {
        // The reader keeps non-negative integers unsigned; those above the signed range are
        // numbers, never wrapped to negative integers.
        const auto value = j.get<std::uint64_t>();
        // 9223372036854775807 stays an integer; 9223372036854775808 becomes a double.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return integer(static_cast<std::int64_t>(value));
        }
        // May round: 18446744073709551615 becomes 18446744073709551616.0.
        return number(static_cast<double>(value));
    }
    case json::Json::value_t::number_float:
        return number(j.get<double>());
    case json::Json::value_t::string:
        return string(json::read<QString>(j));
    case json::Json::value_t::array: {
        Array elements;
        elements.reserve(j.size());
        for (const json::Json &element : j) {
            elements.push_back(read(element, depth + 1));
        }
        return array(std::move(elements));
    }
    case json::Json::value_t::object: {
        Object members;
        for (auto it = j.begin(); it != j.end(); ++it) {
            members.emplace(QString::fromStdString(it.key()), read(it.value(), depth + 1));
        }
        return object(std::move(members));
    }
    case json::Json::value_t::binary:
    case json::Json::value_t::discarded:
        break;
    }
    // Never returns, so no value is needed after the switch.
    unsupported();
}

json::Json JSONValue::toJson() const
{
    // std::visit needs one return type for all alternatives, hence the explicit Json: the null
    // case returns nullptr.
    return std::visit(
        [](const auto &payload) -> json::Json {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Null>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Array>) {
                // Made an array up front, so an empty one is written as [] and not as null.
                json::Json out = json::Json::array();
                for (const JSONValue &element : payload) {
                    out.push_back(element.toJson());
                }
                return out;
            } else if constexpr (std::is_same_v<T, Object>) {
                json::Json out = json::Json::object();
                for (const auto &[key, member] : payload) {
                    out[key.toStdString()] = member.toJson();
                }
                return out;
            } else {
                // Text, number, integer and boolean: the payload's static type keeps 1 and 1.0
                // apart.
                return json::write(payload);
            }
        },
        m_value);
}

} // namespace kestrik
