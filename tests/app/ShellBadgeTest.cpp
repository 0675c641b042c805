// The tray icon's due count in the real shell: the signed-in user's tasks due by the end
// of today, loaded at launch and when the popover opens, whatever the Tasks tab shows, gone
// with an account change, and counted again when a day begins; one load for the count and
// the Tasks tab where they ask the same; and what the launch leaves until the icon is up.

#include "AppStateHarness.h"
#include "app/AppDelegate.h"
#include "app/TrayController.h"
#include "platform/FakeStatusItem.h"
#include "views/PopoverWindow.h"
#include "views/StatusItemIcon.h"
#include "views/myday/MyDayRow.h"
#include "views/myday/MyDayTaskList.h"
#include "views/myday/MyDayView.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/ComposeTabPicker.h"
#include "views/popover/SignedInPopoverView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace kestrik;
using namespace kestrik::test;

namespace {

std::string dueIn(qint64 seconds)
{
    return std::to_string(QDateTime::currentDateTimeUtc().addSecs(seconds).toMSecsSinceEpoch());
}

bool showsBadgeOn(const platform::FakeStatusItem &item, const QString &badge)
{
    const QSize size(22, 22);
    return item.icon().pixmap(size).toImage()
        == views::StatusItemIcon::make(views::StatusItemIcon::Ink::forTray(item.trayForeground(), item.panelIsDark()),
                                       badge)
               .pixmap(size)
               .toImage();
}

struct ShellBadge : ::testing::Test
{
    AppStateHarness h;
    platform::FakeStatusItem *item = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        // Due whatever the hour: an hour ago and three days ago count, a task in three days
        // and one without a date do not.
        h.fake.on("GET", "team/w1/task",
                  FakeReply::json(nlohmann::json{{"tasks",
                                                  {{{"id", "a"}, {"name", "An hour ago"}, {"due_date", dueIn(-3600)}},
                                                   {{"id", "b"}, {"name", "Last week"}, {"due_date", dueIn(-3 * 86400)}},
                                                   {{"id", "c"}, {"name", "Later"}, {"due_date", dueIn(3 * 86400)}},
                                                   {{"id", "d"}, {"name", "Someday"}}}},
                                                 {"last_page", true}}
                                      .dump()));
        h.fake.on("GET", "team/w2/task", FakeReply::json(R"({"tasks":[],"last_page":true})"));
        h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        h.signIn(QStringLiteral("ks_alpha"));

        AppDelegateServices services;
        auto fakeItem = std::make_unique<platform::FakeStatusItem>();
        item = fakeItem.get();
        services.statusItem = std::move(fakeItem);
        services.makePopoverContent = [](QWidget *parent) {
            auto *content = new QWidget(parent);
            content->setFixedSize(200, 100);
            return content;
        };
        delegate = std::make_unique<AppDelegate>(*h.state, std::move(services));
    }

    void TearDown() override
    {
        delegate->closePopover();
        QApplication::processEvents();
        delegate.reset();
    }

    bool showsBadge(const QString &badge) const { return showsBadgeOn(*item, badge); }
};

} // namespace

TEST_F(ShellBadge, CountsTheUsersDueTasksAndForgetsThemWithTheAccount)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QStringLiteral(" 2")); })) << "no due count after launch";
    const auto requests = h.fake.requestsTo("GET", "team/w1/task");
    ASSERT_EQ(requests.size(), 1u);
    const auto &query = requests.front().queryItems;
    EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>("assignees[]", "1")),
              query.end())
        << "the signed-in user's own tasks";

    // Opening the popover counts again.
    delegate->showPopover();
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("GET", "team/w1/task").size() == 2; }));

    // Another account: the first one's count does not stay on the icon.
    h.signIn(QStringLiteral("ks_beta"));
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QString()); }));
}

// The Tasks tab choosing "Anyone" loads a colleague's tasks into the same list: the icon
// still counts the user's own, while the tab shows and after it closes.
TEST_F(ShellBadge, CountsOnlyTheUsersOwnTasksWhateverTheTasksTabShows)
{
    h.fake.onHandler("GET", "team/w1/task", [](const RecordedRequest &request) {
        const auto &query = request.queryItems;
        const std::pair<std::string, std::string> ownTasks("assignees[]", "1");
        const bool own = std::find(query.begin(), query.end(), ownTasks) != query.end();
        const auto due = [](const char *id, qint64 seconds, int assignee) {
            return nlohmann::json{
                {"id", id}, {"name", id}, {"due_date", dueIn(seconds)}, {"assignees", {{{"id", assignee}}}}};
        };
        nlohmann::json tasks = nlohmann::json::array({due("mine", -3600, 1)});
        if (!own) {
            tasks.push_back(due("a colleague's", -3600, 7));
            tasks.push_back(due("another of theirs", -7200, 7));
        }
        return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", true}}.dump());
    });
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QStringLiteral(" 1")); })) << "no due count after launch";

    const auto settled = [&] { return h.fake.inFlight() == 0 && !h.state->myDay()->isLoading(); };
    QWidget popover;
    auto *tab = new views::MyDayView(*h.state, &popover);
    popover.show();
    ASSERT_TRUE(spinUntil(settled));
    tab->chooseAssignee(TaskAssigneeFilter::anyone());
    ASSERT_TRUE(spinUntil([&] { return h.state->myDay()->isLoading(); }));
    ASSERT_TRUE(spinUntil(settled));
    QApplication::processEvents();
    ASSERT_EQ(h.state->myDay()->tasks().size(), 3u);
    EXPECT_TRUE(showsBadge(QStringLiteral(" 1")));

    popover.hide();
    const std::size_t before = h.fake.requestsTo("GET", "team/w1/task").size();
    delegate->showPopover();
    ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("GET", "team/w1/task").size() == before + 1; }));
    ASSERT_TRUE(spinUntil([&] { return !h.state->myDay()->isLoading(); }));
    QApplication::processEvents();
    EXPECT_TRUE(showsBadge(QStringLiteral(" 1")));
}

// The icon doesn't wait for the stored token to be read (a call to the keyring) nor for the
// popover to be built: both follow as soon as the launch is back in the event loop, and
// opening the popover before that builds it then.
TEST_F(ShellBadge, TheIconComesUpBeforeTheTokenIsReadAndThePopoverBuilt)
{
    const std::size_t checksBefore = h.fake.requestsTo("GET", "user").size();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(item->isShown());
    EXPECT_EQ(delegate->popover().content(), nullptr);
    EXPECT_EQ(h.state->authState().isValidating(), false);

    ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("GET", "user").size() == checksBefore + 1; }))
        << "the stored token is checked after launch";
    EXPECT_NE(delegate->popover().content(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QStringLiteral(" 2")); }));

    // Opened before the launch's queue has run: the popover is built for it.
    delegate->closePopover();
    delegate.reset();
    AppDelegateServices services;
    services.statusItem = std::make_unique<platform::FakeStatusItem>();
    services.makePopoverContent = [](QWidget *parent) {
        auto *content = new QWidget(parent);
        content->setFixedSize(200, 100);
        return content;
    };
    delegate = std::make_unique<AppDelegate>(*h.state, std::move(services));
    delegate->applicationDidFinishLaunching();
    delegate->showPopover();
    QApplication::processEvents();
    EXPECT_NE(delegate->popover().content(), nullptr);
    EXPECT_TRUE(delegate->isPopoverShown());
}

namespace {

// The shell with the popover's real content, on a service whose open tasks take two pages:
// every way to the Tasks tab, and what each one asks of the service.
struct TasksTabLoads : ::testing::Test
{
    AppStateHarness h;
    platform::FakeStatusItem *item = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    // What the service lists, beyond the first full page of undated tasks of the user's.
    std::mutex listedMutex;
    std::vector<nlohmann::json> listed;
    // Holds the answers for the user's own tasks back while set.
    std::atomic<bool> holdOwn{false};
    Gate ownGate;
    int badgeRedraws = 0;

    static bool ownQuery(const RecordedRequest &request)
    {
        const auto &query = request.queryItems;
        return std::find(query.begin(), query.end(), std::pair<std::string, std::string>("assignees[]", "1"))
            != query.end();
    }
    static int pageOf(const RecordedRequest &request)
    {
        for (const auto &[key, item] : request.queryItems) {
            if (key == "page") {
                return std::stoi(item);
            }
        }
        return -1;
    }
    static nlohmann::json task(const std::string &id, std::optional<qint64> dueInSeconds, int assignee)
    {
        nlohmann::json json{{"id", id},
                            {"name", id},
                            {"list", {{"id", "L1"}, {"name", "Backlog"}}},
                            {"assignees", {{{"id", assignee}}}}};
        if (dueInSeconds) {
            json["due_date"] = dueIn(*dueInSeconds);
        }
        return json;
    }

    FakeReply serve(const RecordedRequest &request)
    {
        const bool own = ownQuery(request);
        nlohmann::json tasks = nlohmann::json::array();
        if (pageOf(request) == 0) {
            for (int i = 0; i < 100; ++i) {
                tasks.push_back(task("undated-" + std::to_string(i), std::nullopt, 1));
            }
        } else {
            std::lock_guard lock(listedMutex);
            for (const nlohmann::json &listedTask : listed) {
                if (!own || listedTask["assignees"][0]["id"] == 1) {
                    tasks.push_back(listedTask);
                }
            }
        }
        return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", pageOf(request) != 0}}.dump());
    }

    void SetUp() override
    {
        listed = {task("an-hour-ago", -3600, 1), task("someone-elses", -3600, 7)};
        h.fake.onHandler("GET", "team/w1/task", [this](const RecordedRequest &request) {
            if (ownQuery(request) && holdOwn.load()) {
                return ownGate.holding([this](const RecordedRequest &held) { return serve(held); })(request);
            }
            return serve(request);
        });
        h.fake.on("GET", "list/L1",
                  FakeReply::json(R"({"id":"L1","name":"Backlog","statuses":[{"status":"open","type":"open"},)"
                                  R"({"status":"done","type":"closed"}]})"));
        h.fake.onHandler("PUT", "task/an-hour-ago", [this](const RecordedRequest &) {
            std::lock_guard lock(listedMutex);
            std::erase_if(listed, [](const nlohmann::json &t) { return t["id"] == "an-hour-ago"; });
            return FakeReply::json(R"({"id":"an-hour-ago","name":"an-hour-ago","status":{"status":"done"}})");
        });
        h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        h.signIn(QStringLiteral("ks_alpha"));

        AppDelegateServices services;
        auto fakeItem = std::make_unique<platform::FakeStatusItem>();
        item = fakeItem.get();
        services.statusItem = std::move(fakeItem);
        services.makePopoverContent = [this](QWidget *parent) {
            return new views::CapturePopoverView(*h.state, [] {}, parent);
        };
        delegate = std::make_unique<AppDelegate>(*h.state, std::move(services));
    }

    void TearDown() override
    {
        ownGate.open();
        delegate->closePopover();
        QApplication::processEvents();
        delegate.reset();
    }

    bool showsBadge(const QString &badge) const { return showsBadgeOn(*item, badge); }

    // How often each page of the user's own tasks (or of everyone's) was asked for.
    std::vector<int> pagesAskedFor(bool own) const
    {
        std::vector<int> counts(2, 0);
        for (const RecordedRequest &request : h.fake.requestsTo("GET", "team/w1/task")) {
            if (ownQuery(request) == own) {
                ++counts.at(static_cast<std::size_t>(pageOf(request)));
            }
        }
        return counts;
    }

    // Waits until the loads under way have ended and the badge was redrawn `redraws` times
    // since launch through the state's callback (each load of the tab ends with one).
    void settle(int redraws)
    {
        ASSERT_TRUE(spinUntil([&] {
            return badgeRedraws >= redraws && h.fake.inFlight() == 0 && !h.state->myDay()->isLoading();
        }));
        QApplication::processEvents();
    }

    views::SignedInPopoverView *popoverContent() const
    {
        auto *root = qobject_cast<views::CapturePopoverView *>(delegate->popover().content());
        return root != nullptr ? qobject_cast<views::SignedInPopoverView *>(root->faceWidget()) : nullptr;
    }
    views::MyDayView *tab() const { return qobject_cast<views::MyDayView *>(popoverContent()->content()); }
};

} // namespace

// One load per query: the badge's count and the Tasks tab showing the user's own tasks share
// the fetch, whichever of the two starts it; only a tab showing other people's tasks makes a
// second one, for those.
TEST_F(TasksTabLoads, EachWayToTheTasksTabLoadsEachPageOnce)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QStringLiteral(" 1")); })) << "no due count after launch";
    auto redraw = h.state->updateBadge();
    h.state->setUpdateBadge([this, redraw] {
        ++badgeRedraws;
        redraw();
    });
    ASSERT_NO_FATAL_FAILURE(settle(0));
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{1, 1})) << "the launch's count";

    // The popover opens on the composer: the badge's count alone.
    delegate->showPopover();
    ASSERT_TRUE(spinUntil([&] { return pagesAskedFor(true) == std::vector<int>{2, 2}; }));
    ASSERT_NO_FATAL_FAILURE(settle(0));

    // The Tasks tab: the switch loads the badge's count, the tab its list; the same query.
    ASSERT_NE(popoverContent(), nullptr);
    QTest::mouseClick(popoverContent()->tabPicker()->segmentButton(1), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(settle(2));
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{3, 3})) << "switching to the tab";
    ASSERT_NE(tab(), nullptr);
    EXPECT_EQ(h.state->myDay()->tasks().size(), 101u);

    // The refresh button: the one load brings a new due task to the tab and to the badge.
    {
        std::lock_guard lock(listedMutex);
        listed.push_back(task("two-hours-ago", -7200, 1));
    }
    QTest::mouseClick(tab()->refreshButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(settle(3));
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{4, 4})) << "the refresh button";
    EXPECT_EQ(h.state->myDay()->tasks().size(), 102u);
    EXPECT_TRUE(showsBadge(QStringLiteral(" 2"))) << "the badge counts what the tab's load brought";

    // A row's action asks for nothing more than the change, and the badge follows it.
    const auto &lines = tab()->taskList()->lines();
    const auto overdue = std::find_if(lines.begin(), lines.end(), [](const views::MyDayTaskList::Line &line) {
        return line.kind == views::MyDayTaskList::Line::Kind::task && line.task.name == QLatin1String("an-hour-ago");
    });
    ASSERT_NE(overdue, lines.end());
    views::MyDayRow *row = tab()->taskList()->revealRow(static_cast<std::size_t>(overdue - lines.begin()));
    ASSERT_NE(row, nullptr);
    QAction *complete = row->moreMenu()->actions().value(0);
    ASSERT_NE(complete, nullptr);
    ASSERT_EQ(complete->text(), QStringLiteral("Mark complete"));
    complete->trigger();
    ASSERT_NO_FATAL_FAILURE(settle(4));
    ASSERT_EQ(h.fake.requestsTo("PUT", "task/an-hour-ago").size(), 1u);
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{4, 4})) << "after a row's action";
    EXPECT_TRUE(showsBadge(QStringLiteral(" 1")));

    // The popover opened again on the Tasks tab: the tab's list and the badge's count.
    delegate->closePopover();
    delegate->showPopover();
    ASSERT_NO_FATAL_FAILURE(settle(5));
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{5, 5})) << "opening the popover on the tab";
    EXPECT_EQ(pagesAskedFor(false), (std::vector<int>{0, 0}));

    // Everyone's tasks in the tab: a query of their own.
    tab()->chooseAssignee(TaskAssigneeFilter::anyone());
    ASSERT_NO_FATAL_FAILURE(settle(6));
    EXPECT_EQ(pagesAskedFor(false), (std::vector<int>{1, 1}));
    EXPECT_EQ(h.state->myDay()->tasks().size(), 102u);

    // Opened again there: the tab's query and the badge's, once each. The badge's answer,
    // held back until the tab's list is in, counts a new task of the user's and leaves the
    // tab's list alone.
    delegate->closePopover();
    {
        std::lock_guard lock(listedMutex);
        listed.push_back(task("three-hours-ago", -3 * 3600, 1));
    }
    holdOwn = true;
    delegate->showPopover();
    ASSERT_TRUE(spinUntil([&] { return ownGate.waiting() == 1 && pagesAskedFor(false) == std::vector<int>{2, 2}; }));
    ASSERT_TRUE(spinUntil([&] { return badgeRedraws >= 7; })) << "the tab's load did not end";
    ASSERT_EQ(h.state->myDay()->tasks().size(), 103u);
    ownGate.open();
    ASSERT_TRUE(spinUntil([&] { return showsBadge(QStringLiteral(" 2")); })) << "the badge's count did not come";
    EXPECT_EQ(h.state->myDay()->tasks().size(), 103u) << "the tab still lists everyone's tasks";
    ASSERT_NO_FATAL_FAILURE(settle(7));
    EXPECT_EQ(pagesAskedFor(true), (std::vector<int>{6, 6}));
    EXPECT_EQ(pagesAskedFor(false), (std::vector<int>{2, 2})) << "no second load of the tab's query";
    EXPECT_EQ(h.state->myDay()->tasks().size(), 103u);
}

namespace {

// A zone whose next midnight comes `margin` from now (within a second), on the system's
// clock: a day begins while a test waits for it.
QTimeZone zoneWithMidnightIn(std::chrono::milliseconds margin, QDateTime *midnight)
{
    const QDateTime at = QDateTime::currentDateTimeUtc().addMSecs(margin.count());
    *midnight = QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), QTimeZone::utc());
    const int intoDay = midnight->time().msecsSinceStartOfDay() / 1000;
    int offset = (86400 - intoDay) % 86400;
    if (offset > 14 * 3600) {
        offset -= 86400;
    }
    return QTimeZone(offset);
}

} // namespace

// The day begins while the popover is closed: the badge counts the user's tasks it brought
// due, from those it holds, without asking the service. On the system's clock and timers,
// in a zone whose midnight comes a few seconds after the launch; a launch too slow to show
// its count before then tries again with a later midnight.
TEST(ShellBadgeDay, TheCountFollowsTheDayWithThePopoverClosed)
{
    using namespace std::chrono_literals;
    for (const std::chrono::milliseconds margin : {3s, 10s, 30s}) {
        QDateTime midnight;
        const QTimeZone zone = zoneWithMidnightIn(margin, &midnight);
        ASSERT_TRUE(zone.isValid());
        ASSERT_EQ(midnight.toTimeZone(zone).time(), QTime(0, 0));
        AppStateHarness h(nullptr, WallClock{[] { return QDateTime::currentDateTimeUtc(); }, zone});
        const auto due = [](const char *id, const QDateTime &moment) {
            return nlohmann::json{{"id", id}, {"name", id}, {"due_date", std::to_string(moment.toMSecsSinceEpoch())}};
        };
        h.fake.on("GET", "team/w1/task",
                  FakeReply::json(nlohmann::json{{"tasks",
                                                  {due("tonight", midnight.addSecs(-3600)),
                                                   due("tomorrow morning", midnight.addSecs(3600)),
                                                   due("next week", midnight.addDays(7))}},
                                                 {"last_page", true}}
                                      .dump()));
        h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        h.signIn(QStringLiteral("ks_alpha"));
        AppDelegateServices services;
        auto fakeItem = std::make_unique<platform::FakeStatusItem>();
        platform::FakeStatusItem &item = *fakeItem;
        services.statusItem = std::move(fakeItem);
        services.makePopoverContent = [](QWidget *parent) { return new QWidget(parent); };
        AppDelegate delegate(*h.state, std::move(services));
        delegate.applicationDidFinishLaunching();

        ASSERT_TRUE(spinUntil([&] {
            return showsBadgeOn(item, QStringLiteral(" 1")) || QDateTime::currentDateTimeUtc() >= midnight;
        }, margin + 5s));
        if (QDateTime::currentDateTimeUtc() >= midnight) {
            continue;
        }
        const std::size_t loads = h.fake.requestsTo("GET", "team/w1/task").size();
        EXPECT_EQ(loads, 1u);
        ASSERT_TRUE(spinUntil([&] { return showsBadgeOn(item, QStringLiteral(" 2")); }, margin + 20s))
            << "the badge kept yesterday's count";
        EXPECT_GE(QDateTime::currentDateTimeUtc(), midnight);
        EXPECT_FALSE(delegate.isPopoverShown());
        EXPECT_EQ(h.fake.requestsTo("GET", "team/w1/task").size(), loads) << "counted without a request";
        return;
    }
    FAIL() << "the launch never showed its count before midnight";
}
