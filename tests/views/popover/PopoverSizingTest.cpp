// The popover window around its pages: every page and overlay fits in it, whatever state
// the app started in.

#include "app/AppStateHarness.h"
#include "views/PopoverWindow.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/LocationButton.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/TaskComposerView.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Where `page` lies in the popover window.
QRect inWindow(QWidget *page, QWidget *window)
{
    return QRect(page->mapTo(window, QPoint(0, 0)), page->size());
}

void makeActive(AppStateHarness &h, std::int64_t userID)
{
    h.state->settings().mutate([&](AppSettings &s) {
        s.accounts.push_back(StoredAccount{userID, QStringLiteral("user"), std::nullopt, std::nullopt, std::nullopt});
        s.activeAccountID = userID;
    });
}

struct StartCase
{
    const char *name;
    // Brings the harness to signed in, with the popover's content already built (as at
    // launch) or not yet, and the popover open while the stored token is checked or not.
    bool contentBuiltFirst;
    bool openWhileConnecting = false;
};

void PrintTo(const StartCase &c, std::ostream *out)
{
    *out << c.name;
}

struct PopoverPages : ::testing::TestWithParam<StartCase>
{
    AppStateHarness h;
    PopoverWindow window;
    CapturePopoverView *root = nullptr;

    void SetUp() override
    {
        const StartCase &c = GetParam();
        if (c.contentBuiltFirst) {
            // A launch with a stored account: the popover is made before the token's check.
            h.storeToken(1, "ks_alpha");
            makeActive(h, 1);
            // The list of the last run comes back with its chips.
            h.state->settings().mutate([](AppSettings &s) {
                s.lastLocation = SavedLocation{QStringLiteral("w1"), QStringLiteral("L1"), QStringLiteral("Backlog"),
                                               QStringLiteral("Product")};
            });
            root = new CapturePopoverView(*h.state, [] {});
            window.setContent(root);
            if (c.openWhileConnecting) {
                window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
                QApplication::processEvents();
            }
            h.state->bootstrap();
            ASSERT_TRUE(spinUntil([&] { return h.selectedListID().has_value() && h.fake.inFlight() == 0; }));
        } else {
            h.signIn(QStringLiteral("ks_alpha"));
            root = new CapturePopoverView(*h.state, [] {});
            window.setContent(root);
        }
        window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
        QApplication::processEvents();
        ASSERT_NE(signedIn(), nullptr);
    }

    void TearDown() override
    {
        window.close();
        QApplication::processEvents();
        h.settle();
    }

    SignedInPopoverView *signedIn() const { return qobject_cast<SignedInPopoverView *>(root->faceWidget()); }

    // The page fits: inside the window, and given at least the size it needs.
    void expectFits(QWidget *page)
    {
        ASSERT_TRUE(spinUntil([&] {
            QApplication::processEvents();
            return QRect(QPoint(0, 0), window.size()).contains(inWindow(page, &window));
        })) << "page " << inWindow(page, &window).x() << "," << inWindow(page, &window).y() << " "
            << page->width() << "x" << page->height() << " in a window of " << window.width() << "x"
            << window.height();
        const QSize needed = page->minimumSizeHint().expandedTo(page->minimumSize());
        EXPECT_GE(page->width(), needed.width());
        EXPECT_GE(page->height(), needed.height());
    }
};

} // namespace

TEST_P(PopoverPages, ThePickerFitsAndItsLastListCanBeScrolledTo)
{
    // Enough lists to scroll.
    std::string lists = R"({"lists":[)";
    for (int i = 0; i < 40; ++i) {
        lists += (i > 0 ? "," : "") + std::string(R"({"id":"M)") + std::to_string(i) + R"(","name":"List )"
               + std::to_string(100 + i) + "\"}";
    }
    h.fake.on("GET", "space/s1/list", FakeReply::json(lists + "]}"));
    QTest::mouseClick(signedIn()->locationButton(), Qt::LeftButton);
    auto *picker = qobject_cast<LocationPickerView *>(root->overlayHost()->topOverlay());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(spinUntil([&] { return picker->shownContent() == LocationPickerContent::rows; }));
    expectFits(picker);

    // The last list comes into sight within the window.
    QListView *rows = picker->listView();
    rows->scrollToBottom();
    QApplication::processEvents();
    const QModelIndex last = rows->model()->index(rows->model()->rowCount() - 1, 0);
    const QRect lastRow(rows->viewport()->mapTo(&window, rows->visualRect(last).topLeft()), rows->visualRect(last).size());
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(lastRow))
        << "last row at " << lastRow.y() << ".." << lastRow.bottom() << ", window " << window.height() << " high";
}

TEST_P(PopoverPages, TheRecordingSetupSheetFits)
{
    h.state->startScreenRecording(ScreenRecordingStartMode::appendToDraft());
    auto *composer = qobject_cast<TaskComposerView *>(signedIn()->content());
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return composer->recordingSetupSheet() != nullptr; }));
    expectFits(composer->recordingSetupSheet());
}

INSTANTIATE_TEST_SUITE_P(Starts, PopoverPages,
                         ::testing::Values(StartCase{"SignedInAtLaunch", true}, StartCase{"SignedInLater", false},
                                           StartCase{"OpenWhileConnecting", true, true}),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });
