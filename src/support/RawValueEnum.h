#pragma once

// Enumerations stored by a fixed text per case ("raw value"), as in the settings file.
//
// An enumeration takes part by specialising
//     template<> struct kestrik::RawValues<E> { static constexpr std::array<RawValueCase<E>, N> cases{...}; };
// listing every case in its declared order. Raw values compare exactly (case-sensitively),
// and reading a text that names no case fails.

#include "api/JsonCoding.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kestrik {

template<class E>
struct RawValueCase
{
    E value;
    const char *rawValue;
};

template<class E>
struct RawValues;

template<class E>
concept RawValueEnum = requires { RawValues<E>::cases; };

template<RawValueEnum E>
QString rawValue(E value)
{
    for (const auto &entry : RawValues<E>::cases) {
        if (entry.value == value) {
            return QString::fromLatin1(entry.rawValue);
        }
    }
    return {};
}

template<RawValueEnum E>
std::optional<E> fromRawValue(const QString &text)
{
    for (const auto &entry : RawValues<E>::cases) {
        if (text == QLatin1String(entry.rawValue)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Every case in declared order.
template<RawValueEnum E>
std::vector<E> allCases()
{
    std::vector<E> out;
    for (const auto &entry : RawValues<E>::cases) {
        out.push_back(entry.value);
    }
    return out;
}

} // namespace kestrik

namespace kestrik::json {

template<kestrik::RawValueEnum E>
struct Codec<E>
{
    static E read(const Json &j)
    {
        const QString text = Codec<QString>::read(j);
        if (auto value = kestrik::fromRawValue<E>(text)) {
            return *value;
        }
        throw DecodingError("Cannot initialize an enumeration from invalid value \"" + text.toStdString() + "\"");
    }
    static Json write(E value) { return Codec<QString>::write(kestrik::rawValue(value)); }
};

} // namespace kestrik::json
