#include "api/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrik;
using json::Json;

TEST(JsonCoding, IntegersAcceptWholeNumbersInRangeOnly)
{
    struct Case
    {
        const char *text;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {"42.0", 42},
        {"-7", -7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt}, // above the signed range: never wrapped
        {"18446744073709551615", std::nullopt},
        {"9.3e18", std::nullopt},
        {"1e300", std::nullopt},
        {"42.5", std::nullopt},
        {"\"42\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case &tc : cases) {
        const Json j = json::parse(QByteArray(tc.text));
        if (tc.value) {
            EXPECT_EQ(json::read<std::int64_t>(j), *tc.value) << tc.text;
        } else {
            EXPECT_THROW(json::read<std::int64_t>(j), json::DecodingError) << tc.text;
        }
    }
}

TEST(JsonCoding, MembersFollowTheStrictRules)
{
    const Json j = json::parse(R"({"s": "x", "n": null, "i": 3, "b": true})");
    EXPECT_EQ(json::required<QString>(j, "s"), QStringLiteral("x"));
    EXPECT_EQ(json::optional<QString>(j, "n"), std::nullopt);
    EXPECT_EQ(json::optional<QString>(j, "absent"), std::nullopt);
    EXPECT_THROW(json::required<QString>(j, "n"), json::DecodingError);
    EXPECT_THROW(json::required<QString>(j, "absent"), json::DecodingError);
    EXPECT_THROW(json::optional<QString>(j, "i"), json::DecodingError);
    EXPECT_THROW(json::optional<bool>(j, "i"), json::DecodingError);
    EXPECT_THROW(json::optional<std::int64_t>(j, "b"), json::DecodingError);
    EXPECT_THROW(json::required<QString>(json::parse("[]"), "s"), json::DecodingError);
    EXPECT_THROW(json::read<std::vector<std::int64_t>>(json::parse("[1, 2, \"3\"]")), json::DecodingError);
}

TEST(JsonCoding, WritesCompactSortedAndRefusesNonFiniteNumbers)
{
    Json j = Json::object();
    json::put(j, "zeta", QStringLiteral("é\"\n"));
    json::put(j, "alpha", std::int64_t{1});
    json::put(j, "beta", std::optional<QString>{});
    json::put(j, "gamma", 1.0);
    EXPECT_EQ(json::encodeCompact(j), QByteArray(R"({"alpha":1,"gamma":1.0,"zeta":"é\"\n"})"));
    EXPECT_THROW(json::put(j, "bad", std::numeric_limits<double>::quiet_NaN()), json::EncodingError);
    j["raw"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(json::encodeCompact(j), json::EncodingError);
}

TEST(JsonCoding, MalformedDocumentsAreDecodingErrors)
{
    for (const char *text : {"", "{", "{\"a\":}", "<html>", "\xff\xfe", "[1,]"}) {
        EXPECT_THROW(json::parse(QByteArray(text)), json::DecodingError) << text;
    }
}

// Nesting is bounded while parsing, for arrays and objects alike, and only real nesting
// counts: brackets inside a text are characters.
TEST(JsonCoding, NestingDeeperThanTheBoundIsRefusedWhileParsing)
{
    const auto nested = [](int depth, const char *open, const char *close, const char *inner) {
        QByteArray text;
        for (int i = 0; i < depth; ++i) {
            text += open;
        }
        text += inner;
        for (int i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    const int bound = json::maximumNestingDepth;
    struct Case
    {
        const char *name;
        QByteArray text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"arrays at the bound", nested(bound, "[", "]", "1"), true},
        {"arrays one past", nested(bound + 1, "[", "]", "1"), false},
        {"objects at the bound", nested(bound, "{\"a\":", "}", "1"), true},
        {"objects one past", nested(bound + 1, "{\"a\":", "}", "1"), false},
        {"mixed one past", nested(bound / 2 + 1, "[{\"a\":", "}]", "1"), false},
        {"brackets in a text", "[\"" + QByteArray(4 * bound, '[') + "\"]", true},
        // Unclosed: refused at the bound, long before the end of the bytes.
        {"2 MB of opening brackets", QByteArray(2 * 1024 * 1024, '['), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(json::parse(c.text));
        } else {
            EXPECT_THROW(json::parse(c.text), json::NestingTooDeepError);
        }
    }
}

// Breadth is bounded while parsing too: every value counts once, whatever its kind and
// depth (object keys go with their values), and a document that holds one value too many is
// refused as soon as the parser reaches it, so a reply of empty objects at the size cap
// never builds half a gigabyte of them. The kinds are counted against a small bound (the
// count is the point, not the size); the bound the app reads with is held exactly.
TEST(JsonCoding, MoreValuesThanTheBoundAreRefusedWhileParsing)
{
    // An array of `count` copies of `element`: count + 1 values when `element` is one value.
    const auto arrayOf = [](std::size_t count, const QByteArray &element) {
        return '[' + element + (',' + element).repeated(qsizetype(count) - 1) + ']';
    };
    // An object of `count` members, each one value, inside an array: count + 2 values.
    const auto objectOf = [](std::size_t count) {
        QByteArray text = "[{";
        for (std::size_t i = 0; i < count; ++i) {
            text += (i == 0 ? "\"" : ",\"") + QByteArray::number(qulonglong(i)) + "\":true";
        }
        return text + "}]";
    };
    const std::size_t small = 1000;
    const std::size_t bound = json::maximumValueCount;
    struct Case
    {
        const char *name;
        QByteArray text;
        std::optional<std::size_t> maximumValues; // the app's bound when none
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"nulls at the bound", arrayOf(small - 1, "null"), small, true},
        {"nulls one past", arrayOf(small, "null"), small, false},
        {"members one past", objectOf(small - 1), small, false},
        {"empty objects one past", arrayOf(small, "{}"), small, false},
        // Refused at the bound, long before its end.
        {"a hundred times the bound of empty objects", arrayOf(100 * small, "{}"), small, false},
        // The app's own bound, which holds the largest replies and files it reads whole.
        {"nulls at the app's bound", arrayOf(bound - 1, "null"), std::nullopt, true},
        {"nulls one past the app's bound", arrayOf(bound, "null"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parse = [&c] {
            return c.maximumValues ? json::parse(c.text, *c.maximumValues) : json::parse(c.text);
        };
        if (c.accepted) {
            EXPECT_NO_THROW(parse());
        } else {
            EXPECT_THROW(parse(), json::TooManyValuesError);
        }
    }
}

// A document that is one array (a list of records the app keeps) is read element by element:
// only its bytes bound how many elements and values it holds in all, so a long list of small
// records is read whole, while each element is bounded as a whole document is. What is not
// such an array fails, once the elements before the failure have been handed on.
TEST(JsonCoding, AnArrayIsReadElementByElementEachBoundedAsADocument)
{
    const std::size_t bound = json::maximumValueCount;
    // Small records of two values each, more than a document may hold in all, then one
    // element of every other kind.
    const std::size_t records = bound / 2 + 1;
    QByteArray many = "[";
    for (std::size_t i = 0; i < records; ++i) {
        many += (i == 0 ? "{\"n\":" : ",{\"n\":") + QByteArray::number(qulonglong(i)) + '}';
    }
    many += R"(,[[1],{"a":[]}],true,"text",null,-2,3.5])";
    ASSERT_THROW(json::parse(many), json::TooManyValuesError);
    std::size_t taken = 0;
    std::vector<Json> last;
    json::parseArray(many, [&](Json &&element) {
        if (++taken >= records) {
            last.push_back(std::move(element));
        }
    });
    EXPECT_EQ(taken, records + 6);
    EXPECT_EQ(last, (std::vector<Json>{Json::parse("{\"n\":" + std::to_string(records - 1) + "}"),
                                       Json::parse(R"([[1],{"a":[]}])"), true, "text", nullptr, -2, 3.5}));

    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    enum class Failure { none, decoding, nesting, values };
    struct Case
    {
        const char *name;
        QByteArray text;
        Failure failure;
        std::size_t takenBefore;
    };
    const std::vector<Case> cases = {
        {"empty array", "[]", Failure::none, 0},
        {"an element at the nesting bound", "[1," + nested(json::maximumNestingDepth) + "]", Failure::none, 2},
        {"an element one past it", "[1," + nested(json::maximumNestingDepth + 1) + "]", Failure::nesting, 1},
        {"an element of as many values as a document may hold",
         "[1,[" + QByteArray(2 * (bound - 1), '0').replace("00", "0,").chopped(1) + "]]", Failure::none, 2},
        {"an element of one more", "[1,[" + QByteArray(2 * bound, '0').replace("00", "0,").chopped(1) + "]]",
         Failure::values, 1},
        {"not JSON", "not json", Failure::decoding, 0},
        {"nothing", "", Failure::decoding, 0},
        {"an object", R"({"a":[1]})", Failure::decoding, 0},
        {"a number", "1", Failure::decoding, 0},
        {"cut off", R"([{"a":1},{"b":)", Failure::decoding, 1},
        {"more after the array", "[1] [2]", Failure::decoding, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t handed = 0;
        const auto read = [&] { json::parseArray(c.text, [&](Json &&) { ++handed; }); };
        switch (c.failure) {
        case Failure::none: EXPECT_NO_THROW(read()); break;
        case Failure::decoding: EXPECT_THROW(read(), json::DecodingError); break;
        case Failure::nesting: EXPECT_THROW(read(), json::NestingTooDeepError); break;
        case Failure::values: EXPECT_THROW(read(), json::TooManyValuesError); break;
        }
        EXPECT_EQ(handed, c.takenBefore);
    }
}
