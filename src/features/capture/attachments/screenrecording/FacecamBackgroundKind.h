#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// What the camera overlay shows behind the person.
enum class FacecamBackgroundKind {
    none,
    blur,
    customImage,
};

template<>
struct RawValues<FacecamBackgroundKind>
{
    static constexpr std::array<RawValueCase<FacecamBackgroundKind>, 3> cases{{
        {FacecamBackgroundKind::none, "none"},
        {FacecamBackgroundKind::blur, "blur"},
        {FacecamBackgroundKind::customImage, "customImage"},
    }};
};

} // namespace kestrik
