/*
 * Checks a type that holds one JSON value of any kind: what each text is read as, when two values
 * are equal, and how a value is written. readText() parses text to a Json tree and converts that,
 * writeText() goes the other way through a tree to compact text, and one test joins the two in a
 * round trip. The last tests cover what must throw: numbers JSON cannot express and nesting past
 * the depth bound.
 */
#include "api/JSONValue.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrik;
using json::Json;

namespace {
JSONValue readText(const char *text)
{
    return json::read<JSONValue>(json::parse(QByteArray(text)));
}
std::string writeText(const JSONValue &value)
{
    return json::encodeCompact(json::write(value)).toStdString();
}
} // namespace

TEST(JSONValue, ReadsEachKindInOrder)
{
    using K = JSONValue::Kind;
    struct Case
    {
        const char *text;
        JSONValue expected;
    };
    // An integer literal stays an integer up to 9223372036854775807; one more makes it a number. A
    // fraction or exponent makes a number even of a whole value, so 1.0 and 1e2 are not integers.
    const std::vector<Case> cases = {
        {"null", JSONValue::null()},
        {"true", JSONValue::boolean(true)},
        {"false", JSONValue::boolean(false)},
        {"42", JSONValue::integer(42)},
        {"-42", JSONValue::integer(-42)},
        {"9223372036854775807", JSONValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", JSONValue::integer(std::numeric_limits<std::int64_t>::min())},
        // Above the signed range: a number, never wrapped to a negative integer.
        {"9223372036854775808", JSONValue::number(9223372036854775808.0)},
        {"18446744073709551615", JSONValue::number(18446744073709551615.0)},
        {"-9223372036854775809", JSONValue::number(-9223372036854775809.0)},
        {"2.5", JSONValue::number(2.5)},
        {"1.0", JSONValue::number(1.0)},
        {"1e2", JSONValue::number(100.0)},
        {"\"é\"", JSONValue::string(QStringLiteral("é"))},
        {"[1, 2.5, \"s\", null, true]",
         JSONValue::array({JSONValue::integer(1), JSONValue::number(2.5), JSONValue::string(QStringLiteral("s")),
                           JSONValue::null(), JSONValue::boolean(true)})},
        {R"({"b": [], "a": {"c": 0}})",
         JSONValue::object({{QStringLiteral("b"), JSONValue::array({})},
                            {QStringLiteral("a"), JSONValue::object({{QStringLiteral("c"), JSONValue::integer(0)}})}})},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(readText(tc.text), tc.expected) << tc.text;
    }
    EXPECT_EQ(readText("true").kind(), K::boolean);
    EXPECT_EQ(readText("1").kind(), K::integer);
    EXPECT_EQ(readText("1.0").kind(), K::number);
}

TEST(JSONValue, EqualityNeedsTheSameCase)
{
    EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
    EXPECT_NE(JSONValue::integer(0), JSONValue::boolean(false));
    // A null QString is still a string value, distinct from JSON null.
    EXPECT_NE(JSONValue::string(QString()), JSONValue::null());
    EXPECT_NE(JSONValue::array({JSONValue::integer(1), JSONValue::integer(2)}),
              JSONValue::array({JSONValue::integer(2), JSONValue::integer(1)}));
    EXPECT_NE(JSONValue::object({{QStringLiteral("a"), JSONValue::null()}}), JSONValue::object({}));
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0)); // floating-point comparison
    // NaN differs from itself, so two values holding it are unequal although they were built
    // alike.
    EXPECT_NE(JSONValue::number(std::numeric_limits<double>::quiet_NaN()),
              JSONValue::number(std::numeric_limits<double>::quiet_NaN()));
}

TEST(JSONValue, WritesOneValueAndReadsItBack)
{
    const JSONValue mixed = JSONValue::array({
        JSONValue::integer(1), JSONValue::number(1.0), JSONValue::number(-0.25), JSONValue::string(QStringLiteral("\"q\"")),
        JSONValue::boolean(true), JSONValue::null(),
        JSONValue::object({{QStringLiteral("z"), JSONValue::integer(-9)}, {QStringLiteral("a"), JSONValue::array({})}}),
    });
    const std::string text = writeText(mixed);
    // Members come out sorted by key, a before z, although z was given first. 1.0 keeps its
    // fraction: written as 1 it would be read back as an integer, and the comparison below would
    // fail.
    EXPECT_EQ(text, R"([1,1.0,-0.25,"\"q\"",true,null,{"a":[],"z":-9}])");
    EXPECT_EQ(readText(text.c_str()), mixed);
}

TEST(JSONValue, NonFiniteNumbersCannotBeWritten)
{
    EXPECT_THROW(writeText(JSONValue::number(std::numeric_limits<double>::infinity())), json::EncodingError);
    // write() alone must throw here, before any encoding, and for a NaN inside an array too.
    EXPECT_THROW(json::write(JSONValue::array({JSONValue::number(std::numeric_limits<double>::quiet_NaN())})),
                 json::EncodingError);
}

TEST(JSONValue, ExcessiveNestingIsRefusedNotOverflowed)
{
    // Ten levels past the bound must end in a DecodingError, not in recursion that exhausts the
    // stack. The brackets are balanced, so depth is the only ground for refusing.
    const int depth = JSONValue::maximumDepth + 10;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    try {
        json::read<JSONValue>(json::parse(deep));
        ADD_FAILURE() << "accepted";
    } catch (const json::DecodingError &error) {
        EXPECT_STREQ(error.what(), "Unsupported JSON value");
    }
    // Nesting of exactly the maximum is still accepted.
    const int fine = JSONValue::maximumDepth;
    EXPECT_NO_THROW(json::read<JSONValue>(json::parse(QByteArray(fine, '[') + QByteArray(fine, ']'))));
}
