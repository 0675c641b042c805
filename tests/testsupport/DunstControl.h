#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace kestrik::test {

// Asks a running dunst, through dunstctl on the bus of `environment`.
class DunstControl
{
public:
    explicit DunstControl(QProcessEnvironment environment)
        : m_environment(std::move(environment))
    {
    }

    // dunstctl's output for `arguments`, trimmed.
    QString run(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.start(QStringLiteral("dunstctl"), arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // How many notifications are on screen.
    [[nodiscard]] int displayed() const { return run({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

    // "application | summary | body" of each notification dunst has shown and closed
    // (its history), sorted.
    [[nodiscard]] QStringList closed() const
    {
        const QJsonObject history = QJsonDocument::fromJson(run({QStringLiteral("history")}).toUtf8()).object();
        QStringList shown;
        for (const QJsonValue entry : history.value(QStringLiteral("data")).toArray().at(0).toArray()) {
            const QJsonObject notification = entry.toObject();
            const auto field = [&](const char *name) {
                return notification.value(QLatin1String(name)).toObject().value(QStringLiteral("data")).toString();
            };
            shown << field("appname") + QStringLiteral(" | ") + field("summary") + QStringLiteral(" | ")
                         + field("body");
        }
        shown.sort();
        return shown;
    }

private:
    QProcessEnvironment m_environment;
};

} // namespace kestrik::test
