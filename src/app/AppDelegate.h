#pragma once

#include "app/ContextMenuModel.h"
#include "app/PopoverControlling.h"
#include "platform/ScreenshotCapture.h"
#include "platform/StatusItem.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace kestrik {

class AppState;
class MenuShortcuts;
class PasteFilter;
class TrayController;

namespace platform {
class HotKeyManager;
}
namespace views {
class PopoverWindow;
}

// What the shell is built from: the desktop's services, and the views it hosts. Tests pass
// doubles.
struct AppDelegateServices
{
    std::unique_ptr<platform::StatusItem> statusItem;
    // Not owned; the process's manager in the application.
    platform::HotKeyManager *hotKeys = nullptr;
    // Made for each screenshot, so nothing about the desktop is asked at launch.
    std::function<std::unique_ptr<platform::ScreenshotCapture>()> makeScreenshotCapture;
    // The popover's content, made once at launch inside the popover window.
    std::function<QWidget *(QWidget *parent)> makePopoverContent;
    std::function<void()> openSettings;
    // Hands an http or https address to the browser.
    std::function<bool(const QUrl &)> openURL;
};

// The application shell: connects the tray item, the popover window, the global hot keys
// and the paste watcher to the central state. It holds no data of its own; every
// decision that is not wiring lives in a small class of its own (TrayController,
// PopoverWindow, HotKeyManager, PasteFilter, MenuShortcuts, contextMenuEntries,
// StatusItemBadge).
// Main thread only; lives as long as the state.
class AppDelegate : public QObject, public PopoverControlling
{
    Q_OBJECT

public:
    AppDelegate(AppState &state, AppDelegateServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: state hooks, notifications (their kinds, and the reminders that
    // fell due while the program was not running), tray item and badge, hot keys,
    // paste watcher, the state's bootstrap and the first due-count refresh; the popover's content
    // is built right after, once the icon is up.
    void applicationDidFinishLaunching();

    void refreshBadge();
    void registerHotKeys();
    void installPasteMonitor();
    // The tray menu's keys, wherever the app has the keyboard.
    void installMenuShortcuts();
    QCoro::Task<void> refreshDueCountIfNeeded();

    void statusItemClicked();
    void showPopover() override;
    void closePopover() override;
    [[nodiscard]] bool isPopoverShown() const;

    void startScreenshotCapture();
    void startScreenRecordingReplaceDraft();

    void menuNewTask();
    void menuRecordScreen();
    void menuOpenSettings();
    void menuOpenBookmark(const QString &urlString);
    void menuCommand(MenuCommand command, const QString &urlString);

    [[nodiscard]] views::PopoverWindow &popover() const { return *m_popover; }
    [[nodiscard]] TrayController *tray() const { return m_tray.get(); }

private:
    // What the launch leaves until the icon is up: the stored token, the first due count
    // and the popover's content.
    void finishLaunching();
    // Builds the popover's content unless it is built already.
    void ensurePopoverContent();
    QCoro::Task<void> captureScreenshotIntoNewTask();
    // The tray icon's left click and the compose shortcut: closes the popover when it is
    // shown, else opens it for a new task.
    void togglePopover();
    // The launch's due count, after the check of the stored token when one is running.
    void refreshDueCountAfterLaunchCheck();

    AppState &m_state;
    AppDelegateServices m_services;
    std::unique_ptr<views::PopoverWindow> m_popover;
    std::unique_ptr<TrayController> m_tray;
    PasteFilter *m_pasteMonitor = nullptr;
    MenuShortcuts *m_menuShortcuts = nullptr;
};

} // namespace kestrik
