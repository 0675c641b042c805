/*
 * Checks the settings window as a whole: its tabs, its width and height, the line for a failed
 * save, how it closes, and the shortcut in the popover that asks for it. Tests on the fixture
 * start with an open window, and those that need one built under another state or font delete it
 * and call openWindow() again. Sizes are read after settling, because layout runs through posted
 * events. The last test has no settings window and counts the requests to open one.
 */
#include "SettingsTestSupport.h"

#include "views/popover/CapturePopoverView.h"
#include "views/settings/AccountSettingsView.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/settings/SettingsForm.h"

#include "testsupport/DesktopFont.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {
const QStringList tabTitles{QStringLiteral("Account"), QStringLiteral("Fields"), QStringLiteral("Templates"),
                            QStringLiteral("General"), QStringLiteral("Attachments")};
// Least height of each tab's page, not of the window, in the order of tabTitles: "General" is
// index 3, so 320. A title added there needs a height at the same index here, or the tests read
// past the end.
const int minimumHeights[] = {220, 320, 280, 320, 320};
} // namespace

TEST_F(SettingsFixture, FiveTabsInOrderAtOneWidthWhateverTheState)
{
    struct State
    {
        const char *name;
        const char *shot;
        std::function<void()> enter;
    };
    // The states share one harness and nothing is undone between them, so the signed-out state has
    // to come first.
    const std::vector<State> states{
        {"signed out, no account", "signed-out", [] {}},
        {"signed in with a template and a quick link", "signed-in",
         [this] {
             h.signIn(QStringLiteral("ks_alpha"));
             h.state->settings().mutate([](AppSettings &s) {
                 TaskTemplate saved;
                 saved.name = QStringLiteral("Bug report");
                 s.templates.push_back(saved);
                 s.bookmarks.push_back(Bookmark{QUuid::createUuid(), QStringLiteral("Sprint board"),
                                                QStringLiteral("https://app.kestrik.example/w1/v/l/li/L1")});
             });
         }},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        // The window is replaced after the state is entered, so that it is built from that state.
        // Deleting it also clears the QPointer; openWindow() alone would leave the old window
        // open.
        delete window.data();
        openWindow();
        SettingsTabStrip *tabs = view().tabs();
        ASSERT_EQ(tabs->count(), tabTitles.size());
        // A new window opens on the Account tab.
        EXPECT_EQ(tabs->currentIndex(), 0);
        for (int i = 0; i < tabs->count(); ++i) {
            EXPECT_EQ(tabs->tabText(i), tabTitles.at(i));
            EXPECT_FALSE(tabs->tabIcon(i).isNull()) << tabTitles.at(i).toStdString();
            tabs->setCurrentIndex(i);
            settle();
            EXPECT_EQ(window->width(), 480) << tabTitles.at(i).toStdString();
            EXPECT_GE(view().shownPage()->height(), minimumHeights[i]) << tabTitles.at(i).toStdString();
            // Gives names such as "4-general-signed-in", numbered from 1 in tab order.
            saveShot(QStringLiteral("%1-%2-%3").arg(i + 1).arg(tabTitles.at(i).toLower(), QString::fromLatin1(state.shot)));
        }
    }
}

// A change made in the window while the settings cannot be saved: a line above the tabs
// says why, whichever tab is shown, until a change is written again.
TEST_F(SettingsFixture, SettingsThatCannotBeSavedAreSaidAboveEveryTabUntilAWriteSucceeds)
{
    // Looks the label up on each call, so no pointer is held across tab changes. The check for
    // null below guards the later dereferences.
    const auto line = [this] { return view().findChild<QLabel *>(QStringLiteral("settingsSaveError")); };
    ASSERT_NE(line(), nullptr) << "the window has no line for it";
    EXPECT_FALSE(line()->isVisible());

    // Blocked after the window has opened, so the write that fails is the one caused by the click.
    // Without the block the click would save normally and the test would show nothing.
    BlockedFolder blocked(QFileInfo(h.state->settings().fileURL()).path());
    ASSERT_TRUE(blocked.blocked());
    showTab(QStringLiteral("General"));
    QCheckBox *badge = view().generalTab()->badgeSwitch();
    const bool wasOn = badge->isChecked();
    // Clicks near the left edge because a QCheckBox reacts only on its box and label, and the
    // widget can be wider than both; its centre might miss them.
    QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(8, badge->height() / 2));
    settle();
    // A failed write does not undo the change: the new value stays in memory.
    EXPECT_NE(h.settings().showDueCountBadge, wasOn) << "the change did not hold";
    for (const QString &title : tabTitles) {
        SCOPED_TRACE(title.toStdString());
        showTab(title);
        ASSERT_TRUE(line()->isVisible());
        EXPECT_EQ(line()->text(), QStringLiteral("Couldn't save your settings: Not a directory."));
        // For a label that wraps, the height needed depends on its width, so it is asked for at
        // the width the label has now.
        EXPECT_GE(line()->height(), line()->heightForWidth(line()->width())) << "the text is cut off";
        // Both positions are mapped to the window, since y values relative to different parents
        // cannot be compared. The smaller y is the higher one.
        EXPECT_LT(line()->mapTo(window, QPoint()).y(), view().shownPage()->mapTo(window, QPoint()).y());
        EXPECT_GE(view().shownPage()->height(), minimumHeights[tabTitles.indexOf(title)]);
    }
    saveShot(QStringLiteral("settings-not-saved"));

    // Lifting the block writes nothing, so a second change is needed to clear the line. It also
    // puts the switch back as it was.
    blocked.lift();
    QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(8, badge->height() / 2));
    settle();
    EXPECT_FALSE(line()->isVisible());
}

TEST_F(SettingsFixture, TheWindowIsAsTallAsTheShownTabNeeds)
{
    // Enough quick links to make the General tab the tallest; the Account tab stays short.
    h.state->settings().mutate([](AppSettings &s) {
        for (int i = 0; i < 6; ++i) {
            s.bookmarks.push_back(Bookmark{QUuid::createUuid(), QStringLiteral("Link %1").arg(i),
                                           QStringLiteral("https://example.com/%1").arg(i)});
        }
    });
    settle();
    // A new window shows the Account tab, so this is that tab's height, taken with the links
    // already in place.
    const int accountHeight = window->height();
    showTab(QStringLiteral("General"));
    EXPECT_GT(window->height(), accountHeight);
    showTab(QStringLiteral("Account"));
    EXPECT_EQ(window->height(), accountHeight) << "a short tab gives the height back";
}

TEST_F(SettingsFixture, ClosingDeletesTheWindowAndTheNextOneStartsAfresh)
{
    auto *tokenField = view().accountTab()->tokenField();
    QTest::keyClicks(tokenField, QStringLiteral("ks_half_typed"));
    // Leaves the first tab, so that finding index 0 in the next window shows that the tab was not
    // remembered.
    showTab(QStringLiteral("General"));
    window->close();
    // The window is deleted through a posted event, so the pointer is not yet null when close()
    // returns.
    settle();
    EXPECT_TRUE(window.isNull());

    openWindow();
    EXPECT_EQ(view().tabs()->currentIndex(), 0);
    EXPECT_TRUE(view().accountTab()->tokenField()->text().isEmpty()) << "a typed token is not kept";
    EXPECT_EQ(QApplication::focusWidget(), view().accountTab()->tokenField()) << "ready for a paste";
}

TEST_F(SettingsFixture, EscapeClosesTheWindowAsCtrlWDoes)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the fixture's window. That case closes it, so the second needs a new
        // one.
        if (!window) {
            openWindow();
        }
        // Shortcuts work only in the active window. The key is sent to a focused text field, so
        // closing must also work while a person is typing.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QLineEdit *field = view().accountTab()->tokenField();
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, c.key, c.modifiers);
        settle();
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(SettingsFixture, ALargerDesktopFontWidensTheWindowAndCutsNothingOff)
{
    h.signIn(QStringLiteral("ks_alpha"));
    for (const qreal points : {0.0, 14.0, 16.0}) {
        SCOPED_TRACE(points);
        // Made before the window so that the window is laid out with this font, and kept until the
        // end of the pass. 0 stands for the desktop's own font.
        const DesktopFont font(points);
        delete window.data();
        openWindow();
        SettingsTabStrip *tabs = view().tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            SCOPED_TRACE(tabTitles.at(i).toStdString());
            tabs->setCurrentIndex(i);
            settle();
            if (points == 0) {
                EXPECT_EQ(window->width(), 480) << "the desktop's own font fits the least width";
            }
            EXPECT_GE(window->width(), 480);
            for (int t = 0; t < tabs->count(); ++t) {
                EXPECT_GE(tabs->button(t)->width(), tabs->button(t)->sizeHint().width()) << "a title cut short";
            }
            // Every control of the shown tab within the form's width, none squeezed.
            const auto *form = view().shownPage()->findChild<SettingsForm *>();
            // Pages without a visible form have no controls to measure here, so the loop goes on
            // to the next tab.
            if (!form || !form->isVisibleTo(window)) {
                continue;
            }
            const QWidget *viewport = form->viewport();
            for (QWidget *control : form->widget()->findChildren<QWidget *>()) {
                if (!control->isVisibleTo(window)
                    || !(qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractButton *>(control)
                         || qobject_cast<QLineEdit *>(control))) {
                    continue;
                }
                // Measures the control's right edge in the viewport's coordinates: one at x 300
                // that is 100 wide ends at 400, which must not pass the viewport's width. Measured
                // inside the form's own widget, a control could fit and still be cut off on
                // screen, as that widget can be wider than the viewport.
                EXPECT_LE(control->mapTo(viewport, QPoint(control->width(), 0)).x(), viewport->width())
                    << control->metaObject()->className() << " " << control->accessibleName().toStdString() << " "
                    << control->objectName().toStdString();
                EXPECT_GE(control->width(), control->minimumSizeHint().width())
                    << control->metaObject()->className() << " " << control->accessibleName().toStdString();
            }
        }
        showTab(QStringLiteral("General"));
        saveShot(QStringLiteral("general-font-%1").arg(points));
    }
}

TEST(SettingsOpening, CtrlCommaInThePopoverClosesItAndOpensTheSettings)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    int opened = 0;
    // The callback stands in for opening the settings and only counts the requests.
    CapturePopoverView popover(*h.state, [&] { ++opened; });
    popover.show();
    QApplication::setActiveWindow(&popover);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));

    QTest::keyClick(&popover, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(h.popover.closed, 1);

    // Also before anyone has signed in.
    h.state->signOut();
    QTest::keyClick(&popover, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened, 2);
}
