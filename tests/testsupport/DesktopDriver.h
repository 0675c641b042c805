#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrik::test {

// Drives the X display of the test session as a person would, through xdotool.
class DesktopDriver
{
public:
    // True when a display is there to drive (the test session's Xvfb).
    static bool available();

    // The geometry of the first visible window whose class name is `className`,
    // waiting up to `limit` for it to appear.
    static std::optional<QRect> waitForWindow(const QString &className, QSize size,
                                              std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The process of each visible window whose class name is `className` and that is at
    // least `size` large, sorted: one entry a window.
    static QList<qint64> windowOwners(const QString &className, QSize size);

    static void click(QPoint at, int button = 1);
    static void key(const QString &keys);
    static void type(const QString &text);

    // Runs a command of the display's tools and gives its standard output.
    static QString run(const QString &program, const QStringList &arguments);
};

// A program started for a test (the app itself) and ended with it: asked to quit, then
// killed if it does not.
class LaunchedProgram
{
public:
    // `beforeStart` runs in the new process just before the program starts, as
    // QProcess::setChildProcessModifier() has it.
    explicit LaunchedProgram(const QString &program,
                             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                             const std::function<void()> &beforeStart = {});
    ~LaunchedProgram();

    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] QProcess &process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};

} // namespace kestrik::test
