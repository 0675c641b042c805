// What the templates tab and its sheets do to the stored templates.

#include "features/templates/TemplateEditing.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// Runs the TemplateEditing functions on values in memory and checks what they return and what they
// change in the settings or template passed in. Row texts and name checks only give back an
// answer, while removing, replacing, pinning and unpinning edit their argument in place. Templates
// are matched by id, not by name, so the tests depend on every template made by named() having an
// id of its own.
TaskTemplate named(const char *name)
{
    TaskTemplate t;
    t.name = QString::fromLatin1(name);
    return t;
}

// Builds a list entry as the pinning test needs it. The folder's name and id are set together or
// not at all, so a list directly in a space has neither.
ListEntry entry(const char *space, std::optional<QString> folder, const char *list)
{
    ListEntry e;
    e.workspaceID = QStringLiteral("w1");
    e.spaceID = QStringLiteral("s1");
    e.spaceName = QString::fromUtf8(space);
    e.folderName = std::move(folder);
    // Reads e.folderName because `folder` was moved from on the line above.
    e.folderID = e.folderName ? std::optional(QStringLiteral("f1")) : std::nullopt;
    e.list.id = QStringLiteral("L9");
    e.list.name = QString::fromUtf8(list);
    return e;
}

} // namespace

TEST(TemplateEditing, ARowShowsThePinnedListElseTheTaskNameElseNothing)
{
    struct Case
    {
        const char *name;
        std::optional<QString> listPath;
        QString taskName;
        std::optional<QString> subtitle;
    };
    // The pinned list's path wins over the task name. With neither, the result is no subtitle at
    // all, not an empty one.
    const std::vector<Case> cases{
        {"neither", std::nullopt, QString(), std::nullopt},
        {"task name only", std::nullopt, QStringLiteral("Fix login"), QStringLiteral("Fix login")},
        {"both", QStringLiteral("Product › Backlog"), QStringLiteral("Fix login"), QStringLiteral("Product › Backlog")},
        // A blank task name is still a name.
        {"blank task name", std::nullopt, QStringLiteral(" "), QStringLiteral(" ")},
    };
    for (const Case &c : cases) {
        TaskTemplate t;
        t.listPath = c.listPath;
        t.taskName = c.taskName;
        EXPECT_EQ(TemplateEditing::rowSubtitle(t), c.subtitle) << c.name;
    }
}

TEST(TemplateEditing, ANameNeedsMoreThanSpacesAndTabs)
{
    // QString::trimmed() wouldn't do for this check: it strips line breaks too, and the last case
    // must still count as a name.
    EXPECT_FALSE(TemplateEditing::isUsableName(QString()));
    EXPECT_FALSE(TemplateEditing::isUsableName(QStringLiteral(" \t  ")));
    // The no-break space counts as blank as well, so comparing with ' ' and '\t' alone would not
    // be enough.
    EXPECT_FALSE(TemplateEditing::isUsableName(QString(QChar(0x00A0))));
    EXPECT_TRUE(TemplateEditing::isUsableName(QStringLiteral("  Bug ")));
    // A line break is not a blank.
    EXPECT_TRUE(TemplateEditing::isUsableName(QStringLiteral("\n")));
}

TEST(TemplateEditing, DeletingClearsOnlyTheScreenshotChoice)
{
    const TaskTemplate bug = named("Bug");
    const TaskTemplate chore = named("Chore");
    struct Case
    {
        const char *name;
        std::optional<QUuid> screenshot;
        std::optional<QUuid> recording;
        std::optional<QUuid> screenshotAfter;
        std::optional<QUuid> recordingAfter;
    };
    const std::vector<Case> cases{
        {"chosen for screenshots", bug.id, chore.id, std::nullopt, chore.id},
        // The recording choice keeps the deleted id; a recording then applies no template.
        {"chosen for recordings", chore.id, bug.id, chore.id, bug.id},
        {"chosen for neither", chore.id, std::nullopt, chore.id, std::nullopt},
    };
    for (const Case &c : cases) {
        AppSettings settings;
        // The same template stands in the list twice; a removal that stopped at the first match
        // would leave chore and bug.
        settings.templates = {bug, chore, bug};
        settings.screenshotTemplateID = c.screenshot;
        settings.screenRecordingTemplateID = c.recording;
        TemplateEditing::removeTemplate(settings, bug.id);
        EXPECT_EQ(settings.templates, std::vector<TaskTemplate>{chore}) << c.name << ": every entry with the id goes";
        EXPECT_EQ(settings.screenshotTemplateID, c.screenshotAfter) << c.name;
        EXPECT_EQ(settings.screenRecordingTemplateID, c.recordingAfter) << c.name;
    }
}

TEST(TemplateEditing, AnEditReplacesTheTemplateWithItsIdOrIsDropped)
{
    const TaskTemplate bug = named("Bug");
    AppSettings settings;
    // The template to edit comes second, so the checks below also show that it keeps its position.
    settings.templates = {named("First"), bug};
    // The copy keeps bug's id, and that is how the stored template is found although the name
    // differs.
    TaskTemplate edited = bug;
    edited.name = QStringLiteral("  Bug report ");
    ASSERT_TRUE(TemplateEditing::replaceTemplate(settings, edited));
    EXPECT_EQ(settings.templates.at(1), edited) << "stored as typed, in its place";
    EXPECT_EQ(settings.templates.size(), 2U);

    const AppSettings before = settings;
    // This template has an id that isn't in the list, as when it was deleted while its sheet was
    // open. Adding it instead would bring a deleted template back.
    EXPECT_FALSE(TemplateEditing::replaceTemplate(settings, named("Deleted meanwhile")));
    EXPECT_EQ(settings, before);
}

TEST(TemplateEditing, APinnedListCarriesItsPathForDisplay)
{
    TaskTemplate t;
    TemplateEditing::pinList(t, entry("Engineering", QStringLiteral("Sprints"), "Backlog"));
    EXPECT_EQ(t.listID, QStringLiteral("L9"));
    EXPECT_EQ(t.listPath, QStringLiteral("Engineering › Sprints › Backlog"));
    // Pinning again replaces the whole path. Without a folder its part is left out together with
    // its separator, so Sprints doesn't linger and no gap appears.
    TemplateEditing::pinList(t, entry("Engineering", std::nullopt, "Backlog"));
    EXPECT_EQ(t.listPath, QStringLiteral("Engineering › Backlog"));

    TemplateEditing::unpinList(t);
    const json::Json written = t.toJson();
    // contains() is also true for a key whose value is null, so unpinned fields have to be left
    // out of the JSON entirely.
    EXPECT_FALSE(written.contains("listID"));
    EXPECT_FALSE(written.contains("listPath"));
}
