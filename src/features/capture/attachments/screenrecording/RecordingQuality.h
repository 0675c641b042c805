#pragma once

#include "support/RawValueEnum.h"

#include <cstdint>

namespace kestrik {

// Encoding preset of a screen recording. It sets only the video bit rate; the picture size
// follows the recorded content.
enum class RecordingQuality {
    hd720,
    hd1080,
};

template<>
struct RawValues<RecordingQuality>
{
    static constexpr std::array<RawValueCase<RecordingQuality>, 2> cases{{
        {RecordingQuality::hd720, "hd720"},
        {RecordingQuality::hd1080, "hd1080"},
    }};
};

// The average video bit rate of the movie, in bits per second.
constexpr std::int64_t averageVideoBitRate(RecordingQuality quality)
{
    return quality == RecordingQuality::hd1080 ? 6'000'000 : 3'000'000;
}

} // namespace kestrik
