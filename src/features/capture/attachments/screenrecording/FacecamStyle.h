#pragma once

#include "api/JsonCoding.h"
#include "features/capture/attachments/screenrecording/FacecamBackgroundKind.h"
#include "features/capture/attachments/screenrecording/FacecamCorner.h"

#include <QString>

#include <optional>

namespace kestrik {

// The look and place of the camera overlay in a recording.
struct FacecamStyle
{
    // Roundness of the corners as a fraction of half the overlay's side: 0 square, 1 circle.
    double cornerRadius = 1.0;
    FacecamCorner corner = FacecamCorner::bottomRight;
    // Side of the square overlay as a fraction of the frame's shorter side.
    double sizeFraction = 0.18;
    bool isVisible = true;
    FacecamBackgroundKind backgroundKind = FacecamBackgroundKind::none;
    double blurRadius = 20.0;
    std::optional<QString> customImagePath;

    // Every key but "customImagePath" is required.
    static FacecamStyle fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const FacecamStyle &) const = default;
};

} // namespace kestrik
