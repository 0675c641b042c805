#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace kestrik::test {

// One reminder as the app keeps it in its reminders file, due at `at` (a wall time in the
// machine's zone), named for its task.
inline QJsonObject keptReminder(const QString &name, const QString &url, const QDateTime &at)
{
    return QJsonObject{{QStringLiteral("identifier"), QStringLiteral("kestrikbar-reminder-") + name},
                       {QStringLiteral("taskName"), name},
                       {QStringLiteral("taskURL"), url},
                       {QStringLiteral("fireAt"), at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))}};
}

} // namespace kestrik::test
