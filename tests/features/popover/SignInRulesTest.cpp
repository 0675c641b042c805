/*
 * Checks the sign-in form's rules: when Connect is enabled, which token is sent, and the
 * placeholder and help address derived from the constants in appinfo.
 */
#include "features/popover/SignInRules.h"

#include "kestrik/AppInfo.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(SignInRules, ConnectIgnoresSpacesAndTabsButNotLineBreaks)
{
    struct Case
    {
        const char *name;
        QString field;
        bool busy;
        bool enabled;
        QString sent;
    };
    // The two functions trim differently. Enabling ignores spaces and tabs, so "\n\r\n" still
    // counts as input, while connectToken drops line breaks too and gives an empty string. Being
    // busy disables the button but does not change the token.
    const std::vector<Case> cases{
        {"empty", QString(), false, false, QString()},
        {"spaces and tabs", QStringLiteral(" \t \u00A0"), false, false, QString()},
        {"only line breaks: enabled, sends nothing", QStringLiteral("\n\r\n"), false, true, QString()},
        {"token with padding", QStringLiteral("  ks_abc \n"), false, true, QStringLiteral("ks_abc")},
        {"busy", QStringLiteral("ks_abc"), true, false, QStringLiteral("ks_abc")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SignInRules::isConnectEnabled(c.field, c.busy), c.enabled) << c.name;
        EXPECT_EQ(SignInRules::connectToken(c.field), c.sent) << c.name;
    }
}

TEST(SignInRules, PlaceholderAndHelpAddressComeFromTheBuild)
{
    EXPECT_EQ(SignInRules::tokenPlaceholder(),
              QStringLiteral("Personal API token (") + QString::fromUtf8(appinfo::personalTokenPrefix) + QStringLiteral("…)"));
    const QUrl help = SignInRules::tokenHelpAddress();
    EXPECT_TRUE(help.path().endsWith(QStringLiteral("/settings/apps"))) << help.toString().toStdString();
    // Guards the join of the base address and the path: a base ending in a slash must not produce
    // "//settings/apps".
    EXPECT_FALSE(help.path().contains(QStringLiteral("//")));
    EXPECT_EQ(help.host(), QUrl(QString::fromUtf8(appinfo::webAppUrl)).host());
}
