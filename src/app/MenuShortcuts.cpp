#include "app/MenuShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kestrik {

MenuShortcuts::MenuShortcuts(const std::vector<MenuEntry> &entries, Chosen chosen, QObject *parent)
    : QObject(parent)
    , m_chosen(std::move(chosen))
{
    collect(entries);
}

void MenuShortcuts::collect(const std::vector<MenuEntry> &entries)
{
    for (const MenuEntry &entry : entries) {
        if (entry.command && !entry.shortcut.isEmpty()) {
            m_keys.emplace_back(entry.shortcut, *entry.command);
        }
        collect(entry.children);
    }
}

bool MenuShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // Seen where the press ends up: at the window, once no control inside it took the key (a
    // popup, such as the open menu, gets the press itself).
    const auto *window = qobject_cast<QWidget *>(watched);
    if (window == nullptr || !window->isWindow() || QApplication::activeModalWidget() != nullptr) {
        return false;
    }
    auto *press = static_cast<QKeyEvent *>(event);
    const QKeySequence pressed(QKeyCombination(press->modifiers() & ~Qt::KeypadModifier, Qt::Key(press->key())));
    for (const auto &[keys, command] : m_keys) {
        if (keys.matches(pressed) != QKeySequence::ExactMatch) {
            continue;
        }
        press->accept();
        if (press->isAutoRepeat()) {
            return true;
        }
        for (QWidget *popup = QApplication::activePopupWidget(); popup != nullptr;) {
            popup->close();
            QWidget *next = QApplication::activePopupWidget();
            popup = next != popup ? next : nullptr;
        }
        // Once the press is over: a command may show a window or quit.
        QMetaObject::invokeMethod(
            this, [this, command = command] { m_chosen(command); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

} // namespace kestrik
