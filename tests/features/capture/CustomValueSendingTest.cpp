// What a custom value sends with a new task, and when it counts as empty.

#include "features/capture/CustomValue.h"
#include "support/PointInTime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrik;

namespace {

CustomValue text(const char16_t *value)
{
    // UTF-16 literals let rows spell no-break spaces and characters beyond 16 bits exactly.
    return {CustomValue::Text{QString::fromUtf16(value)}};
}

CustomValue number(const char16_t *value)
{
    return {CustomValue::Number{QString::fromUtf16(value)}};
}

// The two expectations are independent: "12 kg" is not empty, yet has no JSON value. An empty json
// means nothing can be sent.
struct SendCase
{
    const char *label;
    CustomValue value;
    bool isEmpty;
    std::optional<JSONValue> json;
};

std::vector<SendCase> sendCases()
{
    const auto str = [](const char16_t *s) { return JSONValue::string(QString::fromUtf16(s)); };
    // Numbers become integers when they are whole and fit 64 bits: 1e3 gives 1000, 0x1p3 is 1 ×
    // 2^3 = 8, while 2^63 is one too large and stays a double. Spaces and tabs are trimmed but
    // line breaks are not, so "\n12" fails. Labels sort by code point: U+FF01 precedes U+1F600,
    // although the latter's first UTF-16 unit, 0xD83D, is smaller. Dates are cut, not rounded:
    // 1.9999 s is 1999.9 ms and gives 1999. Stored dates count from 2001, so 0.0 becomes
    // 978307200000 ms since 1970.
    return {
        {"spaces and tabs", text(u" \t "), true, std::nullopt},
        {"a line break is content", text(u"\n"), false, str(u"\n")},
        {"text trimmed of spaces", text(u"\u00A0 hello \t"), false, str(u"hello")},
        {"inner line breaks kept", text(u" a\nb "), false, str(u"a\nb")},
        {"integer", number(u"12"), false, JSONValue::integer(12)},
        {"fraction", number(u"12.5"), false, JSONValue::number(12.5)},
        {"exponent without fraction", number(u"1e3"), false, JSONValue::integer(1000)},
        {"spaces around", number(u" 7\t"), false, JSONValue::integer(7)},
        {"number and a word", number(u"12 kg"), false, std::nullopt},
        {"line break first", number(u"\n12"), false, std::nullopt},
        {"empty number", number(u""), true, std::nullopt},
        {"decimal comma", number(u"1,5"), false, std::nullopt},
        {"hexadecimal float", number(u"0x1p3"), false, JSONValue::integer(8)},
        {"plus sign", number(u"+2"), false, JSONValue::integer(2)},
        {"negative zero", number(u"-0"), false, JSONValue::integer(0)},
        {"largest 64-bit neighbour", number(u"-9223372036854775808"), false,
         JSONValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"just beyond 64 bits", number(u"9223372036854775808"), false, JSONValue::number(9223372036854775808.0)},
        {"huge", number(u"1e30"), false, JSONValue::number(1e30)},
        {"not a number", number(u"nan"), false, std::nullopt},
        {"infinity", number(u"inf"), false, std::nullopt},
        {"overflow", number(u"1e999"), false, std::nullopt},
        {"no option", {CustomValue::Option{std::nullopt}}, true, std::nullopt},
        {"option", {CustomValue::Option{QStringLiteral("opt-1")}}, false, str(u"opt-1")},
        {"no labels", {CustomValue::Labels{}}, true, std::nullopt},
        {"labels sorted",
         {CustomValue::Labels{{QStringLiteral("b"), QStringLiteral("a")}}},
         false,
         JSONValue::array({str(u"a"), str(u"b")})},
        {"labels by code point",
         {CustomValue::Labels{{QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\uFF01")}}},
         false,
         JSONValue::array({str(u"\uFF01"), str(u"\U0001F600")})},
        {"no date", {CustomValue::Date{std::nullopt}}, true, std::nullopt},
        {"date truncated to milliseconds",
         {CustomValue::Date{PointInTime::fromSecondsSince1970(1.9999).secondsSinceReferenceDate}},
         false,
         JSONValue::integer(1999)},
        {"date at the reference date", {CustomValue::Date{0.0}}, false, JSONValue::integer(978307200000)},
        {"unchecked box", {CustomValue::Checkbox{false}}, true, std::nullopt},
        {"checked box", {CustomValue::Checkbox{true}}, false, JSONValue::boolean(true)},
    };
}

} // namespace

TEST(CustomValueSending, EmptinessAndJsonValueOfEveryCase)
{
    for (const SendCase &c : sendCases()) {
        EXPECT_EQ(c.value.isEmpty(), c.isEmpty) << c.label;
        // Both sides are optionals, so a missing value and a present one compare unequal instead
        // of failing to compile or throwing.
        EXPECT_EQ(c.value.jsonValue(), c.json) << c.label;
    }
}

TEST(CustomValueSending, ANumberIsSentAsValidJsonWhateverWasTyped)
{
    // JSON has no NaN or infinity. The list straddles the limit of a double, about 1.8e308: 1e308
    // and 2^1023 are finite, 1e309 and -1e400 are not.
    for (const char16_t *typed : {u"nan", u"-nan", u"inf", u"-inf", u"1e308", u"1e309", u"0x1p1023", u"-1e400"}) {
        const auto json = number(typed).jsonValue();
        // Having no value is acceptable here; the table above pins which inputs give one. What is
        // checked is that a value, once returned, can be serialised.
        if (json) {
            EXPECT_NO_THROW(json->toJson()) << QString::fromUtf16(typed).toStdString();
        }
    }
}
