/*
 * Builds a tag from its JSON object; missing colours stay absent, without a default.
 */
#include "api/KSTag.h"

namespace kestrik {

KSTag KSTag::fromJson(const json::Json &j)
{
    KSTag t;
    t.name = json::required<QString>(j, "name");
    t.tagFg = json::optional<QString>(j, "tag_fg");
    t.tagBg = json::optional<QString>(j, "tag_bg");
    return t;
}

} // namespace kestrik
