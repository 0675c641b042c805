#include "features/settings/CustomFieldsSection.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
CustomField field(const char *id, const char *name, const char *type)
{
    CustomField f;
    f.id = QString::fromUtf8(id);
    f.name = QString::fromUtf8(name);
    f.type = QString::fromUtf8(type);
    return f;
}
} // namespace

TEST(CustomFieldsSection, OneRowPerFieldWithASwitchOnlyForWhatTheComposerEdits)
{
    const CustomFieldsSection section = CustomFieldsSection::of(
        QStringLiteral("Sprint 12"), {field("a", "Area", "drop_down"), field("b", "Progress", "automatic_progress"),
                                      field("c", "Notes", "Text"), field("d", "Odd", "__x_y"), field("e", "Web", "url")});
    EXPECT_EQ(section.header, QStringLiteral("Custom Fields in “Sprint 12”"));
    EXPECT_EQ(section.footer, QStringLiteral("Visibility is remembered per field across lists."));
    EXPECT_FALSE(section.note.has_value());
    using Row = CustomFieldsSection::Row;
    const std::vector<Row> expected{
        {QStringLiteral("a"), QStringLiteral("Area"), std::nullopt},
        {QStringLiteral("b"), QStringLiteral("Progress"), QStringLiteral("Edit in Kestrik — automatic progress")},
        // The type is compared exactly, letter case included, and shown as sent.
        {QStringLiteral("c"), QStringLiteral("Notes"), QStringLiteral("Edit in Kestrik — Text")},
        {QStringLiteral("d"), QStringLiteral("Odd"), QStringLiteral("Edit in Kestrik —   x y")},
        {QStringLiteral("e"), QStringLiteral("Web"), std::nullopt},
    };
    EXPECT_EQ(section.rows, expected);
}

TEST(CustomFieldsSection, WithoutAListOrWithoutFieldsANoteStandsInForTheRows)
{
    const CustomFieldsSection none = CustomFieldsSection::of(nullptr);
    EXPECT_EQ(none.header, QStringLiteral("Custom Fields"));
    EXPECT_FALSE(none.footer.has_value());
    EXPECT_EQ(none.note, QStringLiteral("Pick a list in the composer to configure its custom fields."));
    EXPECT_TRUE(none.rows.empty());

    const CustomFieldsSection empty = CustomFieldsSection::of(QStringLiteral("Inbox"), {});
    EXPECT_EQ(empty.header, QStringLiteral("Custom Fields in “Inbox”"));
    EXPECT_TRUE(empty.footer.has_value());
    EXPECT_EQ(empty.note, QStringLiteral("This list has no custom fields."));
}
