#include "views/fields/FieldChipsTestSupport.h"

#include "views/fields/FieldChip.h"
#include "views/fields/MoreFieldsChip.h"
#include "views/fields/StatusChip.h"
#include "views/fields/TagsChip.h"
#include "views/fields/TagsPopover.h"

#include <QLineEdit>
#include <QTest>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

using FieldChipsRowTest = FieldChipsFixture;

const std::set<DefaultField> everyField{DefaultField::status, DefaultField::assignee, DefaultField::dueDate,
                                        DefaultField::priority, DefaultField::tags};

} // namespace

TEST_F(FieldChipsRowTest, ShowsTheVisibleFieldsAndFollowsTheSettingsAtOnce)
{
    FieldChipsRow *row = makeRow();
    // A new settings record: status, assignee and due date, then the list's custom fields.
    EXPECT_EQ(row->chipTexts(), (QStringList{QStringLiteral("Status"), QStringLiteral("Assignee"),
                                             QStringLiteral("Due date"), QStringLiteral("Estimate"),
                                             QStringLiteral("Area")}));
    EXPECT_EQ(row->moreChip(), nullptr);
    saveShot(*host, QStringLiteral("chips-row-new-settings"));

    // A chip whose item stays keeps its state; the tags chip's half-typed name shows that.
    showFields({DefaultField::status, DefaultField::tags});
    auto *tags = chipOf<TagsChip>(row, "default-tags");
    ASSERT_NE(tags, nullptr);
    tags->setNewTag(QStringLiteral("half"));
    QWidget *status = row->chip(QStringLiteral("default-status"));

    // Seven items: five chips and "More +2", behind which wait the custom fields.
    showFields(everyField);
    EXPECT_EQ(row->chipTexts(), (QStringList{QStringLiteral("Status"), QStringLiteral("Assignee"),
                                             QStringLiteral("Due date"), QStringLiteral("Priority"),
                                             QStringLiteral("Tags"), QStringLiteral("More +2")}));
    EXPECT_EQ(row->chip(QStringLiteral("default-status")), status);
    EXPECT_EQ(row->chip(QStringLiteral("default-tags")), tags);
    EXPECT_EQ(tags->newTag(), QStringLiteral("half"));
    saveShot(*host, QStringLiteral("chips-row-overflow"));

    // A hidden custom field leaves the row; a value the draft holds for it stays.
    draft().setCustom({{QStringLiteral("cf2"), CustomValue{CustomValue::Option{QStringLiteral("o1")}}}});
    h.state->settings().mutate([](AppSettings &s) { s.hiddenCustomFieldIDs = {QStringLiteral("cf2")}; });
    settle();
    EXPECT_EQ(row->chipTexts().last(), QStringLiteral("More +1"));
    EXPECT_EQ(draft().custom().size(), 1U);

    // Nothing visible and no custom field shown: an empty row.
    showFields({});
    h.state->settings().mutate([](AppSettings &s) { s.hiddenCustomFieldIDs = {QStringLiteral("cf1"), QStringLiteral("cf2")}; });
    settle();
    EXPECT_TRUE(row->chipTexts().isEmpty());
    EXPECT_EQ(row->moreChip(), nullptr);
}

TEST_F(FieldChipsRowTest, BulkModeCountsTheBuiltInFieldsAlone)
{
    showFields(everyField);
    FieldChipsRow *row = makeRow(false);
    EXPECT_EQ(row->items().size(), 5U);
    EXPECT_EQ(row->moreChip(), nullptr);
    EXPECT_EQ(row->chipTexts().size(), 5);
}

TEST_F(FieldChipsRowTest, TheOverflowPopoverHoldsTheRestAndClosesLikeAnyPopover)
{
    showFields(everyField);
    FieldChipsRow *row = makeRow();
    MoreFieldsChip *more = row->moreChip();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->face().icon, QStringLiteral("ellipsis.circle"));
    EXPECT_FALSE(more->face().isActive);

    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    QWidget *popover = more->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(host->topOverlay(), popover);
    // Below the chip, 280 wide.
    EXPECT_EQ(popover->width(), 280);
    EXPECT_GE(popover->mapTo(host.get(), QPoint(0, 0)).y(), more->mapTo(host.get(), QPoint(0, more->height())).y());
    QStringList inside;
    for (const FieldChip *chip : popover->findChildren<FieldChip *>()) {
        inside << chip->face().text;
    }
    EXPECT_EQ(inside, (QStringList{QStringLiteral("Estimate"), QStringLiteral("Area")}));
    saveShot(*host, QStringLiteral("chips-more-popover"));

    // Pressing the chip again while open does not stack a second popover.
    more->openPopover();
    EXPECT_EQ(host->topOverlay(), popover);

    QTest::keyClick(popover, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(more->popover(), nullptr);
}

TEST_F(FieldChipsRowTest, AChipThatLeavesTheRowTakesItsOpenPopoverAlong)
{
    showFields({DefaultField::tags});
    FieldChipsRow *row = makeRow();
    auto *tags = chipOf<TagsChip>(row, "default-tags");
    ASSERT_NE(tags, nullptr);
    tags->openPopover();
    settle();
    ASSERT_TRUE(host->hasOverlay());

    showFields({DefaultField::status});
    EXPECT_EQ(row->chip(QStringLiteral("default-tags")), nullptr);
    EXPECT_FALSE(host->hasOverlay());
    // The new chips work with the list as before.
    EXPECT_TRUE(row->chip(QStringLiteral("default-status"))->isEnabled());
}

TEST_F(FieldChipsRowTest, ChipsOfAListThatIsGoneReadNothingFromIt)
{
    showFields(everyField);
    FieldChipsRow *row = makeRow();
    auto *status = chipOf<StatusChip>(row, "default-status");
    ASSERT_NE(status, nullptr);
    // Another list: the state drops the old context at once, while the composer lets the
    // old row go only later. Changes meanwhile must not reach into the old context.
    h.select(QStringLiteral("w1"), QStringLiteral("L2"));
    draft().setStatus(QStringLiteral("to do"));
    draft().setTags({QStringLiteral("x")});
    h.state->settings().mutate([](AppSettings &s) { s.hiddenCustomFieldIDs = {QStringLiteral("cf1")}; });
    settle();
    EXPECT_EQ(row->chip(QStringLiteral("default-status")), status);
}
