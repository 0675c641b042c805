/*
 * Handles the tags chip, the list of tag switches and the adding of a typed tag. The chosen names
 * live in a set that callers pass in; addingTag takes its own copy and returns the changed set
 * together with the text the input field should hold next.
 */
#include "features/capture/fieldrows/TagsChipModel.h"

#include "support/TextOrder.h"
#include "support/TextTrimming.h"

#include <algorithm>

namespace kestrik::TagsChipModel {

QString title(const std::set<QString> &tags)
{
    switch (tags.size()) {
    case 0: return QStringLiteral("Tags");
    case 1: return *tags.begin();
    default: return QString::number(tags.size()) + QStringLiteral(" tags");
    }
}

ChipFace face(const std::set<QString> &tags)
{
    return ChipFace{QStringLiteral("tag"), title(tags), std::nullopt, !tags.empty()};
}

std::vector<QString> listedNames(const std::vector<KSTag> &spaceTags, const std::set<QString> &selected)
{
    // Duplicates are dropped by exact comparison, so a space tag "Home" and a chosen "home" are
    // both listed. Each add scans the whole list, so the cost grows with the square of the number
    // of names.
    std::vector<QString> names;
    const auto add = [&names](const QString &name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    for (const KSTag &tag : spaceTags) {
        add(tag.name);
    }
    for (const QString &name : selected) {
        add(name);
    }
    sortTexts(names);
    return names;
}

bool canAdd(const QString &newTag)
{
    return !trimWhitespaces(newTag).isEmpty();
}

TagAddition addingTag(std::set<QString> tags, const QString &newTag)
{
    // QString::toLower() maps by Unicode alone, whatever the user's locale.
    const QString name = trimWhitespaces(newTag).toLower();
    if (name.isEmpty()) {
        // Hands back the untrimmed text, so typed blanks stay in the field.
        return TagAddition{std::move(tags), newTag};
    }
    // Inserting a name the set already holds changes nothing, yet the field is still emptied.
    tags.insert(name);
    return TagAddition{std::move(tags), QString()};
}

} // namespace kestrik::TagsChipModel
