#include "features/settings/QuickLinkInput.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(QuickLinkInput, TakesWebAddressesWithTheSchemeAsWritten)
{
    struct Case
    {
        const char *what;
        QString address;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"https", QStringLiteral("https://app.kestrik.example/301/v/l/li/901"), true},
        {"http", QStringLiteral("http://intranet.example/board"), true},
        {"spaces, tabs and a no-break space around", QStringLiteral(" \thttps://a.example\u00A0 "), true},
        {"only the scheme is looked at", QStringLiteral("https:board"), true},
        {"no scheme", QStringLiteral("app.kestrik.example/301"), false},
        {"another scheme", QStringLiteral("ftp://files.example/a"), false},
        {"a mail address", QStringLiteral("mailto:team@example.com"), false},
        {"a script", QStringLiteral("javascript:alert(1)"), false},
        {"the scheme in capitals", QStringLiteral("HTTPS://app.kestrik.example"), false},
        {"the scheme in mixed case", QStringLiteral("Http://app.kestrik.example"), false},
        {"a space inside", QStringLiteral("https://a.example/sprint board"), false},
        {"does not parse", QStringLiteral("http://[::1"), false},
        {"empty", QString(), false},
        {"blank", QStringLiteral(" \t "), false},
        {"a line break is not trimmed", QStringLiteral("https://a.example\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QuickLinkInput::canAdd(QStringLiteral("Board"), c.address), c.accepted);
        EXPECT_EQ(QuickLinkInput::make(QStringLiteral("Board"), c.address).has_value(), c.accepted);
    }
}

TEST(QuickLinkInput, ANameOfBlanksIsNoNameAndWhatIsKeptIsTrimmedOnly)
{
    const QString address = QStringLiteral("https://a.example/Board?view=Week#Top");
    for (const QString &blank : {QString(), QStringLiteral("  "), QStringLiteral("\t\u2003")}) {
        EXPECT_FALSE(QuickLinkInput::canAdd(blank, address));
    }
    const auto link = QuickLinkInput::make(QStringLiteral("  Sprint  board \t"), QStringLiteral(" ") + address);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->name, QStringLiteral("Sprint  board"));
    EXPECT_EQ(link->urlString, address) << "kept as typed, not rewritten";
    EXPECT_FALSE(link->id.isNull());
    EXPECT_NE(QuickLinkInput::make(QStringLiteral("a"), address)->id, link->id);
}
