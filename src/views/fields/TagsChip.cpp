/*
 * Shows the draft's tags on a chip and holds the half-typed name of a new one, which the popover's
 * field reads and writes through newTag() and setNewTag().
 */
#include "views/fields/TagsChip.h"

#include "app/AppState.h"
#include "features/capture/fieldrows/TagsChipModel.h"
#include "views/fields/TagsPopover.h"

namespace kestrik::views {

TagsChip::TagsChip(AppState &app, ListContext &context, QWidget *parent)
    : PopoverChip(parent)
    , m_app(app)
    , m_context(&context)
{
    setObjectName(QStringLiteral("tagsChip"));
    connect(&m_app.draft(), &TaskDraft::tagsChanged, this, &TagsChip::refresh);
    refresh();
}

void TagsChip::setNewTag(const QString &text)
{
    if (text == m_newTag) {
        return;
    }
    m_newTag = text;
    Q_EMIT newTagChanged();
}

void TagsChip::addTag()
{
    TaskDraft &draft = m_app.draft();
    // Works out both results from the old tags and text before either is stored. Storing the text
    // through setNewTag() emits newTagChanged, which brings the popover's field up to date.
    const TagsChipModel::TagAddition added = TagsChipModel::addingTag(draft.tags(), m_newTag);
    draft.setTags(added.tags);
    setNewTag(added.newTag);
}

QWidget *TagsChip::makePopover()
{
    return new TagsPopover(*this, m_app.draft(), m_context);
}

void TagsChip::refresh()
{
    const auto &tags = m_app.draft().tags();
    setFace(TagsChipModel::face(tags));
    setAccessibility(QStringLiteral("Tags"), TagsChipModel::title(tags));
}

} // namespace kestrik::views
