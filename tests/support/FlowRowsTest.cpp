/*
 * Checks a layout that fills rows from left to right and starts a new one when the next item would
 * pass the width. The same items go through the row computation, the total size and the placement,
 * so the three must agree on where rows break. The gap, 6 in these tests, applies both between
 * items and between rows.
 */
#include "support/FlowRows.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// Lets the tables write items as {width, height} pairs.
std::vector<QSizeF> sizes(std::initializer_list<std::pair<double, double>> list)
{
    std::vector<QSizeF> out;
    for (const auto &[w, h] : list) {
        out.emplace_back(w, h);
    }
    return out;
}

} // namespace

TEST(FlowRows, BreaksIntoRows)
{
    using Row = FlowRows::Row;
    struct Case
    {
        const char *name;
        std::vector<QSizeF> items;
        // std::nullopt means unlimited width; the reported size then takes the width of the single
        // row.
        std::optional<double> width;
        std::vector<Row> rows;
        QSizeF size;
    };
    // In the wrapping case 40 + 6 + 40 = 86 fits in 100, but another 6 + 20 would make 112, so the
    // third item moves down. The height is 12 + 6 + 8 = 26.
    const std::vector<Case> cases = {
        {"no items", {}, 100, {}, {100, 0}},
        {"no items, no width", {}, std::nullopt, {}, {0, 0}},
        {"wraps when the next item would pass the width",
         sizes({{40, 10}, {40, 12}, {20, 8}}),
         100,
         {Row{{0, 1}, 86, 12}, Row{{2}, 20, 8}},
         {100, 26}},
        {"an item that ends exactly at the width stays", sizes({{47, 10}, {47, 10}}), 100, {Row{{0, 1}, 100, 10}}, {100, 10}},
        {"no width: one row", sizes({{40, 10}, {40, 30}, {20, 8}}), std::nullopt, {Row{{0, 1, 2}, 112, 30}}, {112, 30}},
        {"width 0: a row each", sizes({{10, 5}, {20, 7}}), 0, {Row{{0}, 10, 5}, Row{{1}, 20, 7}}, {0, 18}},
        {"too wide: alone at full width",
         sizes({{30, 10}, {150, 20}, {30, 10}}),
         100,
         {Row{{0}, 30, 10}, Row{{1}, 150, 20}, Row{{2}, 30, 10}},
         {100, 52}},
        {"width reported as given even when rows are narrower", sizes({{10, 10}}), 500, {Row{{0}, 10, 10}}, {500, 10}},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(FlowRows::compute(tc.items, tc.width, 6), tc.rows) << tc.name;
        EXPECT_EQ(FlowRows::sizeThatFits(tc.items, tc.width, 6), tc.size) << tc.name;
    }
}

TEST(FlowRows, PlacesLeftAlignedAndCentredInTheRow)
{
    const auto items = sizes({{40, 20}, {40, 30}, {150, 10}, {20, 10}});
    const std::vector<QPointF> positions = FlowRows::place(items, 100, 6, QPointF(5, 7));
    const std::vector<QPointF> expected = {
        {5, 12},       // 20 high in a 30-high row: 5 below its top
        {51, 7},       // 5 + 40 + 6
        {5, 43},       // 7 + 30 + 6; wider than the width, starts at the left edge
        {5, 59},       // 43 + 10 + 6
    };
    EXPECT_EQ(positions, expected);
}
