#include "platform/XdgAutostartLoginItem.h"

#include "support/FileError.h"
#include "support/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestrik::platform {

namespace {

// Seconds the desktop waits after login, so that the panel and its tray are up first.
constexpr int startDelaySeconds = 5;

// Far more than any entry holds; the one this program writes is a few hundred bytes.
constexpr qint64 maximumEntrySize = 64 * 1024;

// A value as the desktop-entry format stores a string: backslash and control characters
// escaped.
QString escapedValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString applicationId, QString applicationName, QString executable)
    : m_applicationId(std::move(applicationId))
    , m_applicationName(std::move(applicationName))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    // The configuration folder of the moment, so that a changed XDG_CONFIG_HOME applies.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
         + m_applicationId + QStringLiteral(".desktop");
}

bool XdgAutostartLoginItem::isEnabled() const
{
    // Only a regular file of a sensible size is an entry: a named pipe or a device in its
    // place is never waited on, and reads as off.
    const SmallFileContents file = readSmallFile(entryPath(), maximumEntrySize);
    if (file.outcome != SmallFileContents::Outcome::Read) {
        return false;
    }
    bool inMainGroup = false;
    bool enabled = true;
    for (const QByteArray &bytes : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) {
            enabled = false;
        }
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) {
            enabled = false;
        }
    }
    return enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    write(false);
}

void XdgAutostartLoginItem::unregisterItem()
{
    write(true);
}

QString XdgAutostartLoginItem::execArgument(const QString &path)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            // A field code otherwise.
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString XdgAutostartLoginItem::execLine(const QString &path)
{
    if (!path.contains(QLatin1Char('%'))) {
        return execArgument(path);
    }
    // The desktop looks for the program before it expands the field codes, so a program
    // named with "%%" is not found and the entry is dropped. The shell, which is always
    // found, starts it instead, from an argument that gets expanded.
    return QStringLiteral("/bin/sh -c ") + execArgument(QStringLiteral("exec \"$0\"")) + QLatin1Char(' ')
         + execArgument(path);
}

QByteArray XdgAutostartLoginItem::entryText(bool hidden) const
{
    const QString executable = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    const QString delay = QString::number(startDelaySeconds);
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=") + escapedValue(m_applicationName),
        QStringLiteral("Exec=") + escapedValue(execLine(executable)),
        QStringLiteral("Terminal=false"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
        QStringLiteral("X-GNOME-Autostart-Delay=") + delay,
        QStringLiteral("X-MATE-Autostart-Delay=") + delay,
        // Started after the panel, where its tray lives.
        QStringLiteral("X-KDE-autostart-after=panel"),
        QStringLiteral("X-LXQt-Need-Tray=true"),
        QStringLiteral("Hidden=") + (hidden ? QStringLiteral("true") : QStringLiteral("false")),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

void XdgAutostartLoginItem::write(bool hidden) const
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw FileError(FileError::Operation::Write, path, QStringLiteral("its folder could not be created."));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileError(FileError::Operation::Write, path, file.errorString());
    }
    file.write(entryText(hidden));
    if (!file.commit()) {
        throw FileError(FileError::Operation::Write, path, file.errorString());
    }
}

} // namespace kestrik::platform
