// The central state's changes of the settings while the settings file cannot be written.

#include "AppStateHarness.h"

#include <functional>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Every operation that changes the settings, made while none can be written: the change
// holds for this run and the store says why, so nobody takes a sign-in, a switch or a
// sign-out for saved; the file keeps what it held.
TEST(AppStateSettingsSaving, EveryChangeThatCannotBeSavedSaysWhy)
{
    struct Road
    {
        const char *name;
        std::function<void(AppStateHarness &)> before;
        std::function<void(AppStateHarness &)> change;
        std::function<bool(const AppSettings &)> changed;
    };
    const auto signInAlpha = [](AppStateHarness &h) { h.signIn(QStringLiteral("ks_alpha")); };
    const std::vector<Road> roads = {
        {"signing in", [](AppStateHarness &) {}, signInAlpha,
         [](const AppSettings &s) { return s.activeAccountID == 1 && s.accounts.size() == 1; }},
        {"switching accounts",
         [](AppStateHarness &h) {
             h.signIn(QStringLiteral("ks_alpha"));
             h.signIn(QStringLiteral("ks_beta"));
         },
         [](AppStateHarness &h) { runTask(h.state->switchAccount(1, false)); },
         [](const AppSettings &s) { return s.activeAccountID == 1; }},
        {"signing out", signInAlpha, [](AppStateHarness &h) { h.state->signOut(); },
         [](const AppSettings &s) { return !s.activeAccountID && s.accounts.empty(); }},
        {"removing an account", signInAlpha, [](AppStateHarness &h) { runTask(h.state->removeAccount(1)); },
         [](const AppSettings &s) { return s.accounts.empty(); }},
        {"choosing a list", signInAlpha,
         [](AppStateHarness &h) { h.select(QStringLiteral("w1"), QStringLiteral("L2")); },
         [](const AppSettings &s) { return s.lastLocation && s.lastLocation->listID == QStringLiteral("L2"); }},
        {"saving a template",
         [](AppStateHarness &h) {
             h.signIn(QStringLiteral("ks_alpha"));
             h.select(QStringLiteral("w1"), QStringLiteral("L1"));
         },
         [](AppStateHarness &h) { h.state->saveCurrentAsTemplate(QStringLiteral("Bug report")); },
         [](const AppSettings &s) { return s.templates.size() == 1; }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        AppStateHarness h;
        road.before(h);
        const QString file = h.state->settings().fileURL();
        const QByteArray before = fileBytes(file);
        BlockedFolder blocked(QFileInfo(file).path());
        ASSERT_TRUE(blocked.blocked());

        road.change(h);
        EXPECT_TRUE(road.changed(h.settings())) << "the change did not hold in memory";
        EXPECT_EQ(h.state->settings().saveError(), QStringLiteral("Couldn't save your settings: Not a directory."));
        blocked.lift();
        EXPECT_EQ(fileBytes(file), before);

        // The next change is written, with every earlier one, and the message goes.
        h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        EXPECT_TRUE(h.state->settings().saveError().isEmpty());
        EXPECT_TRUE(road.changed(AppSettings::fromJson(json::parse(fileBytes(file)))));
    }
}
