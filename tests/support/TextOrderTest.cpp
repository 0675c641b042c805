/*
 * Checks a text order that follows Unicode code points and treats canonically equal spellings as
 * the same, both as a comparison and as an in-place sort.
 */
#include "support/TextOrder.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(TextOrder, SortsByCodePointsNotByUtf16Units)
{
    const QString fullWidthBang = QString::fromUtf16(u"\uFF01");
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    // UTF-16 puts the surrogate pair of U+1F600 (0xD83D…) before U+FF01; code points do not.
    ASSERT_TRUE(emoji < fullWidthBang);
    EXPECT_TRUE(textLess(fullWidthBang, emoji));
    EXPECT_FALSE(textLess(emoji, fullWidthBang));

    std::vector<QString> texts{QStringLiteral("b"), emoji, QStringLiteral("a"), fullWidthBang, QStringLiteral("B"),
                               QStringLiteral("ab")};
    sortTexts(texts);
    // "B" (U+0042) comes before "a" (U+0061), so case is not folded, and "ab" follows its own
    // prefix "a".
    const std::vector<QString> expected{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("ab"),
                                        QStringLiteral("b"), fullWidthBang, emoji};
    EXPECT_EQ(texts, expected);
}

TEST(TextOrder, CanonicallyEqualTextsSortTogether)
{
    const QString composed = QString::fromUtf16(u"\u00E9");   // é
    const QString decomposed = QString::fromUtf16(u"e\u0301"); // e + combining acute
    // Neither being less than the other is how a strict order expresses equality.
    EXPECT_FALSE(textLess(composed, decomposed));
    EXPECT_FALSE(textLess(decomposed, composed));
    // Compared raw, the decomposed form starts with "e" and would come before "f"; it sorts as
    // U+00E9 instead.
    EXPECT_TRUE(textLess(QStringLiteral("f"), decomposed)) << "é sorts after f, not beside e";
}
