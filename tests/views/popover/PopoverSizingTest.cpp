// The popover window around its pages: every page and overlay fits in it, whatever state
// the app started in.

#include "app/AppStateHarness.h"
#include "views/PopoverWindow.h"
#include "views/fields/FieldChipsRow.h"
#include "views/fields/PopoverChip.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/ComposerTestSupport.h"
#include "views/popover/LocationButton.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/TaskComposerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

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

// The popover window as the app has it, its content brought to signed in as a start case
// says.
struct PopoverWindowFixture
{
    AppStateHarness h;
    PopoverWindow window;
    CapturePopoverView *root = nullptr;

    // `withList`: a list is selected also when signing in after the content was built.
    void start(const StartCase &c, bool withList = false)
    {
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
            if (withList) {
                h.select(QStringLiteral("w1"), QStringLiteral("L1"));
                h.settle();
            }
        }
        window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
        QApplication::processEvents();
        ASSERT_NE(signedIn(), nullptr);
    }

    void finish()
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

    // The window's geometry once it has kept it over several rounds of events: a window
    // that goes on growing never settles.
    std::optional<QRect> settledGeometry()
    {
        std::optional<QRect> settled;
        int unchanged = 0;
        QRect last = window.geometry();
        spinUntil([&] {
            QApplication::processEvents();
            unchanged = window.geometry() == last ? unchanged + 1 : 0;
            last = window.geometry();
            return unchanged >= 5;
        });
        if (unchanged >= 5) {
            settled = last;
        }
        return settled;
    }
};

struct PopoverPages : PopoverWindowFixture, ::testing::TestWithParam<StartCase>
{
    void SetUp() override { start(GetParam()); }
    void TearDown() override { finish(); }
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
    ASSERT_TRUE(spinUntil([&] { return signedIn()->recordingSetupSheet() != nullptr; }));
    expectFits(signedIn()->recordingSetupSheet());
}

INSTANTIATE_TEST_SUITE_P(Starts, PopoverPages,
                         ::testing::Values(StartCase{"SignedInAtLaunch", true}, StartCase{"SignedInLater", false},
                                           StartCase{"OpenWhileConnecting", true, true}),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// --- Where an anchored page opens ---------------------------------------------------------

namespace {

// A page asking for `hint` that can do with `minimum` (a list that scrolls).
class SizedPage : public QWidget
{
public:
    SizedPage(QSize hint, QSize minimum)
        : m_hint(hint)
        , m_minimum(minimum)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimum; }

private:
    QSize m_hint;
    QSize m_minimum;
};

enum class Side { below, above, over };

// Heights and places written `screen ± n` count from the screen's available height.
constexpr int screen = 100000;

struct PlacementCase
{
    const char *name;
    int contentHeight;
    int anchorTop;
    int pageHeight;
    Side side;
    // Whether the window grows for the page.
    bool grows;
};

void PrintTo(const PlacementCase &c, std::ostream *out)
{
    *out << c.name;
}

struct AnchoredPagePlacement : ::testing::TestWithParam<PlacementCase>
{
};

} // namespace

TEST_P(AnchoredPagePlacement, ThePageOpensWhereTheScreenHoldsIt)
{
    const PlacementCase &c = GetParam();
    PopoverWindow window;
    const QRect available = window.screen()->availableGeometry();
    const auto at = [&](int value) { return value > screen / 2 ? available.height() + value - screen : value; };
    auto *host = new OverlayHost;
    auto *content = new QWidget;
    content->setFixedSize(380, at(c.contentHeight));
    auto *anchor = new QLabel(QStringLiteral("Anchor"), content);
    anchor->setGeometry(20, at(c.anchorTop), 100, 24);
    host->setContent(content);
    window.setContent(host);
    window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
    QApplication::processEvents();
    const QRect contentBefore = inWindow(content, &window);

    auto *page = new SizedPage(QSize(200, at(c.pageHeight)), QSize(200, 100));
    host->showOverlay(page, OverlayHost::Kind::popover, anchor);
    for (int round = 0; round < 5; ++round) {
        QApplication::processEvents();
    }
    const QRect placed = inWindow(page, &window);
    const QRect anchorRect = inWindow(anchor, &window);
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(placed))
        << "page " << placed.y() << ".." << placed.bottom() << " in a window " << window.height() << " high";
    EXPECT_TRUE(available.contains(window.geometry()))
        << "window " << window.y() << ".." << window.geometry().bottom() << " on a screen " << available.y() << ".."
        << available.bottom();
    EXPECT_EQ(inWindow(content, &window), contentBefore);
    switch (c.side) {
    case Side::below:
        EXPECT_GT(placed.top(), anchorRect.bottom());
        EXPECT_EQ(placed.height(), at(c.pageHeight));
        break;
    case Side::above:
        EXPECT_LT(placed.bottom(), anchorRect.top());
        EXPECT_EQ(placed.height(), at(c.pageHeight));
        break;
    case Side::over:
        // Taller than the screen: what the screen holds, the margins kept.
        EXPECT_EQ(window.height(), available.height());
        EXPECT_EQ(placed.height(), available.height() - 24);
        break;
    }
    if (c.grows) {
        EXPECT_EQ(window.height(), std::min(available.height(), placed.bottom() + 1 + 12));
    } else {
        EXPECT_EQ(window.height(), contentBefore.height());
    }

    host->closeOverlay(page);
    for (int round = 0; round < 5; ++round) {
        QApplication::processEvents();
    }
    EXPECT_EQ(window.size(), contentBefore.size()) << "the window did not shrink back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchoredPagePlacement,
    ::testing::Values(PlacementCase{"BelowWithinTheContent", 300, 20, 150, Side::below, false},
                      PlacementCase{"BelowGrowingTheWindow", 300, 260, 200, Side::below, true},
                      PlacementCase{"AboveWhereTheScreenEnds", screen - 40, screen - 80, 200, Side::above, false},
                      PlacementCase{"OverTheAnchorWhenNeitherSideHoldsIt", 300, 100, screen + 200, Side::over, true}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

// A page wider than the screen (a field's name of hundreds of letters that would not wrap)
// widens the popover only as far as the screen goes, as a tall one lengthens it.
TEST(WidePages, APageWiderThanTheScreenIsGivenTheScreensWidth)
{
    PopoverWindow window;
    const QRect available = window.screen()->availableGeometry();
    auto *host = new OverlayHost;
    auto *content = new QWidget;
    content->setFixedSize(380, 300);
    auto *anchor = new QLabel(QStringLiteral("Anchor"), content);
    anchor->setGeometry(20, 20, 100, 24);
    host->setContent(content);
    window.setContent(host);
    window.showAnchored(QRect(600, 0, 24, 24), QPoint(600, 10));
    QApplication::processEvents();
    const QSize before = window.size();

    for (const OverlayHost::Kind kind : {OverlayHost::Kind::sheet, OverlayHost::Kind::popover}) {
        SCOPED_TRACE(kind == OverlayHost::Kind::sheet ? "sheet" : "popover");
        const int wide = 3 * available.width();
        auto *page = new SizedPage(QSize(wide, 200), QSize(wide, 100));
        host->showOverlay(page, kind, anchor);
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
        EXPECT_EQ(window.width(), available.width());
        EXPECT_TRUE(available.contains(window.geometry()))
            << "window " << window.x() << ".." << window.geometry().right() << " on a screen " << available.x()
            << ".." << available.right();
        EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(inWindow(page, &window)))
            << "page " << inWindow(page, &window).x() << ".." << inWindow(page, &window).right();
        EXPECT_EQ(inWindow(content, &window).size(), content->size());

        host->closeOverlay(page);
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
        EXPECT_EQ(window.size(), before) << "the window did not shrink back";
    }
}

// --- The field chips' popovers ------------------------------------------------------------

namespace {

struct ChipCase
{
    const char *name;
    // The chips clicked in turn, by their accessible names: the first in the composer's row,
    // each later one in the popover the one before opened.
    std::vector<QString> chips;
    // What makes the last popover taller while it is open, as a person would; none if null.
    void (*grow)(QWidget *page) = nullptr;
};

// The button or check box of `page` with `text`, clicked.
void clickControl(QWidget *page, const QString &text)
{
    for (auto *control : page->findChildren<QAbstractButton *>()) {
        if (control->text() == text) {
            // Near the start: a check box takes clicks on its box and text only.
            QTest::mouseClick(control, Qt::LeftButton, {},
                              QPoint(std::min(10, control->width() / 2), control->height() / 2));
            QApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no control " << text.toStdString();
}

// A due date, then "Remind me": the reminder's lead row appears.
void remindOfADueDate(QWidget *page)
{
    clickControl(page, QStringLiteral("Tomorrow 9 AM"));
    clickControl(page, QStringLiteral("Remind me"));
}

// Letters in a number field: the warning appears under it.
void typeLettersInANumber(QWidget *page)
{
    auto *field = page->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("about two"));
    QApplication::processEvents();
}

void PrintTo(const ChipCase &c, std::ostream *out)
{
    *out << c.name;
}

// The composer of list L1 with the due date and tags chips and five custom fields of the
// list: the due date, tags, a date, a text and a number field stand in the row, a web
// address and a long text wait behind "More +2".
struct ChipPopovers : PopoverWindowFixture, ::testing::TestWithParam<std::tuple<StartCase, ChipCase>>
{
    void SetUp() override
    {
        h.fake.on("GET", "list/L1/field",
                  FakeReply::json(R"({"fields":[{"id":"cf-visit","name":"Visit","type":"date"},)"
                                  R"({"id":"cf-contact","name":"Contact","type":"short_text"},)"
                                  R"({"id":"cf-estimate","name":"Estimate","type":"number"},)"
                                  R"({"id":"cf-site","name":"Site","type":"url"},)"
                                  R"({"id":"cf-notes","name":"Notes","type":"text"}]})"));
        h.state->settings().mutate(
            [](AppSettings &s) { s.visibleDefaultFields = {DefaultField::dueDate, DefaultField::tags}; });
        // The desktop's notification service answers: the due date's reminder can be asked for.
        h.notificationCenter->authorized = true;
        start(std::get<0>(GetParam()), true);
    }
    void TearDown() override { finish(); }

    TaskComposerView *composer() const { return qobject_cast<TaskComposerView *>(signedIn()->content()); }

    // The chip named `name` among the children of `within`, or null.
    static PopoverChip *chipNamed(QWidget *within, const QString &name)
    {
        for (auto *chip : within->findChildren<PopoverChip *>()) {
            if (chip->accessibleName() == name && chip->isVisible()) {
                return chip;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_P(ChipPopovers, APopoverShowsWholeAndTheComposerStaysAsItWas)
{
    const ChipCase &c = std::get<1>(GetParam());
    ASSERT_NE(composer(), nullptr);
    ASSERT_TRUE(spinUntil(
        [&] { return composer()->chipsRow() != nullptr && composer()->chipsRow()->moreChip() != nullptr; }))
        << "the list's fields did not make the row";
    const std::optional<QRect> before = settledGeometry();
    ASSERT_TRUE(before);
    const QRect composerBefore = inWindow(composer(), &window);
    const QRect available = window.screen()->availableGeometry();

    QWidget *within = composer()->chipsRow();
    for (const QString &name : c.chips) {
        PopoverChip *chip = chipNamed(within, name);
        ASSERT_NE(chip, nullptr) << "no chip " << name.toStdString();
        const QRect chipBefore = inWindow(chip, &window);
        QTest::mouseClick(chip, Qt::LeftButton);
        QApplication::processEvents();
        QWidget *page = chip->popover();
        ASSERT_NE(page, nullptr) << name.toStdString() << " opened nothing";
        ASSERT_EQ(root->overlayHost()->topOverlay(), page);

        const std::optional<QRect> open = settledGeometry();
        ASSERT_TRUE(open) << "the window kept changing size, now " << window.width() << "x" << window.height();
        expectFits(page);
        EXPECT_TRUE(available.contains(*open))
            << "window " << open->y() << ".." << open->bottom() << " on a screen " << available.y() << ".."
            << available.bottom();
        // Nothing beneath moved or stretched to make room.
        EXPECT_EQ(inWindow(composer(), &window), composerBefore);
        EXPECT_EQ(inWindow(chip, &window), chipBefore) << name.toStdString();
        within = page;
    }
    if (c.grow != nullptr) {
        const int shorter = within->height();
        ASSERT_NO_FATAL_FAILURE(c.grow(within));
        ASSERT_TRUE(settledGeometry()) << "the window kept changing size, now " << window.width() << "x"
                                       << window.height();
        EXPECT_GT(within->height(), shorter) << "the popover did not grow";
        expectFits(within);
        EXPECT_TRUE(available.contains(window.geometry()));
        EXPECT_EQ(inWindow(composer(), &window), composerBefore);
    }
    saveShot(window, QStringLiteral("chip-popover-") + QString::fromLatin1(c.name) + QLatin1Char('-')
                         + QString::fromLatin1(std::get<0>(GetParam()).name));

    // A click beside each page closes it, newest first; the window goes back to its size.
    while (QWidget *page = root->overlayHost()->topOverlay()) {
        QTest::mouseClick(page->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
        QApplication::processEvents();
        ASSERT_NE(root->overlayHost()->topOverlay(), page) << "a click beside the page left it open";
    }
    const std::optional<QRect> after = settledGeometry();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size());
    EXPECT_EQ(inWindow(composer(), &window), composerBefore);
}

INSTANTIATE_TEST_SUITE_P(
    EachChip, ChipPopovers,
    ::testing::Combine(::testing::Values(StartCase{"SignedInAtLaunch", true}, StartCase{"SignedInLater", false}),
                       ::testing::Values(ChipCase{"DueDate", {QStringLiteral("Due date")}, remindOfADueDate},
                                         ChipCase{"Tags", {QStringLiteral("Tags")}},
                                         ChipCase{"DateField", {QStringLiteral("Visit")}},
                                         ChipCase{"TextField", {QStringLiteral("Contact")}},
                                         ChipCase{"NumberField", {QStringLiteral("Estimate")}, typeLettersInANumber},
                                         ChipCase{"More", {QStringLiteral("More +2")}},
                                         ChipCase{"TextFieldBehindMore",
                                                  {QStringLiteral("More +2"), QStringLiteral("Notes")}})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
