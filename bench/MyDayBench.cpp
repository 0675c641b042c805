// The Tasks tab with a full store: 1,000 open tasks, ten pages of 100 from the loopback fake.
//
//   myday_bench [rounds=5]
//
// Refresh: from the moment the fake hands over the last page to the end of a synchronous
// repaint of the tab showing the new list, so the figure holds the transfer of that page
// on loopback, decoding, sorting, the view's filters, sections and tree, and the painting
// of the rows in view. Search: each keystroke timed from the key press to the end of a
// synchronous repaint, typing and then erasing a few queries; the erase that empties the
// field (all 1,000 tasks back) is also shown on its own, and the worst key of the run is
// named. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "KeystrokeTimes.h"

#include "app/AppState.h"
#include "features/myday/MyDayStore.h"
#include "platform/InMemorySecretStore.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayView.h"

#include <QApplication>
#include <QLineEdit>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const char *const words[] = {"Call", "plumber", "Review", "invoice", "Book", "van", "Paint", "fence", "Café",
                             "Über",  "report",  "Fix",    "login",   "Plan", "Q3",  "launch"};

std::string numbered(const char *prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// One page of 100 tasks: a third overdue, a third due today, the rest later or undated,
// every fifth a subtask of the one before, all assigned to the signed-in user. The two
// variants differ in their names, so that each refresh changes the list.
std::string page(int number, int variant)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    nlohmann::json tasks = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        const int n = number * 100 + i;
        std::string name(words[n % 16]);
        name += ' ';
        name += words[(n * 7) % 16];
        name += ' ';
        name += std::to_string(n);
        name += variant == 0 ? "" : " (b)";
        nlohmann::json task{{"id", numbered("t", n)},
                            {"name", name},
                            {"status", {{"status", n % 3 == 0 ? "in progress" : "to do"}, {"color", "#4194f6"}}},
                            {"list", {{"id", numbered("L", n % 7)}, {"name", numbered("List ", n % 7)}}},
                            {"assignees", {{{"id", 1}, {"username", "bench"}}}}};
        if (n % 10 != 9) {
            const qint64 offset = (n % 3 - 1) * 26LL * 3600 * 1000 + (n % 60) * 60 * 1000;
            task["due_date"] = std::to_string(now + offset);
        }
        if (n % 5 == 4) {
            task["parent"] = numbered("t", n - 1);
        }
        tasks.push_back(std::move(task));
    }
    return nlohmann::json{{"tasks", tasks}, {"last_page", number == 9}}.dump();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ScopedUserFolders folders;
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    FakeKestrikService fake;
    fake.on("GET", "user", FakeReply::json(R"({"user":{"id":1,"username":"bench","email":"b@example.com"}})"));
    fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Bench"}]})"));
    fake.on("GET", "team/w1/space", FakeReply::json(R"({"spaces":[]})"));
    std::vector<std::string> pages[2];
    for (int i = 0; i < 10; ++i) {
        pages[0].push_back(page(i, 0));
        pages[1].push_back(page(i, 1));
    }
    std::atomic<int> variant{0};
    std::atomic<std::int64_t> lastPageAt{0};
    fake.onHandler("GET", "team/w1/task", [&](const RecordedRequest &request) {
        int number = 0;
        for (const auto &[key, item] : request.queryItems) {
            if (key == "page") {
                number = std::stoi(item);
            }
        }
        if (number == 9) {
            lastPageAt = std::chrono::steady_clock::now().time_since_epoch().count();
        }
        FakeReply reply = FakeReply::json(pages[variant.load()].at(static_cast<std::size_t>(std::clamp(number, 0, 9))));
        // A type the fake does not compress: its own compressing is no work of the app's.
        reply.contentType = "application/vnd.kestrik.tasks+json";
        return reply;
    });
    fake.onAnything([](const RecordedRequest &) { return FakeReply::json(R"({"statuses":[]})"); });

    AppStateDependencies deps;
    deps.secrets = std::make_shared<platform::InMemorySecretStore>();
    deps.applicationId = QStringLiteral("bench.kestrikbar");
    deps.baseURL = fake.apiRoot();
    AppState state(std::move(deps));
    if (const auto failure = runTask(state.signIn(QStringLiteral("ks_bench")))) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(*failure));
        return 1;
    }
    if (!spinUntil([&] { return state.activeWorkspaceID().has_value(); })) {
        std::fprintf(stderr, "no workspace\n");
        return 1;
    }

    views::MyDayView view(state);
    view.resize(380, 640);
    view.show();
    MyDayStore &store = *state.myDay();
    if (!spinUntil([&] { return store.tasks().size() == 1000 && !store.isLoading(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the store holds %zu tasks\n", store.tasks().size());
        return 1;
    }
    std::printf("tasks loaded: %zu\n", store.tasks().size());

    // Refresh to first paint after the last page arrives.
    std::vector<double> refresh;
    std::int64_t painted = 0;
    QObject::connect(&store, &MyDayStore::tasksChanged, &view, [&] {
        view.repaint();
        painted = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    for (int round = 0; round < rounds; ++round) {
        painted = 0;
        variant = 1 - variant.load();
        runTask(view.refresh());
        if (painted == 0) {
            std::fprintf(stderr, "the refresh changed nothing\n");
            return 1;
        }
        refresh.push_back(static_cast<double>(painted - lastPageAt.load()) / 1e6);
    }

    // Typing in the search field.
    QLineEdit *field = view.searchField()->lineEdit();
    field->setFocus();
    const QStringList queries{QStringLiteral("plumber"), QStringLiteral("t42"), QStringLiteral("café"),
                              QStringLiteral("in progress"), QStringLiteral("zzz")};
    const bench::KeystrokeTimes keys = bench::timeTyping(field, view, queries, rounds);

    bench::report("refresh to first paint", refresh);
    bench::report("typing a letter", keys.typing);
    bench::report("erasing a letter", keys.erasing);
    bench::report("erasing to empty", keys.emptying);
    const double worstRefresh = *std::max_element(refresh.begin(), refresh.end());
    const double worstKey = keys.worst();
    std::printf("worst key %.2f ms: %s\n", worstKey, keys.worstKind());
    std::printf("budget 100 ms refresh to paint: %s\n", worstRefresh <= 100.0 ? "met" : "EXCEEDED");
    std::printf("budget 16 ms per keystroke: %s\n", worstKey <= 16.0 ? "met" : "EXCEEDED");
    fake.stop();
    return worstRefresh <= 100.0 && worstKey <= 16.0 ? 0 : 2;
}
