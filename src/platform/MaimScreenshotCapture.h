#pragma once

#include "platform/ScreenshotCapture.h"

#include <QStringList>

namespace kestrik::platform {

// Region selection with maim (which runs slop): a child process started with an argument
// list, never through a shell. Escape or a right click cancels, and maim then exits with a
// non-zero status.
class MaimScreenshotCapture : public ScreenshotCapture
{
public:
    // `program` and `leadingArguments` replace the tool (tests run a stand-in); the
    // destination path is always the last argument.
    explicit MaimScreenshotCapture(QString program = QStringLiteral("maim"),
                                   QStringList leadingArguments = defaultArguments());

    QCoro::Task<std::optional<QUrl>> capture() override;

    // Select a region, PNG out, no keyboard-free mode, and no OpenGL for slop (it is not
    // there on every X server, Xvfb included).
    static QStringList defaultArguments();

private:
    QString m_program;
    QStringList m_arguments;
};

} // namespace kestrik::platform
