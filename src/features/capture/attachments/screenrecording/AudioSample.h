#pragma once

#include <QByteArray>

#include <chrono>

namespace kestrik {

// The layout of microphone sound: signed 16-bit samples, channels interleaved.
struct AudioFormat
{
    int sampleRate = 0;
    int channelCount = 0;

    [[nodiscard]] bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    [[nodiscard]] int bytesPerFrame() const { return channelCount * 2; }
    bool operator==(const AudioFormat &) const = default;
};

// One buffer of microphone sound.
struct AudioSample
{
    QByteArray data;
    AudioFormat format;
    // Time of the buffer's first sample on the recording clock.
    std::chrono::microseconds presentationTime{0};

    [[nodiscard]] bool isDataReady() const { return !data.isEmpty() && format.isValid(); }
    [[nodiscard]] qsizetype frameCount() const
    {
        return format.isValid() ? data.size() / format.bytesPerFrame() : 0;
    }
};

} // namespace kestrik
