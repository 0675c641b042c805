/*
 * Drives a desktop from a test by running xdotool for each question or action, and starts the
 * program under test. Window lookups chain three steps: a search by class name gives ids, each id
 * is asked for its geometry, and windows under the wanted size are dropped. Nothing is kept
 * between calls, so each lookup sees the windows as they are then. A launched program lives as
 * long as its LaunchedProgram object.
 */
#include "testsupport/DesktopDriver.h"

#include "testsupport/RunTask.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestrik::test {

bool DesktopDriver::available()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Blocks for up to ten seconds. A program that cannot start gives an empty string, which callers
// read as no windows; one still running at the limit is killed as `process` goes out of scope.
QString DesktopDriver::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

// The ids of the visible windows whose class name is `className`.
QStringList visibleWindows(const QString &className)
{
    return DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--classname"), className})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QRect geometryOf(const QString &window)
{
    const QString shell =
        DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    // A key missing from the reply, as when the window closed after the search, gives -1. A width
    // of -1 then fails isAtLeast() for a size of 0 or more.
    const auto value = [&shell](const char *key) {
        const auto match = QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(shell);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

bool isAtLeast(const QRect &rect, QSize size)
{
    return rect.width() >= size.width() && rect.height() >= size.height();
}

} // namespace

std::optional<QRect> DesktopDriver::waitForWindow(const QString &className, QSize size, std::chrono::milliseconds limit)
{
    std::optional<QRect> found;
    spinUntil(
        [&] {
            for (const QString &id : visibleWindows(className)) {
                const QRect rect = geometryOf(id);
                if (isAtLeast(rect, size)) {
                    found = rect;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

QList<qint64> DesktopDriver::windowOwners(const QString &className, QSize size)
{
    QList<qint64> owners;
    for (const QString &id : visibleWindows(className)) {
        if (isAtLeast(geometryOf(id), size)) {
            owners << run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), id}).trimmed().toLongLong();
        }
    }
    // Sorted so that two lists compare equal whatever order the search gave. A process with two
    // matching windows appears twice.
    std::sort(owners.begin(), owners.end());
    return owners;
}

void DesktopDriver::click(QPoint at, int button)
{
    // Both steps go in one xdotool command, so the pointer is moved before the button is pressed.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

void DesktopDriver::key(const QString &keys)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

LaunchedProgram::LaunchedProgram(const QString &program, const QProcessEnvironment &environment,
                                 const std::function<void()> &beforeStart)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (beforeStart) {
        // Runs in the child between fork and exec, so it has to be set before start() and should
        // keep to async-signal-safe calls.
        m_process.setChildProcessModifier(beforeStart);
    }
    m_process.start(program, {});
    m_started = m_process.waitForStarted();
}

LaunchedProgram::~LaunchedProgram()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Asks first, so the program can shut down in order, and kills it after ten seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void DesktopDriver::type(const QString &text)
{
    // At 20 ms a key, about 500 characters use up the ten seconds run() waits.
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

} // namespace kestrik::test
