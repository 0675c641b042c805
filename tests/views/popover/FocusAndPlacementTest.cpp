/*
 * Runs the popover's widgets in a live Qt application and checks three things: where the window
 * lands, which widget holds the keyboard, and whether that can be seen. The placement tests
 * compute the expected corner from the screen's available area and compare it before and after the
 * content grows. The focus tests give a known field the keyboard first, then open, replace or
 * close something and ask the application who has it now. Since Qt applies layouts, activation and
 * deletion through its event loop, the tests pump events between an action and its check. Fixtures
 * and parameter structs carry the shared setup, so one test body serves several cases.
 */
#include "app/AppStateHarness.h"
#include "features/popover/SignInRules.h"
#include "views/PopoverWindow.h"
#include "views/WebLinkOpener.h"
#include "views/popover/BackgroundJobResultBanner.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SubmitDoneView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// --- Where the popover window stays while its content grows ---------------------------

QRect availableArea()
{
    // The part of the screen that panels and docks leave free. Positions are derived from it
    // rather than written as fixed numbers, so the placement tests do not depend on one screen
    // size or origin.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// One placement scenario. The places are functions of the available area instead of stored points,
// so they are worked out when the test runs and the screen is known.
struct GrowthCase
{
    const char *name;
    // The tray icon's place (none: the tray does not say) and the pointer, from the
    // screen's available area.
    std::function<std::optional<QRect>(const QRect &)> icon;
    std::function<QPoint(const QRect &)> cursor;
    QSize before;
    QSize after;
    // Where the window must be, from the available area, the icon and its size.
    std::function<QPoint(const QRect &, const std::optional<QRect> &, QSize)> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const GrowthCase &c, std::ostream *out)
{
    *out << c.name;
}

struct PopoverGrowth : ::testing::TestWithParam<GrowthCase>
{
    PopoverWindow window;
    QWidget *content = new QWidget;

    PopoverGrowth() { window.setContent(content); }
    ~PopoverGrowth() override
    {
        // The body of the destructor runs while the members still exist, so events caused by
        // closing are handled before the window is destroyed.
        window.close();
        QApplication::processEvents();
    }

    // The content asks for another size; the window follows once its layout has run.
    void resizeContent(QSize size)
    {
        content->setFixedSize(size);
        // A failed assertion here leaves only this helper. The calling test goes on to its own
        // position checks, so one growth that never arrives can report several failures.
        ASSERT_TRUE(spinUntil([&] { return window.size() == size; })) << window.width() << "x" << window.height();
        QApplication::processEvents();
    }
};

// Pixels expected between the anchor and the nearest edge of the window. It is this test's own
// number and has to change together with the distance the window keeps.
constexpr int gap = 4;

} // namespace

TEST_P(PopoverGrowth, AGrownPopoverMovesToStayOnScreenAtItsAnchor)
{
    const GrowthCase &c = GetParam();
    const QRect area = availableArea();
    // Worked out once and then used both to open the window and to compute the expected corner, so
    // the two cannot disagree about the anchor.
    const std::optional<QRect> icon = c.icon(area);
    content->setFixedSize(c.before);
    window.showAnchored(icon, c.cursor(area));
    QApplication::processEvents();
    ASSERT_TRUE(window.isShown());
    ASSERT_EQ(window.size(), c.before);
    // The same formula is applied to the size before and after growth. A window that was placed
    // rightly at first but merely kept its corner fails the second comparison wherever the formula
    // depends on the size that changed.
    EXPECT_EQ(window.pos(), c.expected(area, icon, c.before));

    resizeContent(c.after);

    EXPECT_EQ(window.pos(), c.expected(area, icon, c.after));
    // Independent of the expected point: the window's whole rectangle must lie in the area, which
    // would also expose a formula that itself leads off the screen.
    EXPECT_TRUE(area.contains(window.geometry())) << "off the screen at " << window.x() << "," << window.y();
}

// QRect::right() and bottom() name the last pixel inside the rectangle, so the formulas add 1 to
// get the edge. The cases with an icon put the pointer in the top left corner, far from the icon,
// so a window placed by the pointer would fail them. The examples below take an area of 800 by 600
// at the origin.
INSTANTIATE_TEST_SUITE_P(
    Anchors, PopoverGrowth,
    ::testing::Values(
        // Under an icon in the middle of a top panel: still centred below it.
        GrowthCase{"IconInTheMiddleOfATopPanel",
                   [](const QRect &a) { return std::optional<QRect>(QRect(a.center().x() - 12, a.top(), 24, 24)); },
                   [](const QRect &a) { return a.topLeft(); }, QSize(200, 100), QSize(300, 160),
                   [](const QRect &, const std::optional<QRect> &icon, QSize size) {
                       // The area's centre is x 399, so the icon spans 387 to 410 with its centre
                       // at 398, and its bottom is 23. At 300 wide the window starts at 398 - 150
                       // = 248, at 200 wide at 298; y is 23 + 1 + 4 = 28 both times.
                       return QPoint(icon->center().x() - size.width() / 2, icon->bottom() + 1 + gap);
                   }},
        // Under an icon at the right end of a top panel: the wider window moves left.
        GrowthCase{"IconAtTheRightEndOfATopPanel",
                   [](const QRect &a) { return std::optional<QRect>(QRect(a.right() - 30, a.top(), 24, 24)); },
                   [](const QRect &a) { return a.topLeft(); }, QSize(200, 100), QSize(360, 100),
                   [](const QRect &a, const std::optional<QRect> &icon, QSize size) {
                       // The icon's centre is x 780, so centring a window 360 wide would put it at
                       // 600 and its right side at 960, past the edge. It is held at 800 - 360 =
                       // 440 instead. The first size is held back too: 800 - 200 = 600.
                       return QPoint(a.right() + 1 - size.width(), icon->bottom() + 1 + gap);
                   }},
        // Above an icon of a bottom panel: the taller window moves up, its foot above the icon.
        GrowthCase{"IconOfABottomPanel",
                   [](const QRect &a) {
                       // An icon 24 high whose top is at bottom - 23 ends exactly on the area's
                       // last row: 576 to 599 in the example.
                       return std::optional<QRect>(QRect(a.center().x() - 12, a.bottom() - 23, 24, 24));
                   },
                   [](const QRect &a) { return a.topLeft(); }, QSize(200, 100), QSize(200, 300),
                   [](const QRect &, const std::optional<QRect> &icon, QSize size) {
                       // The top goes from 576 - 4 - 100 = 472 to 576 - 4 - 300 = 272, while the
                       // foot stays at 572. The width does not change, so neither does x.
                       return QPoint(icon->center().x() - size.width() / 2, icon->top() - gap - size.height());
                   }},
        // No icon place: at the pointer, which was near the lower right corner when it opened.
        GrowthCase{"PointerInTheLowerRightCorner", [](const QRect &) { return std::optional<QRect>(); },
                   [](const QRect &a) { return a.bottomRight() - QPoint(10, 10); }, QSize(200, 100), QSize(320, 260),
                   [](const QRect &a, const std::optional<QRect> &, QSize size) {
                       // The pointer is at (789, 589). The window, 320 by 260, is held at x 800 -
                       // 320 = 480 and stands above the pointer at y 589 - 4 - 260 = 325; below it
                       // there would be no room.
                       return QPoint(a.right() + 1 - size.width(), a.bottom() - 10 - gap - size.height());
                   }}),
    [](const ::testing::TestParamInfo<GrowthCase> &info) { return std::string(info.param.name); });

// Closing must not leave an old position or size behind: the second opening differs from the first
// in both icon and content size, and each has to count.
TEST(PopoverWindowPlacement, AReopenedPopoverTakesItsNewAnchorAndCurrentSize)
{
    const QRect area = availableArea();
    PopoverWindow window;
    auto *content = new QWidget;
    content->setFixedSize(200, 100);
    window.setContent(content);
    const QRect rightIcon(area.right() - 30, area.top(), 24, 24);
    window.showAnchored(rightIcon, area.topLeft());
    QApplication::processEvents();
    // Centred under this icon the window would pass the right edge, so its right side is expected
    // on the edge itself.
    EXPECT_EQ(window.pos(), QPoint(area.right() + 1 - 200, rightIcon.bottom() + 1 + gap));
    window.close();
    QApplication::processEvents();
    // The next step is meant to happen to a closed window; were it still open, this would only
    // repeat the growth test.
    ASSERT_FALSE(window.isShown());

    // Grown while closed, then opened under another icon: placed for both at once.
    content->setFixedSize(300, 150);
    QApplication::processEvents();
    const QRect middleIcon(area.center().x() - 12, area.top(), 24, 24);
    window.showAnchored(middleIcon, area.topLeft());
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(300, 150));
    // 150 is half of the new width of 300. A window still placed for the old width would start 100
    // left of the icon's centre instead.
    EXPECT_EQ(window.pos(), QPoint(middleIcon.center().x() - 150, middleIcon.bottom() + 1 + gap));
    window.close();
    QApplication::processEvents();
}

// --- Where the keyboard goes when pages open and close --------------------------------

namespace {

// A shown, active window. The offscreen platform activates a window that asks to be, so
// the focus asserted here is the application's real focus, not only the window's.
void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    // Focus belongs to the active window, so setting it earlier would not yet show in focused(). A
    // failure here leaves only this helper, and the callers assert the focus themselves right
    // afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();
}

// Null when no widget of the application has the keyboard, which is why the failure messages check
// it before reading a name.
QWidget *focused()
{
    return QApplication::focusWidget();
}

// The popover's content under the pages: two fields, the second one holding the keyboard.
struct OverlayFixture : ::testing::Test
{
    QWidget window;
    OverlayHost *host = nullptr;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        host = new OverlayHost(&window);
        layout->addWidget(host);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        first = new QLineEdit(content);
        first->setObjectName(QStringLiteral("first"));
        second = new QLineEdit(content);
        second->setObjectName(QStringLiteral("second"));
        column->addWidget(first);
        column->addWidget(second);
        column->addWidget(new QPushButton(QStringLiteral("Create"), content));
        host->setContent(content);
        window.resize(420, 320);
        showActive(window);
        // The second field on purpose: if closing a page simply went to the first control of the
        // content, the tests would notice, because only the remembered widget is right.
        second->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focused(), second);
    }

    // Closes a page and lets the consequences finish. processEvents() does not by itself carry out
    // a deleteLater() requested at this loop level, so those deletions are delivered explicitly.
    // The page's pointer, and pointers to widgets inside it, must not be used after this call.
    void close(QWidget *page)
    {
        host->closeOverlay(page);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

struct PageCase
{
    const char *name;
    OverlayHost::Kind kind;
    // Builds the page and says which of its widgets must hold the keyboard once shown.
    std::function<QWidget *(QWidget **target)> build;
};

void PrintTo(const PageCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds the parameter to the plain fixture instead of building it in, so the TEST_F tests below can
// use OverlayFixture without one.
struct OverlayFocus : OverlayFixture, ::testing::WithParamInterface<PageCase>
{
};

// Builds a page whose first three widgets cannot take the keyboard: a plain label, a hidden button
// and a disabled field. The fourth is therefore the one expected to get it, and the button after
// it must not.
QWidget *pageWithSkippedControls(QWidget **target)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new QLabel(QStringLiteral("Title"), page));
    auto *hidden = new QPushButton(QStringLiteral("Accounts"), page);
    // Hidden explicitly, so showing the page later does not bring it back as it would a child that
    // was merely not shown yet.
    hidden->setVisible(false);
    column->addWidget(hidden);
    auto *disabled = new QLineEdit(page);
    disabled->setEnabled(false);
    column->addWidget(disabled);
    auto *field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("firstReachable"));
    column->addWidget(field);
    column->addWidget(new QPushButton(QStringLiteral("Save"), page));
    *target = field;
    return page;
}

// Builds a page with two usable controls ahead of the field. Going by order would pick the first
// button, so only respecting the page's focus proxy leads to the target.
QWidget *pageWithFocusProxy(QWidget **target)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new QPushButton(QStringLiteral("Menu"), page));
    column->addWidget(new QComboBox(page));
    auto *field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("proxy"));
    column->addWidget(field);
    page->setFocusProxy(field);
    *target = field;
    return page;
}

} // namespace

TEST_P(OverlayFocus, APageTakesTheKeyboardAndClosingItGivesItBack)
{
    const PageCase &c = GetParam();
    QWidget *target = nullptr;
    QWidget *page = c.build(&target);
    // Only the popover kind is given an anchor here, the content's first field. It is not the
    // field that had the keyboard, so returning to the anchor on closing would fail the last
    // check.
    host->showOverlay(page, c.kind, c.kind == OverlayHost::Kind::popover ? first : nullptr);
    QApplication::processEvents();
    EXPECT_EQ(focused(), target) << (focused() != nullptr ? focused()->objectName().toStdString() : "none");
    EXPECT_TRUE(target->hasFocus());

    close(page);

    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(focused(), second) << (focused() != nullptr ? focused()->objectName().toStdString() : "none");
}

// Both kinds of overlay with both kinds of page, so the rule for choosing the focus is shown not
// to depend on how the page is presented.
INSTANTIATE_TEST_SUITE_P(
    Pages, OverlayFocus,
    ::testing::Values(PageCase{"SheetFirstReachableControl", OverlayHost::Kind::sheet, pageWithSkippedControls},
                      PageCase{"PopoverFirstReachableControl", OverlayHost::Kind::popover, pageWithSkippedControls},
                      PageCase{"SheetFocusProxy", OverlayHost::Kind::sheet, pageWithFocusProxy},
                      PageCase{"PopoverFocusProxy", OverlayHost::Kind::popover, pageWithFocusProxy}),
    [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

// Stacks a popover on a sheet. When the popover opens, the keyboard is already inside the sheet,
// so the place to return to at the end has to be the one from before the sheet.
TEST_F(OverlayFixture, OnlyClosingTheLastPageGivesTheKeyboardBack)
{
    QWidget *sheetField = nullptr;
    QWidget *sheet = pageWithSkippedControls(&sheetField);
    host->showOverlay(sheet, OverlayHost::Kind::sheet);
    QWidget *popoverField = nullptr;
    QWidget *inner = pageWithFocusProxy(&popoverField);
    host->showOverlay(inner, OverlayHost::Kind::popover, first);
    QApplication::processEvents();
    EXPECT_EQ(focused(), popoverField);

    close(inner);
    EXPECT_EQ(host->topOverlay(), sheet);
    EXPECT_NE(focused(), second) << "the content takes no input while a page is shown";
    // isEnabled() is also false when a parent is disabled, so this holds whether the field or the
    // content around it is switched off.
    EXPECT_FALSE(second->isEnabled());

    close(sheet);
    EXPECT_EQ(focused(), second) << "where it was before the first page opened";
}

TEST_F(OverlayFixture, EscapeInAnInnerPopoverClosesItAndGivesTheKeyboardBack)
{
    QWidget *field = nullptr;
    QWidget *page = pageWithFocusProxy(&field);
    host->showOverlay(page, OverlayHost::Kind::popover, first);
    QApplication::processEvents();
    ASSERT_EQ(focused(), field);

    // The key is sent to the field that holds the keyboard, as a real key press would be, and the
    // test makes no closeOverlay() call: closing has to follow from the key alone.
    QTest::keyClick(field, Qt::Key_Escape);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(focused(), second);
}

TEST_F(OverlayFixture, AFieldHiddenMeanwhileIsNotGivenTheKeyboard)
{
    QWidget *field = nullptr;
    QWidget *page = pageWithSkippedControls(&field);
    host->showOverlay(page, OverlayHost::Kind::sheet);
    // The remembered field disappears while the page covers it. What receives the keyboard instead
    // is left open; the test only demands that it is not a widget nobody can see.
    second->hide();
    QApplication::processEvents();

    close(page);

    EXPECT_NE(focused(), second);
    EXPECT_FALSE(second->hasFocus());
}

// --- The list picker's search field, inside the popover --------------------------------

TEST(LocationPickerFocus, OpenedAsAPageTheSearchFieldTakesTheKeyboard)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    {
        // The inner block destroys the window, and with it the picker that was built on the
        // harness's state, before the harness is settled and destroyed.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *host = new OverlayHost(&window);
        layout->addWidget(host);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *anchor = new QPushButton(QStringLiteral("Product › Backlog"), content);
        auto *name = new QLineEdit(content);
        column->addWidget(anchor);
        column->addWidget(name);
        host->setContent(content);
        window.resize(420, 520);
        showActive(window);
        name->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focused(), name);

        auto *picker = new LocationPickerView(*h.state, [] {}, [] {});
        // The proxy must already be there after construction, because the host is handed the
        // picker straight away, before its rows have loaded.
        EXPECT_EQ(picker->focusProxy(), picker->searchField());
        host->showOverlay(picker, OverlayHost::Kind::popover, anchor);
        // Waits for the rows and for the last request to end, so the focus is checked after the
        // loading, when a rebuilt list could have taken it away.
        ASSERT_TRUE(spinUntil([&] {
            return picker->shownContent() == LocationPickerContent::rows && h.fake.inFlight() == 0;
        }));
        QApplication::processEvents();

        // Not the account menu or the workspace choice ahead of it.
        EXPECT_EQ(focused(), picker->searchField());
        // These keys are delivered to the field directly, so they show that it accepts text; that
        // it has the real focus is shown by the comparison before.
        QTest::keyClicks(picker->searchField(), QStringLiteral("bug"));
        EXPECT_EQ(picker->searchField()->text(), QStringLiteral("bug"));

        host->closeOverlay(picker);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(focused(), name);
    }
    h.settle();
}

// --- The result's main button ----------------------------------------------------------

namespace {

// Builds a result from its id: "t1" gets the title "Task t1" and, if asked for, a link ending in
// the same id; otherwise the link is absent rather than empty.
CreatedTask createdTask(const QString &id, bool withLink)
{
    return CreatedTask{id, QStringLiteral("Task ") + id,
                       withLink ? std::optional<QString>(QStringLiteral("https://app.kestrik.test/t/") + id)
                                : std::nullopt,
                       std::nullopt};
}

// Both ids are new on each call, so several failures in one result stay distinct even with equal
// file names.
AttachmentUploadFailure uploadFailure(const QString &file)
{
    StagedAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = file;
    return AttachmentUploadFailure{QUuid::createUuid(), attachment, QStringLiteral("Too large")};
}

// The popover's "Create" tab as the result replaces the composer: the composer's field
// holds the keyboard until the result appears in its place.
struct ResultFixture : ::testing::Test
{
    // Declared before the window, and so destroyed after it: the result views placed in the window
    // are built on this harness's state.
    AppStateHarness h;
    QWidget window;
    QVBoxLayout *column = nullptr;
    QLineEdit *composerField = nullptr;

    void SetUp() override
    {
        column = new QVBoxLayout(&window);
        composerField = new QLineEdit(&window);
        column->addWidget(composerField);
        window.resize(480, 360);
        showActive(window);
        composerField->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focused(), composerField);
    }

    // Puts `result` where the composer was.
    void replaceComposer(QWidget *result)
    {
        // Hidden before the result is added, so the composer cannot keep the keyboard and the
        // appearance of the result decides who has it.
        composerField->hide();
        column->addWidget(result);
        result->show();
        QApplication::processEvents();
    }
};

struct SingleResultCase
{
    const char *name;
    bool withLink;
    std::size_t failedUploads;
    // Decides whether the view gets an id to retry with or nothing at all.
    bool retryable;
};

void PrintTo(const SingleResultCase &c, std::ostream *out)
{
    *out << c.name;
}

struct SubmitDoneFocus : ResultFixture, ::testing::WithParamInterface<SingleResultCase>
{
};

struct BulkResultCase
{
    const char *name;
    // One entry for each created task, telling whether it has a link; an empty list means that
    // nothing was created.
    std::vector<bool> createdWithLinks;
    std::size_t failed;
    bool retryable;
};

void PrintTo(const BulkResultCase &c, std::ostream *out)
{
    *out << c.name;
}

struct BulkDoneFocus : ResultFixture, ::testing::WithParamInterface<BulkResultCase>
{
};

} // namespace

// "Done", never a button that opens or copies: keys typed for the next task may come first.
TEST_P(SubmitDoneFocus, DoneTakesTheKeyboardWhenTheResultAppears)
{
    const SingleResultCase &c = GetParam();
    std::vector<AttachmentUploadFailure> failures;
    for (std::size_t i = 0; i < c.failedUploads; ++i) {
        failures.push_back(uploadFailure(QStringLiteral("file%1.png").arg(i)));
    }
    auto *done = new SubmitDoneView(*h.state, createdTask(QStringLiteral("t1"), c.withLink), std::move(failures),
                                    c.retryable ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
    replaceComposer(done);

    // The cast yields null both when nothing has the focus and when something other than a push
    // button has it; the message of the assertion tells the two apart.
    auto *button = qobject_cast<QPushButton *>(focused());
    ASSERT_NE(button, nullptr) << (focused() != nullptr ? focused()->metaObject()->className() : "none");
    EXPECT_EQ(button->text(), QStringLiteral("Done"));
    EXPECT_EQ(button, done->doneButton());
    // The retry button must exist exactly when there are failed uploads and an id to retry them
    // with. With no failures it must be missing, with two failures and an id it must be present.
    EXPECT_EQ(done->retryUploadsButton() != nullptr, c.failedUploads > 0 && c.retryable);
}

INSTANTIATE_TEST_SUITE_P(
    Results, SubmitDoneFocus,
    ::testing::Values(SingleResultCase{"WithLink", true, 0, false}, SingleResultCase{"WithoutLink", false, 0, false},
                      SingleResultCase{"WithLinkAndFailedUploads", true, 2, true},
                      SingleResultCase{"WithoutLinkAndAFailedUpload", false, 1, true}),
    [](const ::testing::TestParamInfo<SingleResultCase> &info) { return std::string(info.param.name); });

TEST_F(ResultFixture, TheResultTakesTheKeyboardOnlyTheFirstTimeItAppears)
{
    auto *done = new SubmitDoneView(*h.state, createdTask(QStringLiteral("t1"), true), {}, std::nullopt);
    // Another place to type, on show before the result appears, so the result has to take the
    // keyboard even though a usable field is there.
    auto *elsewhere = new QLineEdit(&window);
    column->addWidget(elsewhere);
    elsewhere->show();
    replaceComposer(done);
    ASSERT_EQ(focused(), done->doneButton());

    elsewhere->setFocus(Qt::OtherFocusReason);
    // Hiding and showing again stands for a later appearance. By now the keyboard is in the other
    // field, and a view that took the focus on each show would pull it away.
    done->hide();
    done->show();
    QApplication::processEvents();

    EXPECT_EQ(focused(), elsewhere);
}

TEST_P(BulkDoneFocus, DoneTakesTheKeyboardWhenTheResultAppears)
{
    const BulkResultCase &c = GetParam();
    std::vector<CreatedTask> created;
    for (std::size_t i = 0; i < c.createdWithLinks.size(); ++i) {
        created.push_back(createdTask(QStringLiteral("t%1").arg(i + 1), c.createdWithLinks[i]));
    }
    std::vector<BulkFailure> failures;
    for (std::size_t i = 0; i < c.failed; ++i) {
        failures.push_back(
            BulkFailure{QUuid::createUuid(), QStringLiteral("Line %1").arg(i), QStringLiteral("Refused")});
    }
    auto *done = new BulkDoneView(*h.state, std::move(created), std::move(failures),
                                  c.retryable ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt);
    replaceComposer(done);

    EXPECT_EQ(focused(), done->doneButton());
    // If nothing had the focus and there were no button, the comparison above would match null
    // with null, so the button's existence is checked separately before its text is read.
    ASSERT_NE(done->doneButton(), nullptr);
    EXPECT_EQ(done->doneButton()->text(), QStringLiteral("Done"));
}

// The case without created tasks has no task rows to offer, only failures, and Done must still
// take the keyboard.
INSTANTIATE_TEST_SUITE_P(
    Results, BulkDoneFocus,
    ::testing::Values(BulkResultCase{"AllCreatedWithLinks", {true, true, true}, 0, false},
                      BulkResultCase{"SomeFailedRetryable", {true, true}, 2, true},
                      BulkResultCase{"NoneCreated", {}, 3, true},
                      BulkResultCase{"CreatedWithoutLinks", {false, false}, 0, false}),
    [](const ::testing::TestParamInfo<BulkResultCase> &info) { return std::string(info.param.name); });

// --- The focus drawn on the popover's own controls --------------------------------------

TEST(KeyboardFocusDrawing, EveryControlTheKeyboardReachesShowsIt)
{
    AppStateHarness h;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // Two tasks, because the title is examined on the first row and the copy button on the second.
    auto *bulk = new BulkDoneView(*h.state, {createdTask(QStringLiteral("t1"), true), createdTask(QStringLiteral("t2"), true)},
                                  {}, std::nullopt);
    column->addWidget(bulk);
    auto *banner = new BackgroundJobResultBanner(
        *h.state,
        BackgroundJobResult{BackgroundJobResult::CreateFailed{QStringLiteral("Fix login"), QStringLiteral("Refused"),
                                                              QUuid::createUuid()}});
    column->addWidget(banner);
    showActive(window);

    struct Control
    {
        const char *which;
        QWidget *widget;
    };
    const std::vector<Control> controls{
        {"a created task's title", bulk->titleButton(0)},
        {"a created task's copy button", bulk->copyButton(1)},
        {"the banner's dismiss button", banner->dismissButton()},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.which);
        ASSERT_NE(c.widget, nullptr);
        // The policy is a set of flags, so the Tab bit is tested by itself; a control that also
        // takes focus by click passes as well.
        EXPECT_TRUE((c.widget->focusPolicy() & Qt::TabFocus) != 0) << "Tab never reaches it";
        // Moves the focus to a neutral button first. Otherwise the control could already have it
        // when the first picture is taken, and the two pictures would be the same for the wrong
        // reason.
        bulk->doneButton()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage without = c.widget->grab().toImage();
        // The reason is passed as Tab because a style may draw the focus only when it came from
        // the keyboard.
        c.widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Without real focus the second picture would prove nothing, so the comparison is not
        // reached in that case.
        ASSERT_TRUE(c.widget->hasFocus());
        EXPECT_NE(c.widget->grab().toImage(), without) << "focused, it looks the same";
    }

    // The banner's retry is an ordinary button, not the prominent one.
    ASSERT_NE(banner->retryButton(), nullptr);
    EXPECT_FALSE(banner->retryButton()->isDefault());
}

TEST(KeyboardFocusDrawing, TheTokenHelpLinkIsReachedWithTabAndOpensWithReturn)
{
    AppStateHarness h;
    std::vector<QUrl> opened;
    WebLinkOpener::setHandlerForTesting([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    // The handler is global and writes to a local list. The guard is declared after the list and
    // so runs before the list is destroyed, also when an assertion ends the test early.
    const auto restore = qScopeGuard([] { WebLinkOpener::setHandlerForTesting({}); });
    OnboardingView view(*h.state);
    showActive(view);
    auto *link = view.findChild<QLabel *>(QStringLiteral("tokenHelpLink"));
    ASSERT_NE(link, nullptr);

    // Tab by Tab from the token field, with a token so Connect takes its turn too.
    auto *field = view.findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("ks_x"));
    // Asks for the focused widget anew at each step, since a Tab moves it. The limit of four keeps
    // the loop from running forever if the link is not in the Tab order.
    for (int tab = 0; tab < 4 && focused() != link; ++tab) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    ASSERT_EQ(focused(), link) << "Tab never reaches the link";
    QTest::keyClick(link, Qt::Key_Return);
    QApplication::processEvents();
    // Exactly one opening, which also guards the access to the first entry below.
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], SignInRules::tokenHelpAddress());
}

TEST(BulkResultLayout, TheResultIsCentredInATallerPopover)
{
    AppStateHarness h;
    BulkDoneView view(*h.state, {createdTask(QStringLiteral("t1"), true)}, {}, std::nullopt);
    view.resize(380, 420);
    // The positions measured below exist only after the layout has run, which happens with showing
    // and handling events.
    view.show();
    QApplication::processEvents();
    auto *headline = view.findChild<QLabel *>(QStringLiteral("headline"));
    ASSERT_NE(headline, nullptr);
    // Both free spaces are measured in the view's own coordinates: from its top to the headline,
    // and from the foot of Done to its bottom. With the headline at 120 and the foot of Done at
    // 302 in a view 420 high, they are 120 and 118; the difference of 2 is within the 4 pixels
    // allowed.
    const int above = headline->mapTo(&view, QPoint(0, 0)).y();
    const int below = view.height() - view.doneButton()->mapTo(&view, QPoint(0, view.doneButton()->height())).y();
    EXPECT_LE(std::abs(above - below), 4) << above << " above, " << below << " below";
}
