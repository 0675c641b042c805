/*
 * Builds the text key of a filter combination by passing its three optional lists through one
 * helper; assignees 42 and 7 with status "open" and no list give "42,7|-|open".
 */
#include "features/myday/TaskQueryFilters.h"

#include <QStringList>

namespace kestrik {

namespace {

template<class T, class ToText>
QString keyPart(const std::optional<std::vector<T>> &values, ToText toText)
{
    // The fields are public and can be set to an empty list after construction, which must read
    // the same as no filter.
    if (!values || values->empty()) {
        return QStringLiteral("-");
    }
    QStringList parts;
    for (const T &value : *values) {
        parts << toText(value);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

QString TaskQueryFilters::requestKey() const
{
    const auto asIs = [](const QString &text) { return text; };
    return keyPart(assigneeIDs, [](std::int64_t id) { return QString::number(id); }) + QLatin1Char('|')
         + keyPart(listIDs, asIs) + QLatin1Char('|') + keyPart(statuses, asIs);
}

} // namespace kestrik
