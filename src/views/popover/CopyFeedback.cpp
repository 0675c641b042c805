/*
 * Puts text on the clipboard and runs a delayed callback that clears a copy mark, through a
 * replaceable scheduler and wait shared by the whole process.
 */
#include "views/popover/CopyFeedback.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace kestrik::views::CopyFeedback {

namespace {
// Returned by reference, so the setter below assigns the one shared instance; it starts empty,
// which selects the timer.
ResetScheduler &scheduler()
{
    static ResetScheduler instance;
    return instance;
}

std::chrono::milliseconds &duration()
{
    static std::chrono::milliseconds instance = markDuration;
    return instance;
}
} // namespace

void copyText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

void scheduleReset(QObject *context, std::function<void()> clear)
{
    if (scheduler()) {
        scheduler()(context, std::move(clear));
        return;
    }
    // The context object drops the call when the view has been deleted meanwhile.
    QTimer::singleShot(duration(), context, std::move(clear));
}

void setSchedulerForTesting(ResetScheduler replacement)
{
    scheduler() = std::move(replacement);
}

void setMarkDurationForTesting(std::chrono::milliseconds value)
{
    // Zero is kept and fires on the next pass of the event loop.
    duration() = value.count() < 0 ? markDuration : value;
}

} // namespace kestrik::views::CopyFeedback
