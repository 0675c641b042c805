/*
 * Checks that joining path segments onto a base address escapes what is inside a segment, and that
 * links without a web scheme or without a host are refused.
 */
#include "support/WebAddress.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(WebAddress, JoinsEscapedSegmentsWithSingleSlashes)
{
    struct Case
    {
        const char *base;
        QStringList segments;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"https://app.kestrik.example", {QStringLiteral("t"), QStringLiteral("abc")}, "https://app.kestrik.example/t/abc"},
        {"https://app.kestrik.example/", {QStringLiteral("t"), QStringLiteral("abc")}, "https://app.kestrik.example/t/abc"},
        {"https://app.kestrik.example/base//", {QStringLiteral("x")}, "https://app.kestrik.example/base/x"},
        {"https://app.kestrik.example", {QStringLiteral("a/b"), QStringLiteral("c d?#")},
         "https://app.kestrik.example/a%2Fb/c%20d%3F%23"},
        {"https://app.kestrik.example", {}, "https://app.kestrik.example"},
    };
    for (const Case &tc : cases) {
        // FullyEncoded keeps the escapes visible in the compared text: the segment "a/b" must come
        // out as "a%2Fb", so its slash cannot start a new path level.
        EXPECT_EQ(WebAddress::join(QUrl(QString::fromLatin1(tc.base)), tc.segments).toString(QUrl::FullyEncoded),
                  QString::fromLatin1(tc.expected))
            << tc.base;
    }
}

TEST(WebAddress, OnlyWebSchemesAreOpenable)
{
    EXPECT_TRUE(WebAddress::isOpenable(QUrl(QStringLiteral("https://app.kestrik.example/t/1"))));
    EXPECT_TRUE(WebAddress::isOpenable(QUrl(QStringLiteral("HTTP://example.com"))));
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "https://", ""}) {
        EXPECT_FALSE(WebAddress::isOpenable(QUrl(QString::fromLatin1(bad)))) << bad;
    }
}
