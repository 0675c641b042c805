#pragma once

// Strict reading and writing of JSON values for the wire records and the settings file.
//
// Reading: keys a record does not list are ignored; an optional member that is absent or
// null reads as absent; a required member that is absent or null, or any member of another
// JSON type, fails the whole value. Writing: absent optionals are left out, objects keep
// their keys sorted (nlohmann's default object is an ordered map) and a number that is not
// finite cannot be written.
//
// A record type takes part by providing either or both of
//     static T fromJson(const kestrik::json::Json &);
//     kestrik::json::Json toJson() const;
// and other value types by specialising kestrik::json::Codec<T>.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrik::json {

using Json = nlohmann::json;

// A value does not have the shape the reader expects.
class DecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A document larger than any the app reads: refused while parsing, before it can take
// memory or time in proportion. Replies that are refused so count as unexpected responses,
// not as records of another shape.
class DocumentTooLargeError : public DecodingError
{
public:
    using DecodingError::DecodingError;
};

// A document nests arrays and objects deeper than `maximumNestingDepth`.
class NestingTooDeepError : public DocumentTooLargeError
{
public:
    using DocumentTooLargeError::DocumentTooLargeError;
};

// A document holds more than `maximumValueCount` values.
class TooManyValuesError : public DocumentTooLargeError
{
public:
    using DocumentTooLargeError::DocumentTooLargeError;
};

// A value cannot be written (a number that is not finite).
class EncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

template<class T>
struct Codec;

template<class T>
concept JsonReadable = requires(const Json &j) {
    { T::fromJson(j) } -> std::same_as<T>;
};

template<class T>
concept JsonWritable = requires(const T &value) {
    { value.toJson() } -> std::same_as<Json>;
};

template<class T>
concept JsonRecord = JsonReadable<T> && JsonWritable<T>;

// Replies are only read and request bodies only written, so a record may provide just
// one of the two.
template<class T>
    requires JsonReadable<T> || JsonWritable<T>
struct Codec<T>
{
    static T read(const Json &j)
        requires JsonReadable<T>
    {
        return T::fromJson(j);
    }
    static Json write(const T &value)
        requires JsonWritable<T>
    {
        return value.toJson();
    }
};

template<class T>
T read(const Json &j)
{
    return Codec<T>::read(j);
}

template<class T>
Json write(const T &value)
{
    return Codec<T>::write(value);
}

const char *typeName(const Json &j);
[[noreturn]] void typeMismatch(const char *expected, const Json &found);

// Throws DecodingError unless `j` is an object.
const Json &expectObject(const Json &j);

// Integer reading shared by the records: a JSON number with a whole value inside the
// signed 64-bit range (42.0 reads as 42).
std::optional<std::int64_t> wholeInt64(const Json &j);

template<>
struct Codec<bool>
{
    static bool read(const Json &j)
    {
        if (!j.is_boolean()) {
            typeMismatch("boolean", j);
        }
        return j.get<bool>();
    }
    static Json write(bool value) { return value; }
};

template<>
struct Codec<std::int64_t>
{
    static std::int64_t read(const Json &j)
    {
        if (auto value = wholeInt64(j)) {
            return *value;
        }
        typeMismatch("whole number in the 64-bit range", j);
    }
    static Json write(std::int64_t value) { return value; }
};

template<>
struct Codec<int>
{
    static int read(const Json &j)
    {
        const std::int64_t value = Codec<std::int64_t>::read(j);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            typeMismatch("whole number in the 32-bit range", j);
        }
        return static_cast<int>(value);
    }
    static Json write(int value) { return value; }
};

template<>
struct Codec<double>
{
    static double read(const Json &j)
    {
        if (!j.is_number()) {
            typeMismatch("number", j);
        }
        return j.get<double>();
    }
    static Json write(double value)
    {
        if (!std::isfinite(value)) {
            throw EncodingError("A number that is not finite cannot be written as JSON.");
        }
        return value;
    }
};

template<>
struct Codec<QString>
{
    static QString read(const Json &j)
    {
        if (!j.is_string()) {
            typeMismatch("string", j);
        }
        const auto &text = j.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    static Json write(const QString &value) { return value.toStdString(); }
};

// A UUID as its 36-character hyphenated text: written in upper-case digits, read in
// either case; any other text fails.
template<>
struct Codec<QUuid>
{
    static QUuid read(const Json &j);
    static Json write(const QUuid &value);
};

template<class T>
struct Codec<std::vector<T>>
{
    static std::vector<T> read(const Json &j)
    {
        if (!j.is_array()) {
            typeMismatch("array", j);
        }
        std::vector<T> out;
        out.reserve(j.size());
        for (const Json &element : j) {
            out.push_back(Codec<T>::read(element));
        }
        return out;
    }
    static Json write(const std::vector<T> &values)
    {
        Json out = Json::array();
        for (const T &value : values) {
            out.push_back(Codec<T>::write(value));
        }
        return out;
    }
};

// A JSON array read as a set: duplicates collapse; written in the set's order.
template<class T>
struct Codec<std::set<T>>
{
    static std::set<T> read(const Json &j)
    {
        const auto values = Codec<std::vector<T>>::read(j);
        return std::set<T>(values.begin(), values.end());
    }
    static Json write(const std::set<T> &values)
    {
        Json out = Json::array();
        for (const T &value : values) {
            out.push_back(Codec<T>::write(value));
        }
        return out;
    }
};

// A JSON object whose keys are texts.
template<class T>
struct Codec<std::map<QString, T>>
{
    static std::map<QString, T> read(const Json &j)
    {
        if (!j.is_object()) {
            typeMismatch("object", j);
        }
        std::map<QString, T> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out.emplace(QString::fromStdString(it.key()), Codec<T>::read(it.value()));
        }
        return out;
    }
    static Json write(const std::map<QString, T> &values)
    {
        Json out = Json::object();
        for (const auto &[key, value] : values) {
            out[key.toStdString()] = Codec<T>::write(value);
        }
        return out;
    }
};

// Member access on an object --------------------------------------------------------------

template<class T>
T required(const Json &object, std::string_view key)
{
    const Json &obj = expectObject(object);
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        throw DecodingError("Missing required key \"" + std::string(key) + "\"");
    }
    try {
        return Codec<T>::read(*it);
    } catch (const DecodingError &error) {
        throw DecodingError("\"" + std::string(key) + "\": " + error.what());
    }
}

template<class T>
std::optional<T> optional(const Json &object, std::string_view key)
{
    const Json &obj = expectObject(object);
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return std::nullopt;
    }
    try {
        return Codec<T>::read(*it);
    } catch (const DecodingError &error) {
        throw DecodingError("\"" + std::string(key) + "\": " + error.what());
    }
}

template<class T>
void put(Json &object, std::string_view key, const T &value)
{
    object[std::string(key)] = Codec<T>::write(value);
}

template<class T>
void put(Json &object, std::string_view key, const std::optional<T> &value)
{
    if (value) {
        object[std::string(key)] = Codec<T>::write(*value);
    }
}

// Documents -------------------------------------------------------------------------------

// No record of the service or the settings file nests anywhere near this deep.
inline constexpr int maximumNestingDepth = 512;

// Every value (each array, object, text, number, true, false and null, at any depth) counts
// once. The largest replies and files the app reads whole hold a small part of this: 5,000
// lists or 20,000 quick links are about 100,000 values. (The reminders file is a list read
// one entry at a time, by parseArray(): only its size bounds its length.) Each value is kept
// in memory while the document is built, an empty object a hundred bytes and more, so a
// reply at the size cap could otherwise take half a gigabyte.
inline constexpr std::size_t maximumValueCount = 1'000'000;

// Parses a whole document. Empty, truncated or non-JSON bytes throw DecodingError; arrays
// and objects nested deeper than `maximumNestingDepth` throw NestingTooDeepError as soon as
// the parser reaches that depth, and more than `maximumValueCount` values throw
// TooManyValuesError as soon as the parser reaches the one too many. (Tests count kinds of
// values against a smaller `maximumValues`.)
Json parse(const QByteArray &bytes, std::size_t maximumValues = maximumValueCount);

// Parses a document that is one array, handing each element to `take` as soon as it has been
// read rather than building the array: however long the array, memory holds one element at a
// time, and only the bytes bound how many elements there are. Each element is bounded as
// parse() bounds a whole document. Bytes that are not JSON, or a document that is not an
// array, throw DecodingError; an element nested too deeply or holding too many values throws
// NestingTooDeepError or TooManyValuesError. Elements read before a failure have been handed
// on already. With `refused`, such an element is left out instead: `refused` is called in its
// place and the elements after it are read on.
void parseArray(const QByteArray &bytes, const std::function<void(Json &&)> &take,
                const std::function<void()> &refused = {});

// Compact text with sorted keys (request bodies).
QByteArray encodeCompact(const Json &value);

// Two-space indented text with sorted keys (the settings file).
QByteArray encodePretty(const Json &value);

// Throws EncodingError when `value` holds a number that is not finite anywhere inside.
void requireFiniteNumbers(const Json &value);

} // namespace kestrik::json
