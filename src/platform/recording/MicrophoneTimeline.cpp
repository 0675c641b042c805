/*
 * Predicts each buffer's start from an anchor and a running sample count, then shifts the anchor
 * when the arrival disagrees. The state carries over between calls, so buffers must be passed in
 * order of arrival.
 */
#include "platform/recording/MicrophoneTimeline.h"

#include <algorithm>

namespace kestrik::platform {

// The rate is at least 1 because durationOf() divides by it.
MicrophoneTimeline::MicrophoneTimeline(int sampleRate)
    : m_sampleRate(std::max(sampleRate, 1))
{
}

std::chrono::microseconds MicrophoneTimeline::durationOf(qint64 frames) const
{
    return std::chrono::microseconds(frames * 1'000'000 / m_sampleRate);
}

std::chrono::microseconds MicrophoneTimeline::place(std::chrono::microseconds arrival, qint64 frames)
{
    const std::chrono::microseconds latest = arrival - durationOf(frames);
    if (!m_anchor) {
        m_anchor = latest;
        m_framesSinceAnchor = 0;
    }
    std::chrono::microseconds counted = *m_anchor + durationOf(m_framesSinceAnchor);
    if (latest < counted) {
        *m_anchor -= counted - latest;
        counted = latest;
    }
    // After a backward move this is 0, which rules out a forward move in the same half second.
    m_leastDelay = std::min(m_leastDelay, latest - counted);
    m_framesThisHalfSecond += frames;
    if (m_framesThisHalfSecond >= m_sampleRate / 2) {
        if (m_leastDelay > forwardTolerance) {
            *m_anchor += m_leastDelay;
            // The least delay is at most this buffer's own, so the result stays at or before
            // `latest`.
            counted += m_leastDelay;
        }
        m_leastDelay = std::chrono::microseconds::max();
        m_framesThisHalfSecond = 0;
    }
    m_framesSinceAnchor += frames;
    return counted;
}

} // namespace kestrik::platform
