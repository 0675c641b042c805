#include "support/TextTrimming.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

struct TrimCase
{
    const char16_t *input;
    const char16_t *whitespaces;             // spaces and tabs only
    const char16_t *whitespacesAndNewlines;  // also line breaks
};

const TrimCase trimCases[] = {
    {u"", u"", u""},
    {u"  name\t", u"name", u"name"},
    {u"\n", u"\n", u""},
    {u" \nname\r\n ", u"\nname\r\n", u"name"},
    {u"\u00A0\u2003name\u3000", u"name", u"name"},        // no-break, em and ideographic spaces
    {u"\u0085name\u2028\u2029", u"\u0085name\u2028\u2029", u"name"},
    {u"\u000B\u000Cname", u"\u000B\u000Cname", u"name"},   // vertical tab and form feed are line breaks
    {u"\u200Bname", u"\u200Bname", u"\u200Bname"},         // a zero-width space is not white space
    {u"a b\tc", u"a b\tc", u"a b\tc"},                     // inner white space stays
    {u"\u001Fname", u"\u001Fname", u"\u001Fname"},         // other controls are content
};

} // namespace

TEST(TextTrimming, TheTwoTrimSets)
{
    for (const TrimCase &c : trimCases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(trimWhitespaces(input), QString::fromUtf16(c.whitespaces)) << input.toStdString();
        EXPECT_EQ(trimWhitespacesAndNewlines(input), QString::fromUtf16(c.whitespacesAndNewlines))
            << input.toStdString();
    }
}
