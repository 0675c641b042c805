/*
 * Runs an external region-selection program as a child process: capture() reserves a destination
 * path, starts the program with it, suspends until the program exits, and lets finish() turn the
 * exit into a URL or nothing.
 */
#include "platform/MaimScreenshotCapture.h"

#include <QProcess>

#include <QCoroSignal>

#include <memory>

namespace kestrik::platform {

MaimScreenshotCapture::MaimScreenshotCapture(QString program, QStringList leadingArguments)
    : m_program(std::move(program))
    , m_arguments(std::move(leadingArguments))
{
}

QStringList MaimScreenshotCapture::defaultArguments()
{
    return {QStringLiteral("--select"), QStringLiteral("--noopengl"), QStringLiteral("--format=png"),
            QStringLiteral("--quiet")};
}

QCoro::Task<std::optional<QUrl>> MaimScreenshotCapture::capture()
{
    const std::optional<QString> destination = newDestination();
    if (!destination) {
        co_return std::nullopt;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_program);
    process->setArguments(QStringList(m_arguments) << *destination);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());

    process->start();
    // Only the exec is waited for here, never the user's selection.
    if (!process->waitForStarted(-1)) {
        co_return finish(false, *destination);
    }
    // A program that exits quickly may have emitted finished() while waitForStarted() ran;
    // awaiting the signal then would never resume, so the state is checked first.
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(process.get(), &QProcess::finished);
    }
    // The exit code only means something after a normal exit, so a crashed program counts as
    // failed too.
    const bool succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    co_return finish(succeeded, *destination);
}

} // namespace kestrik::platform
