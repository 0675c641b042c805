/*
 * Checks how ApiPath joins fixed pieces and escaped identifiers into one encoded path, and how one
 * bad identifier makes the whole path invalid.
 */
#include "api/ApiPath.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(ApiPath, JoinsFixedPiecesAndEscapedIdentifiers)
{
    EXPECT_EQ(ApiPath(QStringLiteral("team")).id(QStringLiteral("9001")).add(QStringLiteral("space")).encoded(),
              QStringLiteral("team/9001/space"));
    EXPECT_EQ(ApiPath(QStringLiteral("task")).id(QStringLiteral("a b%?#é")).encoded(),
              QStringLiteral("task/a%20b%25%3F%23%C3%A9"));
    // Slashes at the ends of a fixed piece are dropped and those inside it stay, so a piece may
    // span several segments.
    EXPECT_EQ(ApiPath(QStringLiteral("/list/")).add(QStringLiteral("v/l")).encoded(), QStringLiteral("list/v/l"));
}

TEST(ApiPath, RefusesIdentifiersThatWouldChangeThePath)
{
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("1/2")}) {
        EXPECT_FALSE(ApiPath::isValidIdentifier(bad)) << bad.toStdString();
        // The path stays invalid whatever follows; the client refuses it when it is sent.
        EXPECT_FALSE(ApiPath(QStringLiteral("task")).id(bad).add(QStringLiteral("x")).isValid());
    }
    // Dots are refused only when they are the whole identifier, one or two of them; three dots or
    // a leading dot pass.
    for (const QString &good : {QStringLiteral("..."), QStringLiteral(".a"), QStringLiteral("abc123")}) {
        EXPECT_TRUE(ApiPath::isValidIdentifier(good)) << good.toStdString();
        EXPECT_TRUE(ApiPath(QStringLiteral("task")).id(good).isValid());
    }
}
