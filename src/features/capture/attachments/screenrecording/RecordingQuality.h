#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// Encoding preset of a screen recording.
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

} // namespace kestrik
