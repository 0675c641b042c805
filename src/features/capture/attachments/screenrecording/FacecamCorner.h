#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// The corner of the video frame that holds the camera overlay.
enum class FacecamCorner {
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

template<>
struct RawValues<FacecamCorner>
{
    static constexpr std::array<RawValueCase<FacecamCorner>, 4> cases{{
        {FacecamCorner::topLeft, "topLeft"},
        {FacecamCorner::topRight, "topRight"},
        {FacecamCorner::bottomLeft, "bottomLeft"},
        {FacecamCorner::bottomRight, "bottomRight"},
    }};
};

} // namespace kestrik
