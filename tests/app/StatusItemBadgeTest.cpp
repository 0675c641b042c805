/*
 * Checks, case by case, the title and tooltip that StatusItemBadge::compute gives for a job count,
 * a badge setting and a due count.
 */
#include "app/StatusItemBadge.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(StatusItemBadge, BackgroundJobsWinOverTheDueCount)
{
    const QString idle = QStringLiteral("KestrikBar — new Kestrik task");
    struct Case
    {
        int jobs;
        // Gates the due count only: when false, 3 jobs still give " 3", but 5 due tasks give an
        // empty title.
        bool badgeOn;
        int due;
        const char *title;
        QString toolTip;
    };
    const std::vector<Case> cases = {
        {1, true, 5, " 1", QStringLiteral("1 background task in progress")},
        {3, false, 0, " 3", QStringLiteral("3 background tasks in progress")},
        {0, true, 5, " 5", idle},
        {0, true, 0, "", idle},
        {0, false, 5, "", idle},
    };
    for (const Case &tc : cases) {
        const auto badge = StatusItemBadge::compute(tc.jobs, tc.badgeOn, tc.due);
        EXPECT_EQ(badge.title, QString::fromLatin1(tc.title)) << tc.jobs << tc.badgeOn << tc.due;
        EXPECT_EQ(badge.toolTip, tc.toolTip);
    }
}
