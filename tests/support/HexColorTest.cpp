/*
 * Checks the reading of six-digit hex colours: which spellings give an opaque RGB colour and which
 * give no value.
 */
#include "support/HexColor.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(HexColor, ReadsSixDigitsWithOrWithoutHashAndSurroundingSpace)
{
    const QColor expected = QColor::fromRgb(0x1a, 0x2b, 0x3c);
    for (const char *text : {"#1a2B3c", "1a2B3c", "  #1a2B3c\t", "\t1A2B3C ", "\u00a0#1a2b3c\u2003"}) {
        // Spaces, tabs and Unicode spaces around the text are accepted, but a line break is not,
        // as the next test shows.
        const auto color = colorFromKestrikHex(QString::fromUtf8(text));
        ASSERT_TRUE(color.has_value()) << text;
        EXPECT_EQ(*color, expected) << text;
        EXPECT_EQ(color->alpha(), 255) << text;
        EXPECT_EQ(color->spec(), QColor::Rgb) << text;
    }
    EXPECT_EQ(colorFromKestrikHex(QStringLiteral("#ffffff")), QColor(Qt::white));
    EXPECT_EQ(colorFromKestrikHex(QStringLiteral("#000000")), QColor(Qt::black));
}

TEST(HexColor, YieldsNothingForAnythingElse)
{
    EXPECT_FALSE(colorFromKestrikHex(std::nullopt));
    // "+1a2b3" and "0x1a2b" have six characters, so a check of the length alone would let them
    // through.
    for (const char *text : {"#1a2b3c\n", "\n1a2b3c", "##1a2b3c", "#fff", "#1a2b3c4d", "#12345g", "", "   ", "#",
                             "+1a2b3", "-1a2b3", "1a 2b3c", "１a2b3c", "0x1a2b"}) {
        EXPECT_FALSE(colorFromKestrikHex(QString::fromUtf8(text)).has_value()) << text;
    }
}
