/*
 * Converts the overlay style to and from a JSON object, one key for each member, with both
 * directions using the same key names.
 */
#include "features/capture/attachments/screenrecording/FacecamStyle.h"

namespace kestrik {

FacecamStyle FacecamStyle::fromJson(const json::Json &j)
{
    FacecamStyle style;
    style.cornerRadius = json::required<double>(j, "cornerRadius");
    style.corner = json::required<FacecamCorner>(j, "corner");
    style.sizeFraction = json::required<double>(j, "sizeFraction");
    style.isVisible = json::required<bool>(j, "isVisible");
    style.backgroundKind = json::required<FacecamBackgroundKind>(j, "backgroundKind");
    style.blurRadius = json::required<double>(j, "blurRadius");
    // The one key that may be absent, as a style without a custom image has no path to give.
    style.customImagePath = json::optional<QString>(j, "customImagePath");
    return style;
}

json::Json FacecamStyle::toJson() const
{
    // A key renamed or added here must change in fromJson too, or it would reject or ignore what
    // this writes.
    json::Json j = json::Json::object();
    json::put(j, "cornerRadius", cornerRadius);
    json::put(j, "corner", corner);
    json::put(j, "sizeFraction", sizeFraction);
    json::put(j, "isVisible", isVisible);
    json::put(j, "backgroundKind", backgroundKind);
    json::put(j, "blurRadius", blurRadius);
    json::put(j, "customImagePath", customImagePath);
    return j;
}

} // namespace kestrik
