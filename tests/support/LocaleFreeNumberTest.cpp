/*
 * Checks a number parser that takes the whole text or nothing and uses "." as its decimal point. A
 * table covers finite and infinite values and refusals; NaN and an embedded NUL have tests of
 * their own because the table cannot express them.
 */
#include "support/LocaleFreeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrik;

namespace {

struct NumberCase
{
    const char16_t *text;
    std::optional<double> expected;
};

constexpr double inf = std::numeric_limits<double>::infinity();

// "0x1p3" is hexadecimal with a binary exponent, 1 × 2^3 = 8. The long integer is 2^63, one more
// than a signed 64-bit integer holds, yet exact as a double.
const NumberCase numberCases[] = {
    {u"12", 12.0},
    {u"12.5", 12.5},
    {u"-0.25", -0.25},
    {u"+2", 2.0},
    {u"1e3", 1000.0},
    {u"1E-2", 0.01},
    {u".5", 0.5},
    {u"5.", 5.0},
    {u"0x1p3", 8.0},
    {u"0x10", 16.0},
    {u"9223372036854775808", 9223372036854775808.0},
    {u"inf", inf},
    {u"-Infinity", -inf},
    {u"1,5", std::nullopt},   // the decimal point is "." in every locale
    {u"1.000,5", std::nullopt},
    {u"12 kg", std::nullopt}, // the whole text must be a number
    {u"12 ", std::nullopt},
    {u" 12", std::nullopt},   // leading white space is not skipped
    {u"\n12", std::nullopt},
    {u"\t12", std::nullopt},
    {u"", std::nullopt},
    {u"-", std::nullopt},
    {u"e5", std::nullopt},
    {u"\uFF11\uFF12", std::nullopt}, // full-width digits
};

} // namespace

TEST(LocaleFreeNumber, ReadsTheWholeTextTheCLocaleWay)
{
    for (const NumberCase &c : numberCases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(parseLocaleFreeDouble(text), c.expected) << text.toStdString();
    }
}

TEST(LocaleFreeNumber, NotANumberIsReadAsSuch)
{
    const auto value = parseLocaleFreeDouble(QStringLiteral("nan"));
    ASSERT_TRUE(value.has_value());
    // NaN is unequal to itself, so comparing with an expected value would fail.
    EXPECT_TRUE(std::isnan(*value));
}

TEST(LocaleFreeNumber, AnEmbeddedNulIsNotTheEndOfTheText)
{
    // The NUL is added as a QChar because fromUtf16, used for the table, stops at the first NUL.
    EXPECT_EQ(parseLocaleFreeDouble(QStringLiteral("12") + QChar(u'\0') + QStringLiteral("34")), std::nullopt);
}
