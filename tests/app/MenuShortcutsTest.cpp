// The tray menu's keys with the real widgets under the offscreen platform: the open menu, the
// popover with its composer, another window of the app and a dialog waiting for an answer.

#include "app/AppStateHarness.h"
#include "app/MenuShortcuts.h"
#include "app/TrayController.h"
#include "platform/FakeStatusItem.h"
#include "views/PopoverWindow.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/SignedInPopoverView.h"
#include "views/popover/TaskComposerView.h"
#include "views/popover/TaskNameField.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;

// The menu shows Ctrl+, beside "Settings…" and Ctrl+Q beside "Quit KestrikBar": each key does
// what its row does wherever the app has the keyboard, once, with the popups closed as a
// chosen row closes the menu. The popover's own Ctrl+, keeps its way (it closes the popover
// first), and a dialog waiting for an answer keeps its keys.
TEST(MenuShortcuts, EachKeyDoesWhatItsRowDoesWhereverTheAppHasTheKeyboard)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    int popoverOpenedSettings = 0;
    views::PopoverWindow popover;
    auto *content = new views::CapturePopoverView(*h.state, [&] { ++popoverOpenedSettings; }, &popover);
    popover.setContent(content);
    TrayController tray(std::make_unique<platform::FakeStatusItem>(), [] { return std::vector<Bookmark>{}; });
    QWidget otherWindow;
    auto *field = new QLineEdit(&otherWindow);
    QDialog dialog(&otherWindow);
    dialog.setModal(true);

    std::vector<MenuCommand> chosen;
    MenuShortcuts shortcuts(contextMenuEntries({}), [&](MenuCommand command) { chosen.push_back(command); });
    qApp->installEventFilter(&shortcuts);

    // Where the keyboard is; gives the widget that has it.
    const auto openTheMenu = [&]() -> QWidget * {
        tray.menu().popup(QPoint(600, 30));
        return &tray.menu();
    };
    const auto focusTheTaskName = [&]() -> QWidget * {
        popover.showAnchored(QRect(600, 0, 24, 24), QPoint(610, 10));
        QApplication::processEvents();
        auto *signedIn = qobject_cast<views::SignedInPopoverView *>(content->faceWidget());
        auto *composer = signedIn ? qobject_cast<views::TaskComposerView *>(signedIn->content()) : nullptr;
        if (composer == nullptr) {
            return nullptr;
        }
        composer->nameField()->setFocus();
        return composer->nameField();
    };
    const auto focusAnotherWindow = [&]() -> QWidget * {
        otherWindow.show();
        QApplication::setActiveWindow(&otherWindow);
        field->setFocus();
        return field;
    };
    const auto askInADialog = [&]() -> QWidget * {
        otherWindow.show();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        return &dialog;
    };
    struct Case
    {
        const char *where;
        std::function<QWidget *()> keyboard;
        QKeyCombination keys;
        int repeats; // presses of the key held down after the first
        std::vector<MenuCommand> commands;
        int popoverOpensSettings;
    };
    const QKeyCombination ctrlQ(Qt::ControlModifier, Qt::Key_Q);
    const QKeyCombination ctrlComma(Qt::ControlModifier, Qt::Key_Comma);
    const std::vector<Case> cases{
        {"Ctrl+Q in the open menu", openTheMenu, ctrlQ, 0, {MenuCommand::quit}, 0},
        {"Ctrl+, in the open menu", openTheMenu, ctrlComma, 0, {MenuCommand::openSettings}, 0},
        {"Ctrl+Q held down in the open menu", openTheMenu, ctrlQ, 3, {MenuCommand::quit}, 0},
        {"Ctrl+Q in the popover's task name", focusTheTaskName, ctrlQ, 0, {MenuCommand::quit}, 0},
        {"Ctrl+, in the popover's task name", focusTheTaskName, ctrlComma, 0, {}, 1},
        {"Ctrl+Q in another window", focusAnotherWindow, ctrlQ, 0, {MenuCommand::quit}, 0},
        {"Ctrl+, in another window", focusAnotherWindow, ctrlComma, 0, {MenuCommand::openSettings}, 0},
        {"Ctrl+Q in a dialog waiting for an answer", askInADialog, ctrlQ, 0, {}, 0},
        {"Ctrl+Shift+Q in the open menu", openTheMenu, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q), 0, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        chosen.clear();
        popoverOpenedSettings = 0;
        QWidget *keyboard = c.keyboard();
        ASSERT_NE(keyboard, nullptr);
        QApplication::processEvents();
        QTest::keyPress(keyboard, c.keys.key(), c.keys.keyboardModifiers());
        for (int i = 0; i < c.repeats; ++i) {
            QKeyEvent held(QEvent::KeyPress, c.keys.key(), c.keys.keyboardModifiers(), QString(), true);
            QApplication::sendEvent(keyboard, &held);
        }
        QTest::keyRelease(keyboard, c.keys.key(), c.keys.keyboardModifiers());
        QApplication::processEvents();
        EXPECT_EQ(chosen, c.commands);
        EXPECT_EQ(popoverOpenedSettings, c.popoverOpensSettings);
        if (!c.commands.empty()) {
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a popup stayed open";
        }
        dialog.hide();
        otherWindow.hide();
        tray.menu().close();
        popover.close();
        QApplication::processEvents();
    }
}
