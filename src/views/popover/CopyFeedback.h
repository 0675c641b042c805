#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

namespace kestrik::views::CopyFeedback {

// How long a copy button reads "Copied".
inline constexpr std::chrono::milliseconds markDuration{1500};

// Empties the clipboard and puts `text` on it as plain text.
void copyText(const QString &text);

// Runs `clear` on the main thread one mark duration from now. Each call is independent:
// a later copy neither cancels nor extends an earlier reset. Nothing runs once `context`
// (the view holding the mark) is gone.
void scheduleReset(QObject *context, std::function<void()> clear);

// Replaces the timer (tests fire the resets themselves); an empty function restores it.
using ResetScheduler = std::function<void(QObject *context, std::function<void()> clear)>;
void setSchedulerForTesting(ResetScheduler scheduler);

// Shortens the real timer's wait (tests); a negative value restores markDuration.
void setMarkDurationForTesting(std::chrono::milliseconds duration);

} // namespace kestrik::views::CopyFeedback
