/*
 * Checks the picker's search, from the path text of a list to the rows that a query keeps. The
 * typed text is trimmed, lower-cased and composed by locationQuery, then looked for inside names
 * and paths. Each search case runs twice, through filteredLocations and through a
 * LocationSearchIndex built once from the same entries, and both must give the same ids in entry
 * order.
 */
#include "features/popover/LocationSearch.h"

#include "ListEntryFixtures.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
const auto entry = [](const QString &id, const QString &space, std::optional<QString> folder, const QString &list) {
    return test::listEntry(id, space, std::move(folder), list);
};
const auto ids = test::listIDs;
} // namespace

TEST(LocationSearch, PathIsSpaceAndFolderOrSpaceAlone)
{
    EXPECT_EQ(locationPath(entry("1", "Product", QStringLiteral("Roadmap"), "Q1")), QStringLiteral("Product › Roadmap"));
    EXPECT_EQ(locationPath(entry("1", "Product", std::nullopt, "Q1")), QStringLiteral("Product"));
    // A folder that is present but has an empty name still gets its separator; std::nullopt is
    // what leaves it out.
    EXPECT_EQ(locationPath(entry("1", "Product", QString(), "Q1")), QStringLiteral("Product › "));
}

TEST(LocationSearch, FiltersByNameOrPathIgnoringCaseOnly)
{
    // The ids are labels for the expected rows and differ from the names where it matters:
    // "straße" is also a name in lower case, but "cafe" has no accent while its list's name does.
    const std::vector<ListEntry> entries{
        entry("backlog", "Product", std::nullopt, "Backlog"),
        entry("q1", "Product", QStringLiteral("Roadmap"), "Q1 Planung"),
        entry("cafe", "Désign", QStringLiteral("Äußeres"), QStringLiteral("Cafe\u0301 menu")), // decomposed é
        entry("straße", "Ops", std::nullopt, QStringLiteral("Straße")),
        entry("greek", "Ops", std::nullopt, QStringLiteral("ΣΟΦΙΑ")),
        entry("emoji", "Ops", std::nullopt, QString::fromUcs4(U"Launch \U0001F680")),
    };
    struct Case
    {
        const char *name;
        QString searchText;
        QStringList expected;
    };
    // Matching goes no further than lower case and composition. "ÄUSSERES" becomes "äusseres",
    // which is not in "äußeres", while "ÄUßERES" becomes exactly that. Likewise "desi" misses
    // "Désign", because the composed é is a different character from e.
    const std::vector<Case> cases{
        {"empty query keeps everything", QString(), {"backlog", "q1", "cafe", "straße", "greek", "emoji"}},
        {"spaces and tabs alone filter nothing", QStringLiteral(" \t\u00A0\u3000 "),
         {"backlog", "q1", "cafe", "straße", "greek", "emoji"}},
        {"a name typed in capitals finds the list", QStringLiteral("BACKLOG"), {"backlog"}},
        {"surrounding spaces and tabs are trimmed", QStringLiteral("\t back \u00A0"), {"backlog"}},
        {"a line break is part of the query", QStringLiteral("\nback"), {}},
        {"a space name finds every list of the space", QStringLiteral("product"), {"backlog", "q1"}},
        {"a folder name finds its lists", QStringLiteral("roadmap"), {"q1"}},
        {"the path separator is searchable", QStringLiteral("product › road"), {"q1"}},
        {"composed query finds a decomposed name", QStringLiteral("caf\u00E9"), {"cafe"}},
        {"decomposed query finds a composed path", QStringLiteral("de\u0301sign"), {"cafe"}},
        {"non-ASCII upper case folds", QStringLiteral("ÄUSSERES"), {}},
        {"non-ASCII upper case folds to its lower case", QStringLiteral("ÄUßERES"), {"cafe"}},
        {"no folding beyond lower case: ss is not ß", QStringLiteral("strasse"), {}},
        {"ß found as typed", QStringLiteral("straß"), {"straße"}},
        {"greek capitals found in lower case", QStringLiteral("σοφ"), {"greek"}},
        {"no diacritic folding: e does not find é", QStringLiteral("desi"), {}},
        {"characters beyond U+FFFF", QString::fromUcs4(U"\U0001F680"), {"emoji"}},
        {"nothing matches", QStringLiteral("zzz"), {}},
    };
    // One index serves all the cases, so a query that changed its state would disturb the ones
    // after it.
    const LocationSearchIndex index(entries);
    for (const Case &c : cases) {
        EXPECT_EQ(ids(filteredLocations(entries, c.searchText)), c.expected) << c.name;
        // The prepared index the picker uses gives the same rows.
        QStringList viaIndex;
        // The index gives positions, not entries. They are valid for the vector it was built from,
        // so `entries` must keep its order and size.
        for (std::size_t position : index.matching(c.searchText)) {
            viaIndex << entries[position].list.id;
        }
        EXPECT_EQ(viaIndex, c.expected) << c.name << " (index)";
    }
}

TEST(LocationSearch, QueryIsTrimmedOfSpacesAndTabsThenLowerCasedAndComposed)
{
    // Step by step: the space, the tab and the em space U+2003 are trimmed, the capitals become a,
    // U+0308, b, c, and composition joins the first two into U+00E4.
    EXPECT_EQ(locationQuery(QStringLiteral(" \tA\u0308BC\u2003")), QStringLiteral("\u00E4bc"));
    EXPECT_EQ(locationQuery(QStringLiteral("x\n")), QStringLiteral("x\n"));
    // Qt treats a null and an empty QString as equal, so this asks for an empty query and not for
    // a null one.
    EXPECT_EQ(locationQuery(QStringLiteral(" \t ")), QString());
}
