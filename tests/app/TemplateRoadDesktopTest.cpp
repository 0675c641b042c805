// The desktop road of templates: a list's custom fields filled through their chips, the draft
// saved as a template, and the template applied to a fresh draft.

#include "app/RoadOfOneTask.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrik::test {

// Custom fields and templates on the road: a drop-down and a text field of the list filled
// through their chips, the draft saved as a template from the composer's menu, the task
// created, and the template applied to the fresh draft that follows for a second task.
class TemplateRoad : public RoadOfOneTask
{
protected:
    TemplateRoad()
    {
        // Only the Priority chip of the built-in ones, so that the list's fields stand in the
        // row rather than behind "More".
        m_visibleDefaultFields = QJsonArray{QStringLiteral("priority")};
    }

    void scriptService() override
    {
        fake().on("GET", "list/901/field",
                  FakeReply::json(R"({"fields":[)"
                                  R"({"id":"cf-area","name":"Area","type":"drop_down","type_config":{"options":[)"
                                  R"({"id":"opt-kitchen","name":"Kitchen","color":"#2E86DE"},)"
                                  R"({"id":"opt-bath","name":"Bathroom","color":"#E67E22"}]}},)"
                                  R"({"id":"cf-contact","name":"Contact","type":"short_text"}]})"));
    }

    // The settings file the app wrote.
    [[nodiscard]] QJsonObject writtenSettings() const
    {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // The template menu sits between the name field and the description in the keyboard
    // order; from the Contact chip it is four steps back (Area, Priority, description).
    void fillFieldsThroughTheirChips()
    {
        type(templateTaskName);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        type(taskDescription);
        key(QStringLiteral("Tab"));
        chooseInMenu(0); // Priority: "Urgent"
        key(QStringLiteral("Tab"));
        chooseInMenu(1); // Area: "Bathroom"
        key(QStringLiteral("Tab"));
        const std::optional<QRect> beforeContact = settledPopoverGeometry();
        ASSERT_TRUE(beforeContact);
        key(QStringLiteral("space"));
        // The Contact popover opens with its text field taking the keys; Return stores them.
        type(contact);
        ASSERT_NO_FATAL_FAILURE(expectChipPopoverWhole(*beforeContact, QStringLiteral("template-contact-typed")));
        key(QStringLiteral("Return"));
        shot(QStringLiteral("template-fields-set"));
    }

    void saveAsTemplate()
    {
        for (int i = 0; i < 4; ++i) {
            key(QStringLiteral("shift+Tab"));
        }
        // No template yet: "Save Current as Template…" is the menu's only item.
        chooseInMenu(0);
        // The sheet offers the task's name, selected: typing replaces it.
        shot(QStringLiteral("template-save-sheet"));
        type(templateName);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil(
            [&] { return writtenSettings().value(QStringLiteral("templates")).toArray().size() == 1; }, stepLimit))
            << "no template saved";
        shot(QStringLiteral("template-saved"));
    }

    // Creates the task of the draft and waits for its result; Return on the focused "Done"
    // then brings back a fresh composer.
    void createAndFinish(std::size_t creations)
    {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(creations));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        shot(QStringLiteral("template-created-%1").arg(creations));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil([&] { return !popoverShowsMark(greenMark); }, stepLimit)) << "the composer did not come back";
        settle();
    }

    // From the fresh composer's name field to the template menu, and its first template.
    void applyTemplate()
    {
        key(QStringLiteral("Tab"));
        chooseInMenu(0);
        // Its pinned list is the selected one, known already: the draft fills at once.
        settle();
        shot(QStringLiteral("template-applied"));
    }

    inline static const QString templateTaskName = QStringLiteral("Fix the dripping tap");
    inline static const QString templateName = QStringLiteral("Plumbing visit");
    inline static const QString contact = QStringLiteral("Robin at the door");
};

TEST_F(TemplateRoad, FieldsFilledThroughChipsSavedAsATemplateAndAppliedToAFreshDraft)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    ASSERT_NO_FATAL_FAILURE(fillFieldsThroughTheirChips());
    ASSERT_NO_FATAL_FAILURE(saveAsTemplate());
    ASSERT_NO_FATAL_FAILURE(createAndFinish(1));
    ASSERT_NO_FATAL_FAILURE(applyTemplate());
    ASSERT_NO_FATAL_FAILURE(createAndFinish(2));

    // The template as written: the draft's values and the list it was made in.
    const QJsonObject saved = writtenSettings().value(QStringLiteral("templates")).toArray().at(0).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("name")).toString(), templateName);
    EXPECT_EQ(saved.value(QStringLiteral("taskName")).toString(), templateTaskName);
    EXPECT_EQ(saved.value(QStringLiteral("listID")).toString(), QStringLiteral("901"));
    EXPECT_EQ(saved.value(QStringLiteral("listPath")).toString(), QStringLiteral("Operations › Maintenance"));
    EXPECT_EQ(saved.value(QStringLiteral("priority")), QJsonValue(1));
    EXPECT_EQ(saved.value(QStringLiteral("custom")).toObject(),
              (QJsonObject{{QStringLiteral("cf-area"),
                            QJsonObject{{QStringLiteral("option"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("opt-bath")}}}}},
                           {QStringLiteral("cf-contact"),
                            QJsonObject{{QStringLiteral("text"), QJsonObject{{QStringLiteral("_0"), contact}}}}}}));

    // Both tasks carry the fields as the service takes them, sorted by field id: the chips'
    // values first, the template's the second time.
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    ASSERT_EQ(creations.size(), 2u);
    const QJsonArray fields{QJsonObject{{QStringLiteral("id"), QStringLiteral("cf-area")}, {QStringLiteral("value"), QStringLiteral("opt-bath")}},
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("cf-contact")}, {QStringLiteral("value"), contact}}};
    for (const RecordedRequest &creation : creations) {
        const QJsonObject body = RoadService::bodyOf(creation);
        EXPECT_EQ(body.value(QStringLiteral("name")).toString(), templateTaskName);
        EXPECT_EQ(body.value(QStringLiteral("markdown_description")).toString(), taskDescription);
        EXPECT_EQ(body.value(QStringLiteral("priority")), QJsonValue(1));
        EXPECT_EQ(body.value(QStringLiteral("custom_fields")).toArray(), fields);
    }
}

} // namespace kestrik::test
