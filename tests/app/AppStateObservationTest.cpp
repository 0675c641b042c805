// Which assignments the central state announces, and the derived active workspace.

#include "AppStateHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

// Two rules for setters: a value such as the auth state or the tab signals only when it differs
// from the stored one, while the current context and the update badge signal on every assignment
// made here.
TEST(AppStateObservation, EqualValuesAreNotAnnouncedObjectsAlwaysAre)
{
    AppStateHarness h;
    AppState &state = *h.state;
    KSUser user{1, QStringLiteral("ann"), std::nullopt, QStringLiteral("#111111"), std::nullopt, QStringLiteral("A")};

    QSignalSpy auth(&state, &AppState::authStateChanged);
    state.setAuthState(AuthState::signedIn(user));
    state.setAuthState(AuthState::signedIn(user));
    EXPECT_EQ(auth.count(), 1);
    // Only the colour changes, yet the count goes from 1 to 2: the comparison covers the user's
    // fields, not just the id.
    user.color = QStringLiteral("#222222");
    state.setAuthState(AuthState::signedIn(user));
    EXPECT_EQ(auth.count(), 2);

    QSignalSpy tab(&state, &AppState::activeTabChanged);
    state.setActiveTab(PopoverTab::compose);
    // No signal, because compose is already the active tab in a fresh state.
    EXPECT_EQ(tab.count(), 0);

    QSignalSpy context(&state, &AppState::currentContextChanged);
    auto listContext = std::make_shared<ListContext>(ListEntry{});
    state.setCurrentContext(listContext);
    // The same pointer again still signals, so a listener cannot take the signal to mean a
    // different object.
    state.setCurrentContext(listContext);
    EXPECT_EQ(context.count(), 2);

    QSignalSpy badge(&state, &AppState::updateBadgeChanged);
    state.setUpdateBadge({});
    EXPECT_EQ(badge.count(), 1);
}

// Sources are added from weakest to strongest and none is removed, so each check shows the new one
// overriding those already set: first loaded workspace, last location, preferred, current context.
TEST(AppStateObservation, ActiveWorkspaceFollowsItsPrecedence)
{
    AppStateHarness h;
    EXPECT_FALSE(h.state->activeWorkspaceID().has_value());

    h.signIn(QStringLiteral("ks_alpha"));
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("w1")) << "first loaded workspace";

    // Created after the sign-in, so the change to w1 is not counted; the 3 expected below are wL,
    // wP and wC.
    QSignalSpy changes(h.state.get(), &AppState::activeWorkspaceIDChanged);
    h.state->settings().mutate([](AppSettings &s) {
        s.lastLocation = SavedLocation{QStringLiteral("wL"), QStringLiteral("x"), QStringLiteral("x"), QString()};
    });
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("wL"));
    h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("wP"); });
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("wP")) << "preferred wins over the last list's";
    ListEntry entry;
    entry.workspaceID = QStringLiteral("wC");
    h.state->setCurrentContext(std::make_shared<ListContext>(entry));
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("wC"));
    EXPECT_EQ(changes.count(), 3);
}

TEST(AppStateTypes, TabsConvertOnlyFromTheirExactText)
{
    EXPECT_EQ(fromRawValue<PopoverTab>(QStringLiteral("myDay")), PopoverTab::myDay);
    EXPECT_EQ(fromRawValue<PopoverTab>(QStringLiteral("compose")), PopoverTab::compose);
    // Differs from the accepted text only in case, and gives no value rather than a default tab.
    EXPECT_FALSE(fromRawValue<PopoverTab>(QStringLiteral("myday")).has_value());
    EXPECT_FALSE(fromRawValue<PopoverTab>(QStringLiteral("Compose")).has_value());
    // A tab hashes as its raw text does.
    EXPECT_EQ(qHash(PopoverTab::myDay), qHash(QStringLiteral("myDay")));
}

TEST(AppStateTypes, StartModesCompareTheirTemplate)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(ScreenRecordingStartMode::replaceDraft(std::nullopt), ScreenRecordingStartMode::replaceDraft(std::nullopt));
    EXPECT_NE(ScreenRecordingStartMode::replaceDraft(std::nullopt), ScreenRecordingStartMode::replaceDraft(id));
    // Neither side carries a template id here, so the kind of mode has to be compared too.
    EXPECT_NE(ScreenRecordingStartMode::replaceDraft(std::nullopt), ScreenRecordingStartMode::appendToDraft());
    // Cancelling yields no text at all, unlike a failed staging.
    EXPECT_EQ(ScreenRecordingError::cancelled().errorDescription(), std::nullopt);
    EXPECT_EQ(ScreenRecordingError::stagingFailed().errorDescription(), QStringLiteral("Could not attach the recording."));
}
