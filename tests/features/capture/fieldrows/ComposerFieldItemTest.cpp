/*
 * Checks which chips a row of task fields shows and in what order. composerFieldItems turns a set
 * of built-in fields, a set of hidden custom ids and a list of custom fields into items, and
 * splitFieldRow then cuts that list into a shown part and an overflow part. The tests feed small
 * tables through these two calls and compare ids, sizes and the text of the overflow chip. The
 * functions under test get all their input as arguments, so the cases don't depend on each other's
 * order.
 */
#include "features/capture/fieldrows/ComposerFieldItem.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

CustomField field(const QString &id, const QString &type)
{
    return CustomField{id, QStringLiteral("Field ") + id, type, std::nullopt, std::nullopt};
}

// `count` custom fields of editable types, ids c1, c2, …
std::vector<CustomField> editableFields(int count)
{
    // The mixed cases of a row cycle through these ten types, so a count of chips also depends on
    // each type used being accepted as editable.
    const QStringList types{QStringLiteral("text"),   QStringLiteral("short_text"), QStringLiteral("number"),
                            QStringLiteral("drop_down"), QStringLiteral("labels"), QStringLiteral("date"),
                            QStringLiteral("checkbox"), QStringLiteral("url"),     QStringLiteral("email"),
                            QStringLiteral("phone")};
    std::vector<CustomField> fields;
    for (int i = 0; i < count; ++i) {
        // The index wraps around the type list, while the id keeps counting: i = 10 would give id
        // c11 with type text again. Ids therefore stay unique for a count of any size.
        fields.push_back(field(QStringLiteral("c%1").arg(i + 1), types.at(i % types.size())));
    }
    return fields;
}

QStringList ids(const std::vector<ComposerFieldItem> &items)
{
    QStringList out;
    for (const ComposerFieldItem &item : items) {
        out << item.id();
    }
    return out;
}

// Five built-ins fill the shown part exactly, so each custom field added to this set in the
// overflow test lands behind the overflow chip.
const std::set<DefaultField> allDefaults{DefaultField::status, DefaultField::assignee, DefaultField::dueDate,
                                         DefaultField::priority, DefaultField::tags};
const std::set<DefaultField> newSettingsDefaults{DefaultField::status, DefaultField::assignee,
                                                 DefaultField::dueDate};

} // namespace

TEST(ComposerFieldItems, BuiltInsInFixedOrderThenEditableCustomFieldsInListOrder)
{
    // The set's own order plays no part.
    const std::vector<CustomField> fields{field(QStringLiteral("z9"), QStringLiteral("labels")),
                                          field(QStringLiteral("a1"), QStringLiteral("text"))};
    // The set is written as tags, status, due date but must come out as status, due date, tags.
    // The custom fields z9 and a1 keep their list order, which rules out sorting by id.
    EXPECT_EQ(ids(composerFieldItems({DefaultField::tags, DefaultField::status, DefaultField::dueDate}, {}, fields,
                                     true)),
              (QStringList{QStringLiteral("default-status"), QStringLiteral("default-dueDate"),
                           QStringLiteral("default-tags"), QStringLiteral("custom-z9"), QStringLiteral("custom-a1")}));
    // A new settings record shows status, assignee and due date.
    EXPECT_EQ(ids(composerFieldItems(newSettingsDefaults, {}, {}, true)),
              (QStringList{QStringLiteral("default-status"), QStringLiteral("default-assignee"),
                           QStringLiteral("default-dueDate")}));
    // Nothing visible and nothing editable: an empty row.
    EXPECT_TRUE(composerFieldItems({}, {}, {field(QStringLiteral("f"), QStringLiteral("formula"))}, true).empty());
}

TEST(ComposerFieldItems, OnlyEditableAndShownCustomFieldsGetAChip)
{
    struct Case
    {
        const char *name;
        CustomField field;
        std::set<QString> hidden;
        bool showCustomFields;
        bool hasChip;
    };
    // Types must match exactly: "Text" and "text " get no chip although they differ from an
    // editable type only by case or a trailing blank. Hiding goes by id, so hiding g leaves f
    // visible.
    const std::vector<Case> cases{
        {"editable", field(QStringLiteral("f"), QStringLiteral("drop_down")), {}, true, true},
        {"type not editable", field(QStringLiteral("f"), QStringLiteral("formula")), {}, true, false},
        {"type differs in case only", field(QStringLiteral("f"), QStringLiteral("Text")), {}, true, false},
        {"type with a blank", field(QStringLiteral("f"), QStringLiteral("text ")), {}, true, false},
        {"hidden", field(QStringLiteral("f"), QStringLiteral("text")), {QStringLiteral("f")}, true, false},
        {"another field hidden", field(QStringLiteral("f"), QStringLiteral("text")), {QStringLiteral("g")}, true, true},
        {"bulk mode", field(QStringLiteral("f"), QStringLiteral("text")), {}, false, false},
    };
    for (const Case &c : cases) {
        // No built-ins are passed, so an item in the result can only come from the single custom
        // field of the case.
        const auto items = composerFieldItems({}, c.hidden, {c.field}, c.showCustomFields);
        EXPECT_EQ(items.size(), c.hasChip ? 1U : 0U) << c.name;
        if (c.hasChip) {
            EXPECT_EQ(items.front().customField()->id, c.field.id) << c.name;
        }
    }
}

TEST(ComposerFieldItems, FiveChipsFitAndTheRestWaitBehindMore)
{
    struct Case
    {
        const char *name;
        std::set<DefaultField> defaults;
        int customFields;
        bool showCustomFields;
        qsizetype shown;
        QString more; // empty: no overflow chip
    };
    // For "twelve", 5 built-ins and 7 custom fields make 12 items: 5 are shown and 7 overflow,
    // giving "More +7". For "six custom fields alone", the limit applies in the same way without
    // built-ins, 6 - 5 = 1.
    const std::vector<Case> cases{
        {"none", {}, 0, true, 0, {}},
        {"five", allDefaults, 0, true, 5, {}},
        {"six", allDefaults, 1, true, 5, QStringLiteral("More +1")},
        {"twelve", allDefaults, 7, true, 5, QStringLiteral("More +7")},
        {"six custom fields alone", {}, 6, true, 5, QStringLiteral("More +1")},
        // In bulk mode the custom fields are not counted at all.
        {"bulk mode", newSettingsDefaults, 9, false, 3, {}},
    };
    for (const Case &c : cases) {
        const auto items = composerFieldItems(c.defaults, {}, editableFields(c.customFields), c.showCustomFields);
        const FieldRowSplit split = splitFieldRow(items);
        EXPECT_EQ(static_cast<qsizetype>(split.shown.size()), c.shown) << c.name;
        EXPECT_EQ(split.overflow.empty(), c.more.isEmpty()) << c.name;
        // The text is asked for only when something overflows. An empty expected text stands for
        // no overflow and is compared with the emptiness of the overflow part above.
        if (!split.overflow.empty()) {
            EXPECT_EQ(moreFieldsText(split.overflow.size()), c.more) << c.name;
        }
        // Nothing lost, nothing twice, order kept.
        std::vector<ComposerFieldItem> joined = split.shown;
        // Shown followed by overflow must equal the input list, which catches a lost, doubled or
        // moved item that the counts alone would miss.
        joined.insert(joined.end(), split.overflow.begin(), split.overflow.end());
        EXPECT_EQ(joined, items) << c.name;
    }
}
