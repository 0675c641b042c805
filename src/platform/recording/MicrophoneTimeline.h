#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace kestrik::platform {

// Times a microphone's buffers on the recording clock from when they arrive. A buffer
// arrives once its last sample is taken, so its arrival less its length is the latest its
// first sample can have been taken: the reader may be late, never early. Buffers are timed by
// their sample count from an anchor, so the sound runs on without seams whatever the reader's
// delays, and the anchor follows the device both ways: a buffer that comes earlier than the
// count allows moves it back at once (the first buffers were read late, or the device's
// clock runs fast), and when every buffer of half a second came later than the count says,
// it moves forward by the least of those delays (the device's clock runs slow, or sound was
// lost on the way).
class MicrophoneTimeline
{
public:
    explicit MicrophoneTimeline(int sampleRate);

    // The time of the first sample of a buffer of `frames` samples that arrived at `arrival`.
    std::chrono::microseconds place(std::chrono::microseconds arrival, qint64 frames);

    // Delays below this are the reader's, not the device's: they move nothing.
    static constexpr std::chrono::microseconds forwardTolerance{5'000};

private:
    [[nodiscard]] std::chrono::microseconds durationOf(qint64 frames) const;

    const int m_sampleRate;
    std::optional<std::chrono::microseconds> m_anchor;
    qint64 m_framesSinceAnchor = 0;
    // The least delay of the buffers seen since the current half second began, and its sound.
    std::chrono::microseconds m_leastDelay = std::chrono::microseconds::max();
    qint64 m_framesThisHalfSecond = 0;
};

} // namespace kestrik::platform
