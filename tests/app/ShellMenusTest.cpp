// The shell's menus and the tray item's clicks, with the real widgets under the offscreen
// platform: the tray's right-click menu, the account menu and the template menu.

#include "app/AppDelegate.h"
#include "app/AppStateHarness.h"
#include "app/TrayController.h"
#include "platform/FakeStatusItem.h"
#include "views/PopoverWindow.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/TaskComposerView.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrik;
using namespace kestrik::test;

namespace {

Bookmark quickLink(const QString &name, const QString &url)
{
    Bookmark bookmark;
    bookmark.name = name;
    bookmark.urlString = url;
    return bookmark;
}

// The row of `menu` (or of its submenus) that shows `text`.
QAction *rowShowing(QMenu *menu, const QString &text)
{
    // Emitted by hand because the menu is not popped up here, and a menu that fills itself on
    // opening, as the tray's does, would otherwise still hold the rows of the time before.
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        // What the menu draws: a doubled "&" as one, a single one as the mnemonic's mark.
        if (action->iconText() == text) {
            return action;
        }
        // Depth first: a row's own text is compared before its submenu is searched, and a submenu
        // without the text just lets the loop go on to the next row.
        if (QMenu *submenu = action->menu()) {
            if (QAction *inner = rowShowing(submenu, text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

} // namespace

TEST(TrayMenu, EachOpeningRebuildsItWithOneQuickLinksSubmenu)
{
    std::vector<Bookmark> bookmarks{quickLink(QStringLiteral("Board"), QStringLiteral("https://b.example")),
                                    quickLink(QStringLiteral("Docs"), QStringLiteral("https://d.example"))};
    // The lambda captures the vector by reference, so clearing it further down changes what the
    // next rebuild reads without handing the tray a new list.
    TrayController tray(std::make_unique<platform::FakeStatusItem>(), [&] { return bookmarks; });
    for (int opening = 0; opening < 10; ++opening) {
        Q_EMIT tray.menu().aboutToShow();
    }
    QApplication::processEvents();
    // Counts the submenus still parented to the menu, so one left behind by an earlier opening
    // would raise the size above 1.
    const QList<QMenu *> submenus = tray.menu().findChildren<QMenu *>();
    ASSERT_EQ(submenus.size(), 1);
    EXPECT_EQ(submenus.front()->actions().size(), 2);

    // Without quick links there is no submenu at all.
    bookmarks.clear();
    Q_EMIT tray.menu().aboutToShow();
    // Checked straight after the signal with no events run in between: the old submenu has to stop
    // being a child during the rebuild itself.
    EXPECT_TRUE(tray.menu().findChildren<QMenu *>().isEmpty());
}

// An action's text treats "&" as markup. "R&D" stored unescaped would be drawn as "RD" with Alt+D
// as its mnemonic, so rowShowing() would find no row; escaped to "R&&D" it is drawn as written.
// "Tom && Jerry" needs four in a row to keep its two.
TEST(ShellMenus, NamesTheUserGaveShowAsWritten)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    views::CapturePopoverView popover(*h.state, [] {});
    popover.show();
    QApplication::processEvents();
    auto *signedIn = qobject_cast<views::SignedInPopoverView *>(popover.faceWidget());
    ASSERT_NE(signedIn, nullptr);
    auto *composer = qobject_cast<views::TaskComposerView *>(signedIn->content());
    ASSERT_NE(composer, nullptr);
    std::vector<Bookmark> bookmarks;
    TrayController tray(std::make_unique<platform::FakeStatusItem>(), [&] { return bookmarks; });

    struct Menu
    {
        const char *which;
        // Stores a thing of that name and gives the menu that lists it.
        std::function<QMenu *(const QString &)> listing;
    };
    const std::vector<Menu> menus{
        {"quick links",
         [&](const QString &name) {
             bookmarks = {quickLink(name, QStringLiteral("https://q.example"))};
             return &tray.menu();
         }},
        {"accounts",
         [&](const QString &name) {
             // Accounts pile up from name to name, while the quick links and templates are
             // replaced each time. The row is looked up by its exact text, so the earlier ones do
             // not disturb the check.
             h.state->settings().mutate([&](AppSettings &s) { s.accounts.push_back(StoredAccount{77, name, {}, {}, {}}); });
             return signedIn->accountMenu()->accountMenu();
         }},
        {"templates",
         [&](const QString &name) {
             TaskTemplate taskTemplate;
             taskTemplate.name = name;
             h.state->settings().mutate([&](AppSettings &s) { s.templates = {taskTemplate}; });
             return composer->templateMenu();
         }},
    };
    const QStringList names{QStringLiteral("Äpfel & Birnen"), QStringLiteral("R&D"), QStringLiteral("Tom && Jerry"),
                            QStringLiteral("Cash &")};
    for (const Menu &menu : menus) {
        for (const QString &name : names) {
            SCOPED_TRACE(testing::Message() << menu.which << ": " << name.toStdString());
            QAction *row = rowShowing(menu.listing(name), name);
            ASSERT_NE(row, nullptr) << "no row shows the name as written";
            // Finding the row proves how the name looks; this proves that no letter of it became
            // an Alt shortcut.
            EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty()) << "the name became a mnemonic";
        }
    }
}

TEST(TrayClicks, ARightClickOnTheIconWhileThePopoverIsOpenClosesItAndOpensTheMenu)
{
    AppStateHarness h;
    auto item = std::make_unique<platform::FakeStatusItem>();
    const QRect icon(600, 0, 24, 24);
    // Set before the item is moved into the services, after which the local pointer is empty.
    item->setIconGeometry(icon);
    AppDelegateServices services;
    services.statusItem = std::move(item);
    services.makePopoverContent = [](QWidget *parent) {
        auto *content = new QWidget(parent);
        content->setFixedSize(300, 200);
        return content;
    };
    AppDelegate delegate(*h.state, std::move(services));
    delegate.applicationDidFinishLaunching();
    QMenu &menu = delegate.tray()->menu();

    struct Case
    {
        const char *what;
        Qt::MouseButton button;
        QPoint at;
        bool menuOpens;
    };
    const std::vector<Case> cases{
        {"right click on the icon", Qt::RightButton, icon.center(), true},
        {"left click on the icon", Qt::LeftButton, icon.center(), false},
        {"right click elsewhere", Qt::RightButton, QPoint(10, 700), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delegate.showPopover();
        QApplication::processEvents();
        ASSERT_TRUE(delegate.isPopoverShown());
        views::PopoverWindow &popover = delegate.popover();
        // The press goes to the popover's own window, with the screen point translated into that
        // window's coordinates. The icon's centre is (611, 11) on the screen.
        QTest::mousePress(popover.windowHandle(), c.button, {}, popover.mapFromGlobal(c.at));
        EXPECT_TRUE(spinUntil([&] { return !delegate.isPopoverShown(); }));
        // Where no menu is expected the wait runs its 300 ms out before giving false, so a menu
        // that opens a little late is noticed too.
        EXPECT_EQ(spinUntil([&] { return menu.isVisible(); }, std::chrono::milliseconds(300)), c.menuOpens);
        // One menu serves all the cases: left open after the first, it would make the left click
        // look as if it had opened it.
        menu.close();
        QApplication::processEvents();
    }
}
