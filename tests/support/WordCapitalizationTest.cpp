#include "support/WordCapitalization.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(WordCapitalization, EachWordStartsUpperAndGoesOnLower)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases{
        {QString(), QString()},
        {QStringLiteral("to do"), QStringLiteral("To Do")},
        {QStringLiteral("in progress"), QStringLiteral("In Progress")},
        {QStringLiteral("IN REVIEW"), QStringLiteral("In Review")},
        {QStringLiteral("QA"), QStringLiteral("Qa")},
        {QStringLiteral("  spaced\tout \n  words "), QStringLiteral("  Spaced\tOut \n  Words ")},
        // Hyphens and slashes separate words, apostrophes do not.
        {QStringLiteral("in-review"), QStringLiteral("In-Review")},
        {QStringLiteral("blocked/waiting"), QStringLiteral("Blocked/Waiting")},
        {QStringLiteral("don't ship"), QStringLiteral("Don't Ship")},
        {QString::fromUtf16(u"won\u2019t fix"), QString::fromUtf16(u"Won\u2019t Fix")},
        // A word that begins with a digit keeps its letters low.
        {QStringLiteral("2nd pass"), QStringLiteral("2nd Pass")},
        {QStringLiteral("v2 ready"), QStringLiteral("V2 Ready")},
        // Letters beyond ASCII, a combining accent inside a word, and a letter beyond U+FFFF.
        {QString::fromUtf16(u"\u00E9T\u00C9 \u00FCBER"), QString::fromUtf16(u"\u00C9t\u00E9 \u00DCber")},
        {QString::fromUtf16(u"cafe\u0301 OPEN"), QString::fromUtf16(u"Cafe\u0301 Open")},
        {QString::fromUtf16(u"\U00010428\U00010400"), QString::fromUtf16(u"\U00010400\U00010428")},
        // A title-case letter of its own (the Dz digraph) rather than the upper-case one.
        {QString::fromUtf16(u"\u01C6ungla"), QString::fromUtf16(u"\u01C5ungla")},
        {QStringLiteral("done!"), QStringLiteral("Done!")},
        {QString::fromUtf16(u"\U0001F680 launch"), QString::fromUtf16(u"\U0001F680 Launch")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(capitalizedWords(c.text), c.expected) << c.text.toStdString();
    }
}
