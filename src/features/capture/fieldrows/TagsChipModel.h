#pragma once

#include "api/KSTag.h"
#include "features/capture/fieldrows/ChipFace.h"

#include <QString>

#include <set>
#include <vector>

// The tags chip: a set of tag names. Tags are known by name only; a typed name simply
// joins the set, and the service creates the tag with the task.
namespace kestrik::TagsChipModel {

// "Tags" for none, the one name, or "3 tags".
QString title(const std::set<QString> &tags);

// Active while any tag is chosen.
ChipFace face(const std::set<QString> &tags);

// The names offered as switches: the space's tags and every chosen name the space does
// not have (one just typed, one from a template), each once, in plain text order
// (code points, case-sensitive: "Zeta" before "alpha").
std::vector<QString> listedNames(const std::vector<KSTag> &spaceTags, const std::set<QString> &selected);

// Whether the typed text holds a name: anything but spaces and tabs.
bool canAdd(const QString &newTag);

// Adding the typed text: trimmed of spaces and tabs (line breaks are kept) and in lower
// case, it joins the set and the field empties. Blank text changes nothing and the field
// keeps what was typed.
struct TagAddition
{
    std::set<QString> tags;
    QString newTag;

    bool operator==(const TagAddition &) const = default;
};
TagAddition addingTag(std::set<QString> tags, const QString &newTag);

} // namespace kestrik::TagsChipModel
