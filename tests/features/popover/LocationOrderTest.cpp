/*
 * Checks the order in which the picker's lists are sorted: by space, then folder, then list name.
 * Each case gives entries in store order and the ids expected after sortedLocations, so ties show
 * up as unchanged order. The same sorted result is then run through locationLess, which ties the
 * comparison to the sort.
 */
#include "features/popover/LocationOrder.h"

#include "ListEntryFixtures.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
// The fixture puts every entry in workspace "w1", so the workspace cannot influence the order seen
// here.
const auto entry = [](const QString &id, const QString &space, std::optional<QString> folder, const QString &list) {
    return test::listEntry(id, space, std::move(folder), list);
};
const auto ids = test::listIDs;
} // namespace

TEST(LocationOrder, SortsBySpaceFolderAndNameByCodePointsAfterComposition)
{
    const QString composedA = QStringLiteral("\u00C4rger");     // Ä precomposed
    const QString decomposedA = QStringLiteral("A\u0308rger");  // A + combining diaeresis
    const QString fullwidthA = QStringLiteral("\uFF21");        // U+FF21
    // In UTF-16 this character starts with the surrogate 0xD835, which is below 0xFF21, so
    // comparing code units would put it before fullwidthA. By code point, 0x1D49C is above 0xFF21
    // and it comes after.
    const QString mathA = QString::fromUcs4(U"\U0001D49C");     // U+1D49C, a surrogate pair in UTF-16
    struct Case
    {
        const char *name;
        std::vector<ListEntry> input;
        QStringList expected;
    };
    // The composition case depends on its "zulu" entry. Uncomposed, decomposedA starts with a
    // plain A (0x41) and would sort before z (0x7A). Composed, it starts with U+00C4 and sorts
    // after it, next to composedA + "s", which is longer and so comes last.
    const std::vector<Case> cases{
        {"upper-case Z before lower-case a, whatever the locale",
         {entry("1", "P", std::nullopt, "apple"), entry("2", "P", std::nullopt, "Zebra")},
         {"2", "1"}},
        {"lists outside folders come first in their space, then folders by name",
         {entry("1", "P", QStringLiteral("b-folder"), "A"), entry("2", "P", QStringLiteral("B-folder"), "A"),
          entry("3", "P", std::nullopt, "Z")},
         {"3", "2", "1"}},
        {"space decides before folder and name",
         {entry("1", "Space b", std::nullopt, "A"), entry("2", "Space B", QStringLiteral("F"), "Z")},
         {"2", "1"}},
        {"non-ASCII after ASCII; composed and decomposed forms sort alike",
         {entry("1", "P", std::nullopt, decomposedA), entry("2", "P", std::nullopt, "zulu"),
          entry("3", "P", std::nullopt, composedA + "s")},
         {"2", "1", "3"}},
        {"code points beyond U+FFFF after U+FF21 (UTF-16 order would invert them)",
         {entry("1", "P", std::nullopt, mathA), entry("2", "P", std::nullopt, fullwidthA)},
         {"2", "1"}},
        {"names equal in all three keys keep the store's order",
         {entry("b", "P", QStringLiteral("F"), "Same"), entry("a", "P", QStringLiteral("F"), "Same"),
          entry("c", "P", QStringLiteral("F"), "Same")},
         {"b", "a", "c"}},
        {"canonically equal names are equal keys: order kept",
         {entry("1", "P", std::nullopt, composedA), entry("2", "P", std::nullopt, decomposedA)},
         {"1", "2"}},
        {"an empty folder name sorts with the lists outside folders, in store order",
         {entry("1", "P", QString(), "B"), entry("2", "P", std::nullopt, "A"), entry("3", "P", std::nullopt, "B")},
         {"2", "1", "3"}},
        {"no entries", {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ids(sortedLocations(c.input)), c.expected) << c.name;
        // The comparison alone agrees with the sort.
        const std::vector<ListEntry> sorted = sortedLocations(c.input);
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            // Asks that no entry is less than the one before it, rather than that the earlier one
            // is less, because equal keys are allowed. With no entries the loop does not run.
            EXPECT_FALSE(locationLess(sorted[i], sorted[i - 1])) << c.name;
        }
    }
}
