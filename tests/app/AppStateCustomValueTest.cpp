// The chips' one write path into the draft's custom values.

#include "AppStateHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kestrik;
using namespace kestrik::test;

// Each case runs twice, first with the field absent and then with it holding a value. An empty
// value must leave the map without the key in both runs, and the signal must fire only when
// something was really removed.
TEST(AppStateCustomValue, AValueThatSaysNothingRemovesTheFieldInsteadOfBeingStored)
{
    struct Case
    {
        const char *name;
        CustomValue value;
    };
    // One empty form per kind of value. The blank texts include a tab and the ideographic space
    // U+3000, so a check for ASCII spaces alone would not pass.
    const std::vector<Case> empties{
        {"unchecked box", CustomValue{CustomValue::Checkbox{false}}},
        {"no labels", CustomValue{CustomValue::Labels{}}},
        {"no option", CustomValue{CustomValue::Option{std::nullopt}}},
        {"no date", CustomValue{CustomValue::Date{std::nullopt}}},
        {"spaces and a tab", CustomValue{CustomValue::Text{QStringLiteral("  \t ")}}},
        {"an ideographic space as a number", CustomValue{CustomValue::Number{QString(QChar(0x3000))}}},
        {"empty text", CustomValue{CustomValue::Text{QString()}}},
    };
    // One harness serves all cases. No sign-in is needed because only the draft is touched, and
    // setCustom() replaces the whole map before each check, so nothing carries over from the
    // previous case.
    AppStateHarness h;
    TaskDraft &draft = h.state->draft();
    const CustomValue kept{CustomValue::Text{QStringLiteral("kept")}};
    for (const Case &c : empties) {
        // Another field's value is never touched.
        draft.setCustom({{QStringLiteral("other"), kept}});
        // Created after the setCustom() above, so it counts only what setCustomValue() announces.
        QSignalSpy changes(&draft, &TaskDraft::customChanged);
        h.state->setCustomValue(c.value, QStringLiteral("f"));
        EXPECT_EQ(draft.custom(), (TaskDraft::CustomValues{{QStringLiteral("other"), kept}})) << c.name;
        EXPECT_EQ(changes.size(), 0) << c.name << ": nothing to remove, nothing announced";

        // A ticked box is a value that counts, so "f" is now present and there is something to
        // remove.
        draft.setCustom({{QStringLiteral("other"), kept}, {QStringLiteral("f"), CustomValue{CustomValue::Checkbox{true}}}});
        // Drops whatever the setup call announced; otherwise the count of 1 below would include
        // it.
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
    // A different kind from the text already stored. Comparing the whole map shows that the date
    // took the text's place under the same key.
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
    // The loop above ended with "\n" stored under "f", so this value equals the current one.
    h.state->setCustomValue(CustomValue{CustomValue::Text{QStringLiteral("\n")}}, QStringLiteral("f"));
    EXPECT_EQ(changes.size(), 0);
}

// A draft holds values the selected list's chips cannot show: a template's option that was
// deleted since, a value of another kind under a field, a field of another list. Once the
// list's fields are known only what its chips show is sent; without them, everything.
TEST(AppStateCustomValue, OnlyValuesTheListsFieldsTakeAreSent)
{
    struct Case
    {
        const char *name;
        FakeReply fields;
        // The expected "custom_fields" array. JSON arrays compare by position, so the order of the
        // entries counts too.
        nlohmann::json sent;
    };
    const std::string listFields =
        R"({"fields":[)"
        R"({"id":"area","name":"Area","type":"drop_down","type_config":{"options":[{"id":"o1","name":"Kitchen"}]}},)"
        R"({"id":"rooms","name":"Rooms","type":"labels","type_config":{"options":[{"id":"a"},{"id":"b"}]}},)"
        R"({"id":"done","name":"Done","type":"checkbox"},)"
        R"({"id":"launch","name":"Launch","type":"date"},)"
        R"({"id":"size","name":"Size","type":"number"},)"
        R"({"id":"site","name":"Site","type":"url"},)"
        R"({"id":"zone","name":"Zone","type":"drop_down","type_config":{"options":[{"id":"z1"}]}}]})";
    // Entries are ordered by field id, not in the order the draft is filled below.
    const nlohmann::json everything = nlohmann::json::parse(
        R"([{"id":"area","value":"o1"},{"id":"done","value":true},{"id":"elsewhere","value":"x"},)"
        R"({"id":"launch","value":"soon"},{"id":"rooms","value":["a","gone"]},{"id":"site","value":12},)"
        R"({"id":"size","value":"3 m"},{"id":"zone","value":"deleted"}])");
    // With the fields loaded, "zone" goes because its option is not offered, "launch" because text
    // is no date, and "elsewhere" because the list has no such field. "rooms" shrinks from a and
    // gone to just a. "site" and "size" stay although their kinds differ from the field's: 12 is
    // sent as a number, "3 m" as text.
    const std::vector<Case> cases{
        {"the list's fields loaded", FakeReply::json(listFields),
         nlohmann::json::parse(R"([{"id":"area","value":"o1"},{"id":"done","value":true},)"
                               R"({"id":"rooms","value":["a"]},{"id":"site","value":12},)"
                               R"({"id":"size","value":"3 m"}])")},
        {"the fields could not be loaded", serviceError("down", 500), everything},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, so the wait for exactly one POST starts from zero.
        AppStateHarness h;
        // Scripted before select(), which requests the list's details and waits until they are
        // loaded or have failed. The draft is therefore submitted with the outcome already known.
        h.fake.on("GET", "list/L1/field", c.fields);
        h.fake.on("POST", "list/L1/task", FakeReply::json(R"({"id":"t1","name":"Fit"})"));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        TaskDraft &draft = h.state->draft();
        draft.setName(QStringLiteral("Fit"));
        draft.setCustom({
            {QStringLiteral("area"), CustomValue{CustomValue::Option{QStringLiteral("o1")}}},
            {QStringLiteral("zone"), CustomValue{CustomValue::Option{QStringLiteral("deleted")}}},
            {QStringLiteral("rooms"), CustomValue{CustomValue::Labels{{QStringLiteral("a"), QStringLiteral("gone")}}}},
            {QStringLiteral("done"), CustomValue{CustomValue::Checkbox{true}}},
            // Text where the list now has a date field; a number's text under a web address.
            {QStringLiteral("launch"), CustomValue{CustomValue::Text{QStringLiteral("soon")}}},
            {QStringLiteral("site"), CustomValue{CustomValue::Number{QStringLiteral("12")}}},
            {QStringLiteral("size"), CustomValue{CustomValue::Text{QStringLiteral("3 m")}}},
            {QStringLiteral("elsewhere"), CustomValue{CustomValue::Text{QStringLiteral("x")}}},
        });

        h.state->submitDraft();
        // The request goes out asynchronously. The assertion also guards front() below, which
        // needs a recorded request.
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "list/L1/task").size() == 1; }));
        const auto body = nlohmann::json::parse(h.fake.requestsTo("POST", "list/L1/task").front().body);
        // If the key is missing, the default is a JSON null, which fails the comparison and prints
        // the body instead of throwing.
        EXPECT_EQ(body.value("custom_fields", nlohmann::json()), c.sent) << body.dump();
        // Lets the reply to the creation arrive before the harness is torn down.
        h.settle();
    }
}
