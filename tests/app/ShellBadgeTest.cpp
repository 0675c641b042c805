// The tray icon's due count in the real shell: the signed-in user's tasks due by the end
// of today, loaded at launch and when the popover opens, whatever the Tasks tab shows, gone
// with an account change; and what the launch leaves until the icon is up.

#include "AppStateHarness.h"
#include "app/AppDelegate.h"
#include "app/TrayController.h"
#include "platform/FakeStatusItem.h"
#include "views/PopoverWindow.h"
#include "views/StatusItemIcon.h"
#include "views/myday/MyDayView.h"

#include <QApplication>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

std::string dueIn(qint64 seconds)
{
    return std::to_string(QDateTime::currentDateTimeUtc().addSecs(seconds).toMSecsSinceEpoch());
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

    bool showsBadge(const QString &badge) const
    {
        const QSize size(22, 22);
        return item->icon().pixmap(size).toImage()
            == views::StatusItemIcon::make(views::StatusItemIcon::Ink::forTray(item->trayForeground(), item->panelIsDark()),
                                           badge)
                   .pixmap(size)
                   .toImage();
    }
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
