#include "api/JsonCoding.h"

#include <limits>
#include <optional>

namespace kestrik::json {

const char *typeName(const Json &j)
{
    return j.type_name();
}

void typeMismatch(const char *expected, const Json &found)
{
    throw DecodingError(std::string("Expected ") + expected + ", found " + typeName(found));
}

const Json &expectObject(const Json &j)
{
    if (!j.is_object()) {
        typeMismatch("object", j);
    }
    return j;
}

std::optional<std::int64_t> wholeInt64(const Json &j)
{
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        return j.get<std::int64_t>();
    }
    if (j.is_number_unsigned()) {
        const auto value = j.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (j.is_number_float()) {
        const double value = j.get<double>();
        // 2^63 is exactly representable; anything from it upward is out of range.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

QUuid Codec<QUuid>::read(const Json &j)
{
    const QString text = Codec<QString>::read(j);
    // QUuid also takes braces and short forms; only the plain hyphenated text is a UUID here.
    const QUuid uuid = QUuid::fromString(text);
    if (text.size() != 36 || (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))) {
        throw DecodingError("Attempted to decode UUID from invalid UUID string.");
    }
    return uuid;
}

Json Codec<QUuid>::write(const QUuid &value)
{
    return value.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

namespace {

// nlohmann's own document builder, told of every value as it is read. The parser does not
// recurse, but every value is kept in memory: a document of nothing but "[" would take a
// hundred bytes and more for each byte it has, and one of empty objects, "[{},{},…]", about
// as much. So the builder counts the open arrays and objects and all the values, and stops
// the parse at either bound. Counting costs next to nothing per value, unlike a parse
// callback, which looks back over the enclosing array each time one of its elements ends.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json>
{
public:
    explicit BoundedBuilder(Json &document, std::size_t maximumValues = maximumValueCount)
        : json_sax_dom_parser(document)
        , m_maximumValues(maximumValues)
    {
    }

    bool null()
    {
        count();
        return json_sax_dom_parser::null();
    }
    bool boolean(bool value)
    {
        count();
        return json_sax_dom_parser::boolean(value);
    }
    bool number_integer(Json::number_integer_t value)
    {
        count();
        return json_sax_dom_parser::number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        count();
        return json_sax_dom_parser::number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const Json::string_t &text)
    {
        count();
        return json_sax_dom_parser::number_float(value, text);
    }
    bool string(Json::string_t &value)
    {
        count();
        return json_sax_dom_parser::string(value);
    }
    bool binary(Json::binary_t &value)
    {
        count();
        return json_sax_dom_parser::binary(value);
    }
    bool start_object(std::size_t length)
    {
        count();
        enter();
        return json_sax_dom_parser::start_object(length);
    }
    bool end_object()
    {
        --m_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t length)
    {
        count();
        enter();
        return json_sax_dom_parser::start_array(length);
    }
    bool end_array()
    {
        --m_depth;
        return json_sax_dom_parser::end_array();
    }

private:
    void count()
    {
        if (++m_values > m_maximumValues) {
            throw TooManyValuesError("The data holds more than " + std::to_string(m_maximumValues) + " values.");
        }
    }
    void enter()
    {
        if (m_depth >= maximumNestingDepth) {
            throw NestingTooDeepError("The data nests deeper than " + std::to_string(maximumNestingDepth) + " levels.");
        }
        ++m_depth;
    }

    std::size_t m_maximumValues;
    int m_depth = 0;
    std::size_t m_values = 0;
};

// Reads a document that is one array and hands each element on as soon as it has been read:
// the array itself is never built. Each element that is an array or an object is built by a
// BoundedBuilder of its own, so it is bounded as a whole document is. With `refused`, an
// element past a bound is read to its end without being built, and left out.
class ArrayElements
{
public:
    ArrayElements(const std::function<void(Json &&)> &take, const std::function<void()> &refused)
        : m_take(take)
        , m_refused(refused)
    {
    }

    bool null() { return inElement() ? build([&] { return m_element->null(); }) : value(nullptr); }
    bool boolean(bool v) { return inElement() ? build([&] { return m_element->boolean(v); }) : value(v); }
    bool number_integer(Json::number_integer_t v)
    {
        return inElement() ? build([&] { return m_element->number_integer(v); }) : value(v);
    }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return inElement() ? build([&] { return m_element->number_unsigned(v); }) : value(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t &text)
    {
        return inElement() ? build([&] { return m_element->number_float(v, text); }) : value(v);
    }
    bool string(Json::string_t &v) { return inElement() ? build([&] { return m_element->string(v); }) : value(std::move(v)); }
    bool binary(Json::binary_t &v) { return inElement() ? build([&] { return m_element->binary(v); }) : value(std::move(v)); }
    bool key(Json::string_t &k) { return build([&] { return m_element->key(k); }); }
    bool start_object(std::size_t length)
    {
        begin();
        return build([&] { return m_element->start_object(length); });
    }
    bool end_object()
    {
        build([&] { return m_element->end_object(); });
        return end();
    }
    bool start_array(std::size_t length)
    {
        if (!m_inArray) {
            m_inArray = true;
            return true;
        }
        begin();
        return build([&] { return m_element->start_array(length); });
    }
    bool end_array()
    {
        if (m_depth == 0) {
            m_inArray = false;
            return true;
        }
        build([&] { return m_element->end_array(); });
        return end();
    }
    template<class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error;
    }

private:
    [[nodiscard]] bool inElement() const { return m_depth > 0; }

    // One step of the element being built; nothing while a refused one is read to its end.
    template<class Step>
    bool build(Step &&step)
    {
        if (!m_element) {
            return true;
        }
        if (!m_refused) {
            return step();
        }
        try {
            return step();
        } catch (const NestingTooDeepError &) {
        } catch (const TooManyValuesError &) {
        }
        m_element.reset();
        m_built = Json();
        return true;
    }

    // An element that is neither an array nor an object.
    template<class Value>
    bool value(Value &&v)
    {
        Json element(std::forward<Value>(v));
        if (!m_inArray) {
            throw DecodingError(std::string("Expected array, found ") + element.type_name());
        }
        m_take(std::move(element));
        return true;
    }
    void begin()
    {
        if (!m_inArray) {
            throw DecodingError("Expected array, found object");
        }
        if (m_depth++ == 0) {
            m_built = Json();
            m_element.emplace(m_built);
        }
    }
    bool end()
    {
        if (--m_depth == 0) {
            if (m_element) {
                m_element.reset();
                m_take(std::move(m_built));
            } else {
                m_refused();
            }
        }
        return true;
    }

    const std::function<void(Json &&)> &m_take;
    const std::function<void()> &m_refused;
    bool m_inArray = false;
    // Open arrays and objects inside the element being read.
    int m_depth = 0;
    Json m_built;
    // Builds the element being read; none once it is refused.
    std::optional<BoundedBuilder> m_element;
};

// Runs a parse; a syntax error becomes a DecodingError that quotes a short part of the data.
template<class Handler>
void parseWith(const QByteArray &bytes, Handler &handler)
{
    try {
        // Exceptions on: a syntax error throws from the handler, so a parse that returns has
        // read one whole document and nothing after it.
        Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &handler);
    } catch (const Json::exception &error) {
        // The parser quotes the token it stopped in, which may be most of a large document.
        constexpr std::size_t shownLength = 300;
        std::string reason = error.what();
        if (reason.size() > shownLength) {
            std::size_t end = shownLength;
            while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) {
                --end; // not inside a character
            }
            reason.resize(end);
            reason += "\u2026";
        }
        throw DecodingError("The data isn't valid JSON: " + reason);
    }
}

} // namespace

Json parse(const QByteArray &bytes, std::size_t maximumValues)
{
    Json document;
    BoundedBuilder builder(document, maximumValues);
    parseWith(bytes, builder);
    return document;
}

void parseArray(const QByteArray &bytes, const std::function<void(Json &&)> &take,
                const std::function<void()> &refused)
{
    ArrayElements elements(take, refused);
    parseWith(bytes, elements);
}

void requireFiniteNumbers(const Json &value)
{
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>())) {
            throw EncodingError("A number that is not finite cannot be written as JSON.");
        }
    } else if (value.is_structured()) {
        for (const Json &element : value) {
            requireFiniteNumbers(element);
        }
    }
}

QByteArray encodeCompact(const Json &value)
{
    requireFiniteNumbers(value);
    try {
        return QByteArray::fromStdString(value.dump());
    } catch (const Json::exception &error) {
        throw EncodingError(error.what());
    }
}

QByteArray encodePretty(const Json &value)
{
    requireFiniteNumbers(value);
    try {
        return QByteArray::fromStdString(value.dump(2));
    } catch (const Json::exception &error) {
        throw EncodingError(error.what());
    }
}

} // namespace kestrik::json
