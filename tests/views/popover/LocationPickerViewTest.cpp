/*
 * Drives the location picker with clicks and key presses on its real widgets, against a harness
 * whose scripted service answers the requests, and checks the rows shown, the settings stored and
 * the requests sent. A test signs in, opens the picker and waits for the expected content before
 * it looks up rows, since the lookups read the model as it stands at that moment. The application
 * state lives through the whole test while the picker can be dropped and opened again, so
 * selection, bookmarks and cached lists can be followed across openings. Where a moment in the
 * middle of a load matters, a reply is held behind the harness's gate and let go later. Some tests
 * place the picker inside the popover instead, to see what closes with what.
 */
#include "app/AppStateHarness.h"
#include "features/popover/ListBookmark.h"
#include "support/WebAddress.h"
#include "views/PopoverWindow.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/LocationButton.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/LocationRowDelegate.h"
#include "views/popover/LocationRowsModel.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// The results of making the folder and of saving are not checked, so a picture that can't be
// written leaves the test's outcome alone. A second picture of the same name replaces the first.
void saveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Builds the expected address with the same function and base that web links use, so comparisons
// don't depend on the host. The result is dereferenced unchecked: both ids must be ones that yield
// an address.
QString address(const QString &workspaceID, const QString &listID)
{
    ListEntry entry;
    entry.workspaceID = workspaceID;
    entry.list.id = listID;
    return *listWebAddress(entry, WebAddress::webApp());
}

Bookmark bookmark(const QString &name, const QString &url)
{
    Bookmark b;
    b.name = name;
    b.urlString = url;
    return b;
}

// googletest makes a new fixture for each test, so the application state, the counter and the
// picker start afresh and nothing carries over from one test to the next.
struct PickerFixture : ::testing::Test
{
    // Declared before the picker and therefore destroyed after it: the picker is built on this
    // harness's state and must not outlive it.
    AppStateHarness h;
    // Counts the picker's requests to be closed. The callback does nothing else, so the widget
    // stays until open() or reset() replaces it, and the count runs on across openings within a
    // test.
    int dismissed = 0;
    std::unique_ptr<LocationPickerView> picker;

    // Without arguments the picker works on the application's own selection. With a list id and an
    // action it marks that id and hands the choice to the action instead.
    void open(std::optional<QString> selectedListID = std::nullopt, LocationPickerView::SelectAction onSelect = {})
    {
        // The new picker is constructed before the assignment destroys the old one, so for a
        // moment both exist on the same state.
        picker = std::make_unique<LocationPickerView>(
            *h.state, [this] { ++dismissed; }, [] {}, std::move(selectedListID), std::move(onSelect));
        picker->show();
        // Runs the pending show and layout events, but does not wait for replies; a test that
        // needs loaded rows calls waitFor next.
        QApplication::processEvents();
    }

    // Waits until the picker shows `content` and no request is in flight.
    void waitFor(LocationPickerContent content)
    {
        // The content alone is not enough: the expected one may already be on show while a request
        // still runs, and its reply could then change rows or settings in the middle of the
        // checks.
        ASSERT_TRUE(spinUntil([&] { return picker->shownContent() == content && h.fake.inFlight() == 0; }))
            << "shown: " << static_cast<int>(picker->shownContent());
        // Lets the layout catch up with the content just switched to, because the click helpers
        // take their positions from it.
        QApplication::processEvents();
    }

    // Reads the names from the model in row order, after filtering. It says nothing of what is on
    // show: behind an error the model can still hold its rows.
    [[nodiscard]] QStringList shownRows() const
    {
        QStringList names;
        for (const ListEntry &entry : picker->rows()->shownEntries()) {
            names << entry.list.name;
        }
        return names;
    }

    // Finds a row by list id: in the harness's data L1 is Backlog, L2 is Bugs and A is Q1. The
    // number counts filtered rows, so it must be looked up again after a search. A list that is
    // filtered out or not loaded gives -1.
    [[nodiscard]] int rowOf(const QString &listID) const
    {
        for (int row = 0; row < picker->rows()->rowCount(); ++row) {
            if (picker->rows()->entry(row).list.id == listID) {
                return row;
            }
        }
        return -1;
    }

    void clickRow(const QString &listID)
    {
        const int row = rowOf(listID);
        // A failed ASSERT returns from this helper, not from the calling test, so no click is made
        // but the test's next lines still run.
        ASSERT_GE(row, 0) << listID.toStdString();
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the list view. Twenty pixels from the left edge keeps it clear of the star at
        // the other end.
        const QRect cell = picker->listView()->visualRect(picker->rows()->index(row));
        QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 20, cell.center().y()));
    }

    // The star in a row is painted by the delegate and is no widget, so the click is aimed with
    // the delegate's own geometry.
    void clickStar(const QString &listID)
    {
        const int row = rowOf(listID);
        ASSERT_GE(row, 0) << listID.toStdString();
        const QRect cell = picker->listView()->visualRect(picker->rows()->index(row));
        // starRect is given the cell without its bottom two pixels, so a cell 40 high goes in as
        // 38; starRectInCell, used further down, is given the whole cell.
        QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {},
                          LocationRowDelegate::starRect(cell.adjusted(0, 0, 0, -2)).center());
    }

    // Replaces the search text: the clearing keeps an earlier search from running into the new
    // one. An empty text just clears the field. The keys go straight to the field, wherever the
    // focus is.
    void typeSearch(const QString &text)
    {
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), text);
    }
};

} // namespace

TEST_F(PickerFixture, RowsInPickerOrderFilteredAsTheUserTypes)
{
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);

    // One workspace: its name as a title, no workspace choice and, with fewer than two
    // accounts, no account menu.
    EXPECT_TRUE(picker->workspacePicker()->isHidden());
    EXPECT_FALSE(picker->workspaceTitle()->isHidden());
    EXPECT_EQ(picker->workspaceTitle()->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(picker->accountMenu()->isHidden());
    EXPECT_EQ(picker->size(), QSize(340, 400));
    EXPECT_EQ(picker->refreshButton()->toolTip(), QStringLiteral("Refresh lists from Kestrik"));
    EXPECT_EQ(picker->refreshButton()->accessibleName(), QStringLiteral("Refresh lists"));
    EXPECT_EQ(picker->searchField()->placeholderText(), QStringLiteral("Search lists…"));

    // Lists outside folders first, then the folder's.
    EXPECT_EQ(shownRows(), (QStringList{"Backlog", "Bugs", "Q1"}));
    // Row 2 is Q1, which lies in the folder Roadmap of the space Product, so its path names both.
    // Backlog in row 0 has no folder and shows the space alone. Neither path repeats the list's
    // own name.
    const QModelIndex q1 = picker->rows()->index(2);
    EXPECT_EQ(q1.data(LocationRowsModel::PathRole).toString(), QStringLiteral("Product › Roadmap"));
    EXPECT_EQ(picker->rows()->index(0).data(LocationRowsModel::PathRole).toString(), QStringLiteral("Product"));
    // Opening chose the workspace and remembered it.
    EXPECT_EQ(picker->workspaceID(), QStringLiteral("w1"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));
    saveShot(*picker, QStringLiteral("picker-rows"));

    typeSearch(QStringLiteral("ROAD"));
    EXPECT_EQ(shownRows(), QStringList{"Q1"}) << "a folder's name finds its lists, whatever the case";
    // Backlog and Bugs contain the letter. Q1 drops out because neither its name nor its path,
    // Product › Roadmap, has a b in it.
    typeSearch(QStringLiteral("b"));
    EXPECT_EQ(shownRows(), (QStringList{"Backlog", "Bugs"}));
    saveShot(*picker, QStringLiteral("picker-filtered"));

    typeSearch(QStringLiteral("  "));
    EXPECT_EQ(shownRows().size(), 3) << "spaces alone filter nothing";

    typeSearch(QStringLiteral("zz "));
    // Read without waiting: the filter acts while the key events are being handled. The message
    // below repeats the text as typed, its trailing space included.
    EXPECT_EQ(picker->shownContent(), LocationPickerContent::empty);
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("No lists match “zz ”"));
    saveShot(*picker, QStringLiteral("picker-no-match"));
}

TEST_F(PickerFixture, SpinnerWhileTheWorkspacesListsLoad)
{
    // The held reply must be scripted before signing in and opening, as the load it stops begins
    // there. It covers the spaces; the folders and lists still come from the harness's usual
    // replies.
    h.fake.onHandler("GET", "team/w1/space", h.teamGate.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"spaces":[{"id":"s1","name":"Product"}]})");
    }));
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    // One waiting request means that the load has really begun and can't finish, so the loading
    // state stays put while it is examined.
    ASSERT_TRUE(spinUntil([&] { return h.teamGate.waiting() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(picker->shownContent(), LocationPickerContent::loading);
    EXPECT_EQ(picker->loadingLabel()->text(), QStringLiteral("Loading lists…"));
    saveShot(*picker, QStringLiteral("picker-loading"));

    h.teamGate.open();
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(shownRows(), (QStringList{"Backlog", "Bugs", "Q1"}));
}

TEST_F(PickerFixture, ErrorHidesCachedRowsUntilTryAgainReloadsBoth)
{
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);

    // A reload whose lists request fails: the error shows over the rows still cached.
    h.fake.on("GET", "team/w1/space", serviceError("Service unavailable", 503));
    QTest::mouseClick(picker->refreshButton(), Qt::LeftButton);
    waitFor(LocationPickerContent::error);
    // The error takes precedence over rows the model still has, so a failed reload costs no cached
    // data.
    EXPECT_EQ(picker->rows()->rowCount(), 3) << "the rows are still cached";
    ASSERT_TRUE(h.state->hierarchy().lastError().has_value());
    EXPECT_EQ(picker->errorLabel()->text(), *h.state->hierarchy().lastError());
    EXPECT_FALSE(picker->errorLabel()->text().isEmpty());
    EXPECT_EQ(picker->tryAgainButton()->text(), QStringLiteral("Try again"));
    saveShot(*picker, QStringLiteral("picker-error"));

    // "Try again" reloads the workspaces and then the chosen workspace's lists, both forced.
    h.scriptAccounts();
    // Forgets the requests of the opening and of the failed reload, so the counts below belong to
    // the retry alone.
    h.fake.clearRecords();
    QTest::mouseClick(picker->tryAgainButton(), Qt::LeftButton);
    waitFor(LocationPickerContent::rows);
    // Exactly one request each shows that both loads were forced: the workspaces and rows were
    // already there, and an answer from the cache would have left the counts at 0.
    EXPECT_EQ(h.fake.requestsTo("GET", "team").size(), 1U);
    EXPECT_EQ(h.fake.requestsTo("GET", "team/w1/space").size(), 1U);
    EXPECT_FALSE(h.state->hierarchy().lastError().has_value());
}

TEST_F(PickerFixture, EmptyWorkspaceAndAccountWithoutWorkspaces)
{
    h.fake.on("GET", "team/w1/space", FakeReply::json(R"({"spaces":[]})"));
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::empty);
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("No lists in this workspace"));
    saveShot(*picker, QStringLiteral("picker-empty"));
    // The first picker goes before the workspaces are changed beneath it, so the second half looks
    // at a fresh opening.
    picker.reset();

    // No workspace, none remembered.
    h.fake.on("GET", "team", FakeReply::json(R"({"teams":[]})"));
    // Forced, because the workspaces are already loaded and the new empty reply has to replace
    // them.
    runTask(h.state->hierarchy().loadWorkspaces(true));
    // The first opening remembered w1. Both remembered places are cleared so that no earlier
    // choice can supply a workspace id.
    h.state->settings().mutate([](AppSettings &s) {
        s.preferredWorkspaceID.reset();
        s.lastLocation.reset();
    });
    open();
    waitFor(LocationPickerContent::empty);
    // With no workspace to name, the title falls back to a general word, and the message is the
    // same as for a workspace without lists.
    EXPECT_EQ(picker->workspaceTitle()->text(), QStringLiteral("Workspace"));
    EXPECT_EQ(picker->workspaceID(), std::nullopt);
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("No lists in this workspace"));
}

TEST_F(PickerFixture, ChoosingAListSelectsItAndCloses)
{
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(picker->markedListID(), std::nullopt);

    clickRow(QStringLiteral("A"));
    // Checked before settling: the picker asks to be closed during the click itself, while the
    // work of the selection is finished by settle().
    EXPECT_EQ(dismissed, 1);
    h.settle();
    EXPECT_EQ(h.selectedListID(), QStringLiteral("A"));
    ASSERT_TRUE(h.settings().lastLocation.has_value());
    EXPECT_EQ(h.settings().lastLocation->listID, QStringLiteral("A"));
    EXPECT_EQ(h.settings().lastLocation->pathDescription, QStringLiteral("Product › Roadmap"));

    // Opened again: the current list carries the check mark.
    open();
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(picker->markedListID(), QStringLiteral("A"));
    EXPECT_TRUE(picker->rows()->index(rowOf(QStringLiteral("A"))).data(LocationRowsModel::SelectedRole).toBool());
    EXPECT_FALSE(picker->rows()->index(rowOf(QStringLiteral("L1"))).data(LocationRowsModel::SelectedRole).toBool());
    saveShot(*picker, QStringLiteral("picker-selected"));

    // Return on a focused row chooses it too.
    picker->listView()->setFocus();
    // Sets the current row directly; Return then acts on the current row, not on the one with the
    // check mark, which is still A.
    picker->listView()->setCurrentIndex(picker->rows()->index(rowOf(QStringLiteral("L2"))));
    QTest::keyClick(picker->listView(), Qt::Key_Return);
    // One from the earlier click and one from this key, as the counter is not reset by opening
    // again.
    EXPECT_EQ(dismissed, 2);
    h.settle();
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L2"));
}

TEST_F(PickerFixture, ACallerOfItsOwnMarksAndReceivesTheChoice)
{
    h.signIn(QStringLiteral("ks_alpha"));
    // The application's own list is L1 and the caller's is L2, so a mark on L2 can have come from
    // the caller alone.
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    // A vector rather than a single value, so that an action called twice for one click would be
    // noticed.
    std::vector<QString> received;
    open(QStringLiteral("L2"), [&](const ListEntry &entry) { received.push_back(entry.list.id); });
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(picker->markedListID(), QStringLiteral("L2"));
    EXPECT_FALSE(picker->rows()->index(rowOf(QStringLiteral("L1"))).data(LocationRowsModel::SelectedRole).toBool());

    clickRow(QStringLiteral("A"));
    EXPECT_EQ(received, std::vector<QString>{QStringLiteral("A")});
    EXPECT_EQ(dismissed, 1);
    h.settle();
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1")) << "the application's list stays";
}

TEST_F(PickerFixture, StarAddsAQuickLinkAndUnstarRemovesEveryCopy)
{
    h.signIn(QStringLiteral("ks_alpha"));
    const Bookmark docs = bookmark(QStringLiteral("Docs"), QStringLiteral("https://docs.example.com"));
    h.state->settings().mutate([&](AppSettings &s) { s.bookmarks = {docs}; });
    open();
    waitFor(LocationPickerContent::rows);
    const QString backlog = address(QStringLiteral("w1"), QStringLiteral("L1"));
    // The end of the address is compared with a written-out text, because the helper shares its
    // code with the picker and could not reveal a wrong shape. The next line checks that base and
    // path meet without a doubled slash.
    EXPECT_TRUE(backlog.endsWith(QStringLiteral("/w1/v/l/li/L1")));
    EXPECT_FALSE(backlog.contains(QStringLiteral("//w1")));

    // Kept for the whole test: bookmarking changes the row's data but not its place, so reading
    // through this index gives the current state.
    const QModelIndex row = picker->rows()->index(rowOf(QStringLiteral("L1")));
    EXPECT_EQ(row.data(LocationRowsModel::StarHelpRole).toString(), QStringLiteral("Add to bookmarks"));
    EXPECT_EQ(row.data(LocationRowsModel::StarAccessibleNameRole).toString(), QStringLiteral("Bookmark Backlog"));

    clickStar(QStringLiteral("L1"));
    EXPECT_EQ(dismissed, 0) << "the star neither chooses nor closes";
    EXPECT_EQ(h.selectedListID(), std::nullopt);
    // A copy taken after the click; the later changes to the settings don't reach it.
    std::vector<Bookmark> bookmarks = h.settings().bookmarks;
    ASSERT_EQ(bookmarks.size(), 2U);
    // The new bookmark goes to the end, so the one that was there keeps its place.
    EXPECT_EQ(bookmarks[0], docs);
    EXPECT_EQ(bookmarks[1].name, QStringLiteral("Backlog"));
    EXPECT_EQ(bookmarks[1].urlString, backlog);
    EXPECT_TRUE(picker->isBookmarked(picker->rows()->entry(rowOf(QStringLiteral("L1")))));
    EXPECT_TRUE(row.data(LocationRowsModel::BookmarkedRole).toBool());
    EXPECT_EQ(row.data(LocationRowsModel::StarHelpRole).toString(), QStringLiteral("Remove from bookmarks"));
    EXPECT_EQ(row.data(LocationRowsModel::StarAccessibleNameRole).toString(),
              QStringLiteral("Remove Backlog from bookmarks"));
    saveShot(*picker, QStringLiteral("picker-starred"));

    // A copy made elsewhere under another name: the star stays lit, and un-starring
    // removes both, keeping the others in order.
    const Bookmark later = bookmark(QStringLiteral("Later"), QStringLiteral("https://later.example.com"));
    h.state->settings().mutate([&](AppSettings &s) {
        s.bookmarks.push_back(bookmark(QStringLiteral("My backlog"), backlog));
        s.bookmarks.push_back(later);
    });
    // The settings now hold Docs, Backlog, My backlog and Later. Removal goes by address and not
    // by name, so the two middle ones go and Docs and Later remain in that order.
    clickStar(QStringLiteral("L1"));
    EXPECT_EQ(h.settings().bookmarks, (std::vector<Bookmark>{docs, later}));
    EXPECT_FALSE(row.data(LocationRowsModel::BookmarkedRole).toBool());

    // The star works on the selected row without changing the selection.
    h.select(QStringLiteral("w1"), QStringLiteral("L2"));
    clickStar(QStringLiteral("L2"));
    EXPECT_EQ(h.settings().bookmarks.back().urlString, address(QStringLiteral("w1"), QStringLiteral("L2")));
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L2"));
    EXPECT_EQ(dismissed, 0);
}

TEST_F(PickerFixture, WorkspaceChoiceIsRememberedLoadedAndFollowsTheAccount)
{
    h.fake.onHandler("GET", "team", [](const RecordedRequest &request) {
        // One path serves both accounts, so the reply is chosen by the token sent: beta sees w2
        // alone, alpha sees w1 and w2.
        if (AppStateHarness::token(request) == "ks_beta") {
            return FakeReply::json(R"({"teams":[{"id":"w2","name":"Beta"}]})");
        }
        return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w2","name":"Beta"}]})");
    });
    h.signIn(QStringLiteral("ks_beta"));
    // The last account signed in is the active one, so the picker opens with alpha's two
    // workspaces.
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);

    // Two accounts: the account menu comes first. Two workspaces: a choice at most 200 wide.
    EXPECT_FALSE(picker->accountMenu()->isHidden());
    EXPECT_FALSE(picker->workspacePicker()->isHidden());
    EXPECT_TRUE(picker->workspaceTitle()->isHidden());
    EXPECT_LE(picker->workspacePicker()->width(), 200);
    EXPECT_LT(picker->accountMenu()->x(), picker->workspacePicker()->x());
    EXPECT_EQ(picker->workspacePicker()->accessibleName(), QStringLiteral("Workspace"));
    ASSERT_EQ(picker->workspacePicker()->count(), 2);
    EXPECT_EQ(picker->workspacePicker()->currentText(), QStringLiteral("Acme"));
    saveShot(*picker, QStringLiteral("picker-two-workspaces"));

    // Another workspace: stored at once, its lists loaded and shown already filtered.
    typeSearch(QStringLiteral("i"));
    // Index 1 is Beta, after the order of the reply. The two checks that follow run before any
    // events are processed, so the choice is stored without waiting for its lists.
    picker->workspacePicker()->setCurrentIndex(1);
    EXPECT_EQ(picker->workspaceID(), QStringLiteral("w2"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w2"));
    waitFor(LocationPickerContent::rows);
    // Ideas matches the i typed before the change: the search outlasts the change of workspace and
    // is applied to the new rows.
    EXPECT_EQ(shownRows(), QStringList{"Ideas"});
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("i"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w2"));

    // The other account has only w2: the choice is kept. Back to the first, whose
    // workspaces both exist: kept again. An account without w2 moves to its first.
    runTask(h.state->switchAccount(2, false));
    h.settle();
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(picker->workspaceID(), QStringLiteral("w2"));
    EXPECT_TRUE(picker->workspacePicker()->isHidden());
    EXPECT_EQ(picker->workspaceTitle()->text(), QStringLiteral("Beta"));

    // Replaces the reply by token with a single one for either account, so that w2 is gone when
    // the first account comes back.
    h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"}]})"));
    runTask(h.state->switchAccount(1, false));
    h.settle();
    // Has to come before the wait: the search still holds i, which none of Backlog, Bugs and Q1 or
    // their paths contains, so the picker would show the empty message and never the rows.
    typeSearch(QString());
    waitFor(LocationPickerContent::rows);
    EXPECT_EQ(picker->workspaceID(), QStringLiteral("w1"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));
    EXPECT_EQ(shownRows(), (QStringList{"Backlog", "Bugs", "Q1"}));
}

TEST_F(PickerFixture, ClosingDuringALoadLeavesTheCacheFilledAndNoError)
{
    // Holds the folders, a request that comes after the spaces, so the picker is closed with the
    // load half done.
    h.fake.onHandler("GET", "space/s1/folder", h.teamGate.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"folders":[{"id":"F","name":"Roadmap","lists":[{"id":"A","name":"Q1"}]}]})");
    }));
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    ASSERT_TRUE(spinUntil([&] { return h.teamGate.waiting() == 1; }));
    picker.reset();
    QApplication::processEvents();

    h.teamGate.open();
    // The load belongs to the application's state and not to the picker, so it is followed there
    // once the picker is gone.
    ASSERT_TRUE(spinUntil([&] { return h.state->hierarchy().loadingLists().empty() && h.fake.inFlight() == 0; }));
    EXPECT_FALSE(h.state->hierarchy().lastError().has_value());
    EXPECT_TRUE(h.state->hierarchy().entriesByWorkspace().contains(QStringLiteral("w1")));

    // The next opening shows the cached rows at once.
    h.fake.clearRecords();
    open();
    // No waitFor here on purpose: the rows must be there by the end of open(), with no lists
    // request, as the last check confirms.
    EXPECT_EQ(picker->shownContent(), LocationPickerContent::rows);
    EXPECT_EQ(shownRows(), (QStringList{"Backlog", "Bugs", "Q1"}));
    EXPECT_TRUE(h.fake.requestsTo("GET", "team/w1/space").empty());
}

TEST_F(PickerFixture, OpensInsideThePopoverAndAChoiceClosesOnlyThePicker)
{
    h.signIn(QStringLiteral("ks_alpha"));
    CapturePopoverView root(*h.state, [] {});
    root.show();
    QApplication::processEvents();
    auto *signedIn = qobject_cast<SignedInPopoverView *>(root.faceWidget());
    ASSERT_NE(signedIn, nullptr);
    QTest::mouseClick(signedIn->locationButton(), Qt::LeftButton);
    auto *shown = qobject_cast<LocationPickerView *>(root.overlayHost()->topOverlay());
    ASSERT_NE(shown, nullptr);
    // The fixture's waitFor looks at its own picker, which is null in this test, so the wait is
    // written out for the one in the popover.
    ASSERT_TRUE(spinUntil([&] { return shown->shownContent() == LocationPickerContent::rows; }));
    root.adjustSize();
    QApplication::processEvents();
    saveShot(root, QStringLiteral("popover-with-picker"));

    shown->select(shown->rows()->entry(0));
    QApplication::processEvents();
    // processEvents does not deliver deferred deletions, so they are sent explicitly before the
    // overlay is looked for.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root.overlayHost()->hasOverlay());
    EXPECT_FALSE(signedIn->showLocationPicker());
    EXPECT_EQ(h.popover.closed, 0) << "the popover itself stays open";
    h.settle();
    EXPECT_EQ(signedIn->locationButton()->text(), QStringLiteral("Product › Backlog"));
}

namespace {

// Presses `key` where the keyboard is, as the desktop would deliver it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The target is whatever has the focus, so a key that moves it changes where the next one
    // lands. Without an active window there is no focus widget, which is why the tests activate
    // theirs first.
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
    QApplication::processEvents();
}

// How the row looks, as the list draws it.
QImage rowPicture(LocationPickerView &picker, int row)
{
    // A pending repaint or move of focus has to be done before the grab. The result is an image
    // because QImage compares by its pixels, which the tests rely on.
    QApplication::processEvents();
    const QRect cell = picker.listView()->visualRect(picker.rows()->index(row));
    return picker.listView()->viewport()->grab(cell).toImage();
}

} // namespace

TEST_F(PickerFixture, TheKeyboardRowShowsAndItsStarIsAControlOfItsOwn)
{
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.get()));
    picker->searchField()->setFocus(Qt::OtherFocusReason);
    // The picture to compare with, taken while the search field has the focus and no row is marked
    // for the keyboard.
    const QImage unmarked = rowPicture(*picker, 0);

    // Tab from the search field: the first row is the keyboard's, and looks it.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker->listView());
    ASSERT_EQ(picker->listView()->currentIndex().row(), 0);
    EXPECT_NE(rowPicture(*picker, 0), unmarked) << "the keyboard's row looks like any other";
    // Two grabs of an untouched row are equal, so the difference found in row 0 comes from the
    // mark and not from unsteady drawing.
    EXPECT_EQ(rowPicture(*picker, 1), rowPicture(*picker, 1));
    saveShot(*picker, QStringLiteral("picker-keyboard-row"));

    // Tab again: that row's star, named for what it does.
    press(Qt::Key_Tab);
    // A real button takes the place of the painted star for the keyboard, since a painted shape
    // can have neither focus nor an accessible name.
    QAbstractButton *star = picker->starButton();
    ASSERT_EQ(QApplication::focusWidget(), star);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(star);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Bookmark Backlog"));
    EXPECT_EQ(star->toolTip(), QStringLiteral("Add to bookmarks"));
    EXPECT_NE(rowPicture(*picker, 0), unmarked) << "the row stays marked while its star has the keyboard";
    saveShot(*picker, QStringLiteral("picker-keyboard-star"));

    // Space adds the bookmark and Return below takes it away again. The focus stays on the star
    // both times, and its name changes to tell what the next press would do.
    press(Qt::Key_Space);
    ASSERT_EQ(h.settings().bookmarks.size(), 1U);
    EXPECT_EQ(h.settings().bookmarks[0].name, QStringLiteral("Backlog"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Remove Backlog from bookmarks"));
    EXPECT_EQ(QApplication::focusWidget(), star);
    press(Qt::Key_Return);
    EXPECT_TRUE(h.settings().bookmarks.empty());
    EXPECT_EQ(dismissed, 0) << "the star neither chooses nor closes";

    // The arrows move through the rows with the star along.
    press(Qt::Key_Down);
    // Down is pressed on the star, yet the list's current row moves from 0 to 1 and the star takes
    // the name of the new row, Bugs.
    EXPECT_EQ(picker->listView()->currentIndex().row(), 1);
    EXPECT_EQ(QApplication::focusWidget(), star);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Bookmark Bugs"));

    // Back to the rows: Return chooses the ringed one.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), picker->listView());
    press(Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    h.settle();
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L2"));
}

// Enough lists for a scroll bar: the first row's star takes the first click where it is
// drawn, left of the scroll bar, and the keyboard's star control lies on that star too.
TEST_F(PickerFixture, BesideAScrollBarTheStarIsWhereItIsDrawn)
{
    QString lists = QStringLiteral(R"({"id":"L1","name":"Backlog"})");
    for (int i = 1; i <= 30; ++i) {
        // Pads the number to two digits and puts it in both places: 1 gives the id P01 and the
        // name Project 01. With Backlog in front that makes 31 lists.
        lists += QStringLiteral(R"(,{"id":"P%1","name":"Project %1"})").arg(i, 2, 10, QLatin1Char('0'));
    }
    h.fake.on("GET", "space/s1/list", FakeReply::json(QStringLiteral(R"({"lists":[%1]})").arg(lists).toStdString()));
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);
    QListView *list = picker->listView();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());

    // The row is drawn as wide as the list's viewport, so its star sits at that width's end.
    const QRect cell = list->visualRect(picker->rows()->index(0));
    // Built from the viewport's width and not from the width visualRect gives, so the expected
    // place is the drawn one even if the two differ.
    const QRect drawnStar =
        LocationRowDelegate::starRectInCell(QRect(cell.topLeft(), QSize(list->viewport()->width(), cell.height())));
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.get()));
    picker->searchField()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker->starButton());
    // geometry() counts from the button's parent and drawnStar from the viewport, so the two can
    // be compared only while those share an origin.
    EXPECT_EQ(picker->starButton()->geometry().center(), drawnStar.center());

    // Sent to the viewport directly, past the button now lying on the same spot, so it is the
    // row's own handling of the click that is tested.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, drawnStar.center());
    EXPECT_EQ(dismissed, 0) << "the click chose the list";
    ASSERT_EQ(h.settings().bookmarks.size(), 1U);
    EXPECT_EQ(h.settings().bookmarks[0].name, QStringLiteral("Backlog"));
}

TEST_F(PickerFixture, AStarClickOrAWorkspaceChoiceLeavesTheKeyboardInTheSearch)
{
    h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w2","name":"Beta"}]})"));
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.get()));

    clickStar(QStringLiteral("L1"));
    ASSERT_EQ(h.settings().bookmarks.size(), 1U);
    // The click lands on the list, which would normally take the focus; here typing can go on in
    // the search field.
    EXPECT_EQ(QApplication::focusWidget(), picker->searchField());

    picker->workspacePicker()->setFocus(Qt::TabFocusReason);
    // Down in the focused choice moves from Acme to Beta. That counts as choosing, so the focus
    // goes on to the search field.
    press(Qt::Key_Down);
    EXPECT_EQ(picker->workspaceID(), QStringLiteral("w2"));
    EXPECT_EQ(QApplication::focusWidget(), picker->searchField());
    h.settle();
}

TEST_F(PickerFixture, ARefreshRunsToItsEndWhenThePickerCloses)
{
    h.signIn(QStringLiteral("ks_alpha"));
    open();
    waitFor(LocationPickerContent::rows);
    // The opening made one request for the spaces; the count of 2 awaited at the end is this one
    // and the forced reload.
    ASSERT_EQ(h.fake.requestsTo("GET", "team/w1/space").size(), 1U);
    h.fake.onHandler("GET", "team", h.teamGate.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"}]})");
    }));

    picker->refreshButton()->click();
    ASSERT_TRUE(spinUntil([&] { return h.teamGate.waiting() == 1; }));
    // The picker goes while the workspaces are still held, before the second half of the refresh
    // has started, so that half can't depend on the picker being alive.
    picker.reset();
    h.teamGate.open();

    // The forced reload of the lists still follows the workspaces.
    EXPECT_TRUE(spinUntil([&] { return h.fake.requestsTo("GET", "team/w1/space").size() == 2U; }));
    h.settle();
}

TEST_F(PickerFixture, ClosingThePopoverTakesThePickerWithIt)
{
    h.signIn(QStringLiteral("ks_alpha"));
    PopoverWindow window;
    auto *root = new CapturePopoverView(*h.state, [] {});
    window.setContent(root);
    window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
    QApplication::processEvents();
    auto *signedIn = qobject_cast<SignedInPopoverView *>(root->faceWidget());
    ASSERT_NE(signedIn, nullptr);
    QTest::mouseClick(signedIn->locationButton(), Qt::LeftButton);
    auto *shown = qobject_cast<LocationPickerView *>(root->overlayHost()->topOverlay());
    ASSERT_NE(shown, nullptr);
    QTest::keyClicks(shown->searchField(), QStringLiteral("bug"));

    window.close();
    QApplication::processEvents();
    // The same window and content are shown again, so an overlay that had merely been hidden with
    // the window would reappear here.
    window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
    QApplication::processEvents();

    EXPECT_FALSE(root->overlayHost()->hasOverlay()) << "the picker covers the composer again";
    EXPECT_FALSE(signedIn->showLocationPicker());
    // Opened anew, it starts with an empty search.
    QTest::mouseClick(signedIn->locationButton(), Qt::LeftButton);
    // Fetched anew, because the earlier pointer was to the picker that went with the closed
    // popover.
    shown = qobject_cast<LocationPickerView *>(root->overlayHost()->topOverlay());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->searchField()->text().isEmpty());
    window.close();
    QApplication::processEvents();
    h.settle();
}
