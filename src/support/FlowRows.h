#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace kestrik {

// Sets items side by side from left to right and wraps them onto a new row when the width
// is used up, like words in a paragraph. Items keep their ideal size: one wider than the
// width gets a row of its own and sticks out; within a row each is centred vertically.
namespace FlowRows {

struct Row
{
    std::vector<int> indices; // positions of the row's items, left to right
    double width = 0;         // the items' widths plus the spacing between them
    double height = 0;        // the tallest item's height

    bool operator==(const Row &) const = default;
};

// Breaks the items (their ideal sizes, in order) into rows. No width means no limit: one row.
// An item stays in a row that it brings exactly to the width.
std::vector<Row> compute(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing);

// The space the items take: the width given (even when the rows are narrower), or without
// one the widest row; the rows' heights plus the spacing between rows.
QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing);

// The top-left corner of every item, in item order, for rows starting at `origin`.
std::vector<QPointF> place(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing,
                           QPointF origin);

} // namespace FlowRows
} // namespace kestrik
