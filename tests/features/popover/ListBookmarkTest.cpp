/*
 * Checks how a list's web address is built, and how that address decides whether the list is
 * bookmarked. listWebAddress combines the web app's address with the workspace id and the list id,
 * or gives nothing when a part is empty or cannot stand as a path segment. The bookmark test hands
 * toggledListBookmark and hasBookmark a fixed address, so a failure in the builder does not spread
 * into it. The address is the key for matching, while the list supplies the name of a new
 * bookmark.
 */
#include "features/popover/ListBookmark.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// Space and folder are filled in although no expected address contains them, so the address test
// also shows that they stay out of the result.
ListEntry entry(const QString &workspaceID, const QString &listID, const QString &name = QStringLiteral("Backlog"))
{
    ListEntry e;
    e.workspaceID = workspaceID;
    e.spaceName = QStringLiteral("Product");
    e.folderName = QStringLiteral("Roadmap");
    e.list.id = listID;
    e.list.name = name;
    return e;
}

Bookmark bookmark(const QString &name, const QString &url)
{
    Bookmark b;
    b.name = name;
    b.urlString = url;
    return b;
}

} // namespace

TEST(ListBookmark, AddressIsWorkspaceThenListAsEscapedSegments)
{
    struct Case
    {
        const char *name;
        QUrl webApp;
        ListEntry entry;
        std::optional<QString> expected;
    };
    const QUrl app(QStringLiteral("https://app.example.com"));
    // Each id is escaped as a segment of its own: "a/b" becomes a%2Fb, so its slash cannot add a
    // path level. Escaping does not help with dots, because "." and ".." are steps in a URL path.
    // An id that is exactly one of those therefore gives std::nullopt, while "a..b" is an ordinary
    // name and passes unchanged.
    const std::vector<Case> cases{
        {"letters and digits as built", app, entry("9001", "L1"),
         QStringLiteral("https://app.example.com/9001/v/l/li/L1")},
        {"a base with a trailing slash gives no double slash", QUrl(QStringLiteral("https://app.example.com/")),
         entry("9001", "L1"), QStringLiteral("https://app.example.com/9001/v/l/li/L1")},
        {"a base with a path keeps it", QUrl(QStringLiteral("https://example.com/tasks/")), entry("9001", "L1"),
         QStringLiteral("https://example.com/tasks/9001/v/l/li/L1")},
        {"slash, query and fragment characters stay inside their segment", app, entry("a/b", "x?y#z"),
         QStringLiteral("https://app.example.com/a%2Fb/v/l/li/x%3Fy%23z")},
        {"a dot-dot id would climb out of the path: no address", app, entry("..", "L1"), std::nullopt},
        {"a dot id would vanish from the path: no address", app, entry("9001", "."), std::nullopt},
        {"dots inside an id are kept", app, entry("9001", "a..b"), QStringLiteral("https://app.example.com/9001/v/l/li/a..b")},
        {"non-ASCII and spaces are percent-encoded", app, entry(QStringLiteral("ü 1"), "L1"),
         QStringLiteral("https://app.example.com/%C3%BC%201/v/l/li/L1")},
        {"an empty workspace id has no address", app, entry("", "L1"), std::nullopt},
        {"an empty list id has no address", app, entry("9001", ""), std::nullopt},
        {"no web app address, no list address", QUrl(), entry("9001", "L1"), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(listWebAddress(c.entry, c.webApp), c.expected) << c.name;
    }
}

TEST(ListBookmark, StarAddsOneNamedAfterTheListAndUnstarRemovesEveryCopy)
{
    const QString address = QStringLiteral("https://app.example.com/9001/v/l/li/L1");
    const ListEntry list = entry("9001", "L1", QStringLiteral("Backlog"));
    const Bookmark other = bookmark(QStringLiteral("Docs"), QStringLiteral("https://docs.example.com"));
    const Bookmark typed = bookmark(QStringLiteral("My backlog"), address);
    const Bookmark copy = bookmark(QStringLiteral("Backlog"), address);
    const Bookmark last = bookmark(QStringLiteral("Other list"), QStringLiteral("https://app.example.com/9001/v/l/li/L2"));

    // Starring: one new quick link at the end, with the list's name alone.
    const std::vector<Bookmark> starred = toggledListBookmark({other}, list, address);
    // A wrong size ends the test here, since the indexing below would otherwise read past the end.
    ASSERT_EQ(starred.size(), 2U);
    EXPECT_EQ(starred[0], other);
    EXPECT_EQ(starred[1].name, QStringLiteral("Backlog"));
    EXPECT_EQ(starred[1].urlString, address);
    // The id is not known in advance, so the test asks no more than that one is set.
    EXPECT_FALSE(starred[1].id.isNull());
    EXPECT_TRUE(hasBookmark(starred, address));

    // A quick link of the same address under another name counts; un-starring removes
    // every one of them and keeps the rest in order.
    const std::vector<Bookmark> before{other, typed, last, copy};
    EXPECT_TRUE(hasBookmark(before, address));
    const std::vector<Bookmark> unstarred = toggledListBookmark(before, list, address);
    // The kept bookmark `last` stands between the two copies, so a removal that stopped at the
    // first match or cut off the tail would show here.
    EXPECT_EQ(unstarred, (std::vector<Bookmark>{other, last}));
    EXPECT_FALSE(hasBookmark(unstarred, address));

    // Compared exactly: another letter case is another address.
    EXPECT_FALSE(hasBookmark({bookmark(QStringLiteral("x"), address.toUpper())}, address));
}
