/*
 * Words the headline of a finished bulk creation and gathers the links of its tasks into one text.
 */
#include "features/popover/BulkDoneContent.h"

#include <QStringList>

namespace kestrik {

QString bulkCreatedHeadline(std::size_t createdCount)
{
    return QString::number(createdCount) + (createdCount == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"))
         + QStringLiteral(" created");
}

std::optional<QString> allTaskLinks(const std::vector<CreatedTask> &created)
{
    QStringList links;
    for (const CreatedTask &task : created) {
        if (task.url) {
            links.append(*task.url);
        }
    }
    // Tests the links, not the tasks: three created tasks without a link also give none rather
    // than an empty text.
    if (links.isEmpty()) {
        return std::nullopt;
    }
    return links.join(QLatin1Char('\n'));
}

} // namespace kestrik
