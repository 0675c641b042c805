// The chips' one write path into the draft's custom values.

#include "AppStateHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

TEST(AppStateCustomValue, AValueThatSaysNothingRemovesTheFieldInsteadOfBeingStored)
{
    struct Case
    {
        const char *name;
        CustomValue value;
    };
    const std::vector<Case> empties{
        {"unchecked box", CustomValue{CustomValue::Checkbox{false}}},
        {"no labels", CustomValue{CustomValue::Labels{}}},
        {"no option", CustomValue{CustomValue::Option{std::nullopt}}},
        {"no date", CustomValue{CustomValue::Date{std::nullopt}}},
        {"spaces and a tab", CustomValue{CustomValue::Text{QStringLiteral("  \t ")}}},
        {"an ideographic space as a number", CustomValue{CustomValue::Number{QString(QChar(0x3000))}}},
        {"empty text", CustomValue{CustomValue::Text{QString()}}},
    };
    AppStateHarness h;
    TaskDraft &draft = h.state->draft();
    const CustomValue kept{CustomValue::Text{QStringLiteral("kept")}};
    for (const Case &c : empties) {
        // Another field's value is never touched.
        draft.setCustom({{QStringLiteral("other"), kept}});
        QSignalSpy changes(&draft, &TaskDraft::customChanged);
        h.state->setCustomValue(c.value, QStringLiteral("f"));
        EXPECT_EQ(draft.custom(), (TaskDraft::CustomValues{{QStringLiteral("other"), kept}})) << c.name;
        EXPECT_EQ(changes.size(), 0) << c.name << ": nothing to remove, nothing announced";

        draft.setCustom({{QStringLiteral("other"), kept}, {QStringLiteral("f"), CustomValue{CustomValue::Checkbox{true}}}});
        changes.clear();
        h.state->setCustomValue(c.value, QStringLiteral("f"));
        EXPECT_EQ(draft.custom(), (TaskDraft::CustomValues{{QStringLiteral("other"), kept}})) << c.name;
        EXPECT_EQ(changes.size(), 1) << c.name;
    }
}

TEST(AppStateCustomValue, AValueReplacesWhateverTheFieldHeld)
{
    AppStateHarness h;
    TaskDraft &draft = h.state->draft();
    // A template's text under what is now a date field.
    draft.setCustom({{QStringLiteral("f"), CustomValue{CustomValue::Text{QStringLiteral("next week")}}}});
    const CustomValue date{CustomValue::Date{757'000'000.0}};
    h.state->setCustomValue(date, QStringLiteral("f"));
    EXPECT_EQ(draft.custom(), (TaskDraft::CustomValues{{QStringLiteral("f"), date}}));

    // Blanks around a text are kept as typed; a line break alone is content, not blank.
    for (const QString &text : {QStringLiteral(" Robin "), QStringLiteral("\n")}) {
        const CustomValue typed{CustomValue::Text{text}};
        h.state->setCustomValue(typed, QStringLiteral("f"));
        EXPECT_EQ(draft.custom().at(QStringLiteral("f")), typed);
    }
    // Storing the same value again announces nothing.
    QSignalSpy changes(&draft, &TaskDraft::customChanged);
    h.state->setCustomValue(CustomValue{CustomValue::Text{QStringLiteral("\n")}}, QStringLiteral("f"));
    EXPECT_EQ(changes.size(), 0);
}
