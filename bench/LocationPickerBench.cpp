// Typing in the location picker's search field with a large workspace:
//
//   location_picker_bench [lists=5000] [rounds=3]
//
// Loads a workspace of the given number of lists from the loopback fake into the
// hierarchy store, opens the picker on it and types queries one key at a time. Each
// keystroke is timed from the key press to the end of a synchronous repaint of the whole
// picker, so the figure holds the refilter, the model reset, the list's layout and the
// painting of the visible rows. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.

#include "KeystrokeTimes.h"

#include "app/AppState.h"
#include "platform/InMemorySecretStore.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/LocationRowsModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const char *const words[] = {"Backlog", "Sprint", "Roadmap", "Bugs", "Ideas", "Launch", "Design", "Research",
                             "Support", "Hiring", "Ops", "Café", "Über", "Notes", "Q3 plan", "Archive"};

// Spaces of 500 lists each: 100 outside folders, then 5 folders of 80.
void scriptWorkspace(FakeKestrikService &fake, int lists)
{
    fake.on("GET", "user", FakeReply::json(R"({"user":{"id":1,"username":"bench","email":"b@example.com"}})"));
    fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Bench"}]})"));
    const auto word = [](int i) { return QString::fromUtf8(words[i % 16]); };
    const auto list = [](int id, const QString &name) {
        return QStringLiteral(R"({"id":"L%1","name":"%2"})").arg(id).arg(name);
    };
    const int spaces = std::max(1, (lists + 499) / 500);
    QStringList spaceItems;
    int made = 0;
    for (int s = 0; s < spaces; ++s) {
        spaceItems << QStringLiteral(R"({"id":"s%1","name":"Space %2 %1"})").arg(s).arg(word(s));
        QStringList folderless;
        for (int i = 0; i < 100 && made < lists; ++i, ++made) {
            folderless << list(made, QStringLiteral("%1 %2").arg(word(made)).arg(made));
        }
        QStringList folders;
        for (int f = 0; f < 5; ++f) {
            QStringList inFolder;
            for (int i = 0; i < 80 && made < lists; ++i, ++made) {
                inFolder << list(made, QStringLiteral("%1 item %2").arg(word(made * 7)).arg(made));
            }
            folders << QStringLiteral(R"({"id":"F%1","name":"Folder %2","lists":[%3]})")
                           .arg(s * 5 + f)
                           .arg(word(s + f))
                           .arg(inFolder.join(QLatin1Char(',')));
        }
        const std::string id = QStringLiteral("space/s%1").arg(s).toStdString();
        fake.on("GET", id + "/list",
                FakeReply::json(QStringLiteral(R"({"lists":[%1]})").arg(folderless.join(QLatin1Char(','))).toStdString()));
        fake.on("GET", id + "/folder",
                FakeReply::json(QStringLiteral(R"({"folders":[%1]})").arg(folders.join(QLatin1Char(','))).toStdString()));
    }
    fake.on("GET", "team/w1/space",
            FakeReply::json(QStringLiteral(R"({"spaces":[%1]})").arg(spaceItems.join(QLatin1Char(','))).toStdString()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ScopedUserFolders folders;
    QApplication app(argc, argv);
    const int lists = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    FakeKestrikService fake;
    scriptWorkspace(fake, lists);
    AppStateDependencies deps;
    deps.secrets = std::make_shared<platform::InMemorySecretStore>();
    deps.applicationId = QStringLiteral("bench.kestrikbar");
    deps.baseURL = fake.apiRoot();
    AppState state(std::move(deps));
    if (const auto failure = runTask(state.signIn(QStringLiteral("ks_bench")))) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(*failure));
        return 1;
    }
    runTask(state.hierarchy().loadWorkspaces(false));
    runTask(state.hierarchy().loadEntries(QStringLiteral("w1"), false));

    views::LocationPickerView picker(state, [] {}, [] {});
    picker.show();
    if (!spinUntil([&] { return picker.shownContent() == LocationPickerContent::rows; })) {
        std::fprintf(stderr, "the picker shows no rows\n");
        return 1;
    }
    std::printf("lists in the workspace: %d, shown: %d\n", lists, picker.rows()->rowCount());

    // Queries typed key by key, then erased key by key; non-ASCII included.
    const QStringList queries{QStringLiteral("item 12"), QStringLiteral("road"), QStringLiteral("café"),
                              QStringLiteral("SPACE über"), QStringLiteral("zzz")};
    const bench::KeystrokeTimes keys = bench::timeTyping(picker.searchField(), picker, queries, rounds);
    bench::report("typing a letter", keys.typing);
    bench::report("erasing a letter", keys.erasing);
    const double worst = keys.worst();
    std::printf("budget 16 ms per keystroke: %s\n", worst <= 16.0 ? "met" : "EXCEEDED");
    fake.stop();
    return worst <= 16.0 ? 0 : 2;
}
