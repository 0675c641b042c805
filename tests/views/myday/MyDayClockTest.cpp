// What the Tasks tab's rows and sections say of their due moments follows the clock: when
// the tab is shown again, after a refresh, while it stays on screen and through a search, on
// the test's clock and on the system's.

#include "MyDayViewFixture.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

// What a row says of its due moment follows the clock: when the tab is shown again, after
// a refresh, and while it stays on screen, when a task falls due or a new day begins.
TEST_F(MyDayViewTest, RowsAndSectionsFollowTheClock)
{
    serve({{"t1", "Open the shop", wall(15, 9)},
           {"t2", "Take in the milk", wall(15, 7)},
           {"t3", "Lock up", wall(15, 10)}});
    ASSERT_NO_FATAL_FAILURE(open());
    const auto face = [&](const QString &name) {
        MyDayRow *shown = row(name);
        return shown != nullptr ? shown->face() : MyDayRowFace{};
    };
    const QString shop = QStringLiteral("Open the shop");
    const QString milk = QStringLiteral("Take in the milk");
    const QString lockUp = QStringLiteral("Lock up");
    EXPECT_EQ(shownLines(), (QStringList{"# Later", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Tomorrow")));

    // The popover closes at 15:00 and opens again at 07:30 the next day.
    window.hide();
    now = wall(15, 7, 30);
    window.show();
    settle();
    EXPECT_EQ(shownLines(), (QStringList{"# Due today", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_TRUE(face(milk).dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_TRUE(face(milk).isPastDue) << "07:00 has passed";
    EXPECT_FALSE(face(shop).isPastDue);

    // A refresh that brings the same tasks tells them anew.
    now = wall(15, 9, 30);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(face(shop).isPastDue);
    EXPECT_FALSE(face(lockUp).isPastDue);

    // On screen, the tab waits for 10:00, looking at the clock at least once a minute.
    now = wall(15, 9, 59, 30);
    view->checkClock();
    ASSERT_TRUE(view->nextClockCheck().has_value());
    EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(30'001));
    EXPECT_FALSE(face(lockUp).isPastDue);
    now = wall(15, 10).addMSecs(1);
    view->checkClock();
    EXPECT_TRUE(face(lockUp).isPastDue);

    // Midnight: the day's tasks are overdue and say so.
    now = wall(15, 23, 59, 30);
    view->checkClock();
    EXPECT_EQ(shownLines(), (QStringList{"# Due today", milk, shop, lockUp}));
    EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(30'000));
    now = wall(16, 0, 0, 1);
    view->checkClock();
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));

    // Off screen, the tab does not watch the clock.
    window.hide();
    EXPECT_FALSE(view->nextClockCheck().has_value());
}

// A search only hides rows: a row it keeps turns red when its task falls due meanwhile, and
// the rows it brings back, and the sections, tell the time as it is by then.
TEST_F(MyDayViewTest, RowsFollowTheClockThroughASearch)
{
    serve({{"t1", "Open the shop", wall(14, 16)},
           {"t2", "Take in the milk", wall(14, 17)},
           {"t3", "Lock up", wall(15, 10)}});
    ASSERT_NO_FATAL_FAILURE(open());
    const QString shop = QStringLiteral("Open the shop");
    const QString milk = QStringLiteral("Take in the milk");
    const QString lockUp = QStringLiteral("Lock up");
    type(QStringLiteral("shop"));
    ASSERT_EQ(shownLines(), QStringList{shop});
    MyDayRow *shopRow = row(shop);
    ASSERT_NE(shopRow, nullptr);
    EXPECT_FALSE(shopRow->face().isPastDue);

    now = wall(14, 16).addMSecs(1);
    view->checkClock();
    EXPECT_TRUE(shopRow->face().isPastDue);
    now = wall(14, 17).addMSecs(1);
    view->checkClock();
    now = wall(15, 0, 0, 1);
    view->checkClock();
    EXPECT_TRUE(shopRow->face().dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));

    view->searchField()->lineEdit()->clear();
    QApplication::processEvents();
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", shop, milk, "# Due today", lockUp}));
    ASSERT_NE(row(milk), nullptr);
    EXPECT_TRUE(row(milk)->face().isPastDue);
    EXPECT_TRUE(row(milk)->face().dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));
    EXPECT_TRUE(row(lockUp)->face().dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_EQ(taskRequests().size(), 1u) << "the search and the clock ask for nothing";
}

// The same on the system's clock: the timer wakes the tab when a shown task falls due.
TEST_F(MyDayViewTest, ARowTurnsRedWhenItsTaskFallsDueOnTheSystemClock)
{
    realClock = true;
    const QDateTime due = QDateTime::currentDateTimeUtc().addMSecs(1500);
    serve({{"t1", "Stir the soup", due}});
    ASSERT_NO_FATAL_FAILURE(open());
    MyDayRow *soup = row(QStringLiteral("Stir the soup"));
    ASSERT_NE(soup, nullptr);
    if (QDateTime::currentDateTimeUtc() < due) {
        EXPECT_FALSE(soup->face().isPastDue);
        EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(1501));
    }
    ASSERT_TRUE(spinUntil([&] { return soup->face().isPastDue; }, std::chrono::seconds(20)));
    EXPECT_GT(QDateTime::currentDateTimeUtc(), due);
}
