/*
 * Checks the texts shown during and after a submission. submitProgressLabel turns a session's
 * phase, counts and task name into one line, and the bulk functions turn the created tasks into a
 * headline and a block of links to copy.
 */
#include "features/popover/BulkDoneContent.h"
#include "features/popover/SubmitProgressLabel.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
// The name follows from the id, "Task 1" for "1", and `url` may be std::nullopt for a task without
// a link.
CreatedTask task(const QString &id, std::optional<QString> url)
{
    return CreatedTask{id, QStringLiteral("Task ") + id, std::move(url), std::nullopt};
}
} // namespace

TEST(SubmitProgressLabel, FollowsThePhaseAndShowsCountsAsReported)
{
    struct Case
    {
        ForegroundSubmitPhase phase;
        QString taskName;
        QString expected;
    };
    // Counts go into the text unchanged, with nothing added to make them start at one:
    // bulkCreating(0, 1) reads "0 of 1". The wording is chosen by the phase, so "Review open
    // tasks" under creating() keeps the single-task form, and findingList() leaves the name out.
    const std::vector<Case> cases{
        {ForegroundSubmitPhase::uploading(2, 5), QStringLiteral("Fix login"), QStringLiteral("Uploading attachment 2 of 5…")},
        // The opening report of an external upload carries a 0.
        {ForegroundSubmitPhase::uploading(0, 3), QStringLiteral("Fix login"), QStringLiteral("Uploading attachment 0 of 3…")},
        {ForegroundSubmitPhase::bulkCreating(3, 10), QStringLiteral("10 tasks"), QStringLiteral("Creating task 3 of 10…")},
        {ForegroundSubmitPhase::bulkCreating(0, 1), QStringLiteral("1 tasks"), QStringLiteral("Creating task 0 of 1…")},
        {ForegroundSubmitPhase::creating(), QStringLiteral("Fix login"), QStringLiteral("Creating Fix login…")},
        // Nothing is sent while the template's list is being found, single or bulk.
        {ForegroundSubmitPhase::findingList(), QStringLiteral("Fix login"),
         QStringLiteral("Finding the template's list…")},
        {ForegroundSubmitPhase::findingList(), QStringLiteral("3 tasks"), QStringLiteral("Finding the template's list…")},
        // A name that reads like a bulk job is still a single task.
        {ForegroundSubmitPhase::creating(), QStringLiteral("Review open tasks"),
         QStringLiteral("Creating Review open tasks…")},
    };
    for (const Case &c : cases) {
        const ForegroundSubmitSession session{QUuid::createUuid(), c.taskName, c.phase};
        // The expected text doubles as the case's label, as the struct has no name field.
        EXPECT_EQ(submitProgressLabel(session), c.expected) << c.expected.toStdString();
    }
}

TEST(BulkDoneContent, HeadlineIsSingularOnlyForOne)
{
    // Zero takes the plural, so the singular must test for exactly one and not for "at most one".
    EXPECT_EQ(bulkCreatedHeadline(0), QStringLiteral("0 tasks created"));
    EXPECT_EQ(bulkCreatedHeadline(1), QStringLiteral("1 task created"));
    EXPECT_EQ(bulkCreatedHeadline(3), QStringLiteral("3 tasks created"));
}

TEST(BulkDoneContent, AllLinksSkipTasksWithoutOneAndEndWithoutLineFeed)
{
    // Task 2 has no link and leaves no blank line behind: the line feed stands between links that
    // exist, not after each task.
    EXPECT_EQ(allTaskLinks({task("1", QStringLiteral("https://k/t/1")), task("2", std::nullopt),
                            task("3", QStringLiteral("https://k/t/3"))}),
              QStringLiteral("https://k/t/1\nhttps://k/t/3"));
    EXPECT_EQ(allTaskLinks({task("1", QStringLiteral("https://k/t/1"))}), QStringLiteral("https://k/t/1"));
    // Without a single link the result is std::nullopt and not an empty string, the same as for no
    // tasks, so a caller can tell that there is nothing to copy.
    EXPECT_EQ(allTaskLinks({task("1", std::nullopt)}), std::nullopt);
    EXPECT_EQ(allTaskLinks({}), std::nullopt);
}
