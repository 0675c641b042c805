/*
 * Rows are broken in one place, compute(), which fills each row greedily in item order. Measuring
 * and placing both run it afresh and keep nothing between calls, so their results agree only when
 * they get the same sizes, width and spacing.
 */
#include "support/FlowRows.h"

#include <algorithm>
#include <limits>

namespace kestrik::FlowRows {

std::vector<Row> compute(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing)
{
    const double limit = width.value_or(std::numeric_limits<double>::infinity());
    std::vector<Row> rows;
    Row current;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSizeF size = sizes[static_cast<std::size_t>(i)];
        // A row's first item skips this test, so one wider than the limit is still placed and no
        // empty row is stored. With widths 40, 50 and 30, spacing 10 and limit 100, the second
        // item makes exactly 100 and stays; the third would make 140 and wraps.
        if (!current.indices.empty() && current.width + spacing + size.width() > limit) {
            rows.push_back(std::move(current));
            // Moving leaves the old width and height behind, and that height would carry into the
            // next row.
            current = Row();
        }
        current.width = current.indices.empty() ? size.width() : current.width + spacing + size.width();
        current.height = std::max(current.height, size.height());
        current.indices.push_back(i);
    }
    if (!current.indices.empty()) {
        rows.push_back(std::move(current));
    }
    return rows;
}

QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing)
{
    const std::vector<Row> rows = compute(sizes, width, spacing);
    double widest = 0;
    double height = 0;
    for (const Row &row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // The count is unsigned, so subtracting one from zero rows would wrap around.
    if (!rows.empty()) {
        height += spacing * static_cast<double>(rows.size() - 1);
    }
    return {width.value_or(widest), height};
}

std::vector<QPointF> place(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing,
                           QPointF origin)
{
    std::vector<QPointF> positions(sizes.size());
    double top = origin.y();
    for (const Row &row : compute(sizes, width, spacing)) {
        double x = origin.x();
        for (const int index : row.indices) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            positions[static_cast<std::size_t>(index)] = QPointF(x, top + (row.height - size.height()) * 0.5);
            x += size.width() + spacing;
        }
        top += row.height + spacing;
    }
    return positions;
}

} // namespace kestrik::FlowRows
