#include "app/AppDelegate.h"

#include "app/AppState.h"
#include "app/MenuShortcuts.h"
#include "app/PasteFilter.h"
#include "app/StatusItemBadge.h"
#include "app/TrayController.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "platform/HotKeyManager.h"
#include "views/PopoverWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>

namespace kestrik {

AppDelegate::AppDelegate(AppState &state, AppDelegateServices services, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_popover(std::make_unique<views::PopoverWindow>())
{
}

AppDelegate::~AppDelegate()
{
    if (m_state.popoverController() == this) {
        m_state.setPopoverController(nullptr);
    }
    m_state.setUpdateBadge({});
}

void AppDelegate::applicationDidFinishLaunching()
{
    // No dock entry: the popover is a popup window and nothing else is shown at launch;
    // closing the last window never quits (set by the entry).
    m_state.setPopoverController(this);
    QPointer<AppDelegate> self(this);
    m_state.setUpdateBadge([self] {
        if (self) {
            self->refreshBadge();
        }
    });
    m_state.notifications().registerCategories();
    m_state.notifications().startReminders();

    m_tray = std::make_unique<TrayController>(std::move(m_services.statusItem),
                                              [self]() -> std::vector<Bookmark> {
                                                  if (!self) {
                                                      return {};
                                                  }
                                                  return self->m_state.settings().settings().bookmarks;
                                              });
    connect(m_tray.get(), &TrayController::clicked, this, &AppDelegate::statusItemClicked);
    connect(m_tray.get(), &TrayController::commandChosen, this, &AppDelegate::menuCommand);
    installMenuShortcuts();
    // The press that closes the popover reaches nothing beneath it. A right click on the
    // icon still opens the menu, as it does while the popover is closed.
    connect(m_popover.get(), &views::PopoverWindow::closedByPressOutside, this,
            [this](QPoint at, Qt::MouseButton button) {
                const std::optional<QRect> icon = m_tray->item().iconGeometry();
                if (button == Qt::RightButton && icon && icon->contains(at)) {
                    // Once the popover has let the pointer go.
                    QMetaObject::invokeMethod(
                        this, [this, at] { m_tray->showMenu(at); }, Qt::QueuedConnection);
                }
            });
    // The queue redraws the badge through the state's callback when its background jobs
    // change; the due count follows the user's own tasks, also when an account change
    // empties them, and the day they are counted by, also while the popover is closed.
    connect(m_state.myDay(), &MyDayStore::ownTasksChanged, this, &AppDelegate::refreshBadge);
    connect(m_state.myDay(), &MyDayStore::ownDueCountChanged, this, &AppDelegate::refreshBadge);
    refreshBadge();
    m_tray->show();

    registerHotKeys();
    installPasteMonitor();
    // The stored token is read and the popover built once the icon has gone out to the
    // desktop's tray: the event loop sends what is queued for the display just before it
    // first waits. So the icon waits for neither; opening the popover sooner builds it then.
    auto firstWait = std::make_shared<QMetaObject::Connection>();
    *firstWait = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                         [this, firstWait] {
                             disconnect(*firstWait);
                             QMetaObject::invokeMethod(this, &AppDelegate::finishLaunching, Qt::QueuedConnection);
                         });
}

void AppDelegate::finishLaunching()
{
    m_state.bootstrap();
    refreshDueCountAfterLaunchCheck();
    ensurePopoverContent();
}

void AppDelegate::refreshDueCountAfterLaunchCheck()
{
    if (!m_state.authState().isValidating()) {
        refreshDueCountIfNeeded();
        return;
    }
    // The stored token is being checked: the count follows once the user is signed in,
    // instead of waiting for the popover to open.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(&m_state, &AppState::authStateChanged, this, [this, waiting] {
        if (m_state.authState().isValidating()) {
            return;
        }
        disconnect(*waiting);
        refreshDueCountIfNeeded();
    });
}

void AppDelegate::refreshBadge()
{
    if (!m_tray) {
        return;
    }
    const int background = m_state.submitQueue().backgroundedCount();
    const AppSettings settings = m_state.settings().settings();
    const int due = m_state.myDay()->ownDueCount();
    m_tray->setBadge(StatusItemBadge::compute(background, settings.showDueCountBadge, due));
}

void AppDelegate::registerHotKeys()
{
    if (!m_services.hotKeys) {
        return;
    }
    const AppSettings settings = m_state.settings().settings();
    QPointer<AppDelegate> self(this);
    m_services.hotKeys->registerHotKey(HotKeyID::compose, settings.hotKeyPreset, [self] {
        if (self) {
            self->togglePopover();
        }
    });
    m_services.hotKeys->registerHotKey(HotKeyID::screenshot, settings.screenshotHotKeyPreset, [self] {
        if (self) {
            self->startScreenshotCapture();
        }
    });
    m_services.hotKeys->registerHotKey(HotKeyID::screenRecording, settings.screenRecordingHotKeyPreset, [self] {
        if (self) {
            self->startScreenRecordingReplaceDraft();
        }
    });
}

void AppDelegate::installPasteMonitor()
{
    if (m_pasteMonitor) {
        return;
    }
    QPointer<AppDelegate> self(this);
    m_pasteMonitor = new PasteFilter(
        [self] { return self && self->isPopoverShown(); },
        [self](const QList<StagedAttachment> &staged) {
            if (self) {
                self->m_state.takePastedFiles(TaskDraft::Attachments(staged.begin(), staged.end()));
            }
        },
        this);
    // On the window, so each press is seen once, before any widget of the popover.
    m_popover->winId();
    m_popover->windowHandle()->installEventFilter(m_pasteMonitor);
}

void AppDelegate::installMenuShortcuts()
{
    if (m_menuShortcuts) {
        return;
    }
    // The rows with keys are the same with or without quick links.
    m_menuShortcuts = new MenuShortcuts(
        contextMenuEntries({}), [this](MenuCommand command) { menuCommand(command, {}); }, this);
    QCoreApplication::instance()->installEventFilter(m_menuShortcuts);
}

QCoro::Task<void> AppDelegate::refreshDueCountIfNeeded()
{
    QPointer<AppDelegate> self(this);
    if (!m_state.settings().settings().showDueCountBadge) {
        co_return;
    }
    const AuthState auth = m_state.authState();
    if (!auth.isSignedIn() || !auth.user()) {
        co_return;
    }
    co_await m_state.myDay()->refreshDueCount(m_state.activeWorkspaceID(), auth.user()->id);
    if (self) {
        self->refreshBadge();
    }
}

void AppDelegate::statusItemClicked()
{
    togglePopover();
}

void AppDelegate::togglePopover()
{
    if (isPopoverShown()) {
        closePopover();
        return;
    }
    // Opened for a new task: a finished result gives way to the composer, so that what is
    // typed next goes into its name, not to a button of the result.
    m_state.dismissFinishedSubmit();
    showPopover();
}

void AppDelegate::ensurePopoverContent()
{
    if (m_popover->content() == nullptr && m_services.makePopoverContent) {
        m_popover->setContent(m_services.makePopoverContent(m_popover.get()));
    }
}

void AppDelegate::showPopover()
{
    if (!m_tray) {
        return;
    }
    ensurePopoverContent();
    m_popover->showAnchored(m_tray->item().iconGeometry(), QCursor::pos());
    refreshDueCountIfNeeded();
}

void AppDelegate::closePopover()
{
    m_popover->close();
}

bool AppDelegate::isPopoverShown() const
{
    return m_popover->isShown();
}

void AppDelegate::startScreenshotCapture()
{
    closePopover();
    captureScreenshotIntoNewTask();
}

QCoro::Task<void> AppDelegate::captureScreenshotIntoNewTask()
{
    QPointer<AppDelegate> self(this);
    if (!m_services.makeScreenshotCapture) {
        co_return;
    }
    const std::unique_ptr<platform::ScreenshotCapture> tool = m_services.makeScreenshotCapture();
    const std::optional<QUrl> file = co_await tool->capture();
    if (!file) {
        co_return;
    }
    const QString path = file->toLocalFile();
    const auto removeShot = qScopeGuard([path] { QFile::remove(path); });
    if (!self) {
        co_return;
    }
    const QImage image(path);
    if (image.isNull()) {
        co_return;
    }
    const std::optional<StagedAttachment> staged = AttachmentStaging::stage(image);
    if (!staged) {
        co_return;
    }
    // Not waited for: the draft holds the screenshot and its template's text at once, and a
    // template's list may take long to be looked up. The popover shows what there is now.
    m_state.takeCapture(DraftCapture{*staged, DraftCapture::Kind::screenshot, true,
                                     m_state.settings().settings().screenshotTemplateID});
    m_state.setActiveTab(PopoverTab::compose);
    showPopover();
}

void AppDelegate::startScreenRecordingReplaceDraft()
{
    m_state.startScreenRecording(
        ScreenRecordingStartMode::replaceDraft(m_state.settings().settings().screenRecordingTemplateID));
}

void AppDelegate::menuNewTask()
{
    // Opens the composer, whichever tab was last shown, with a finished result out of its
    // way.
    m_state.setActiveTab(PopoverTab::compose);
    m_state.dismissFinishedSubmit();
    showPopover();
}

void AppDelegate::menuRecordScreen()
{
    startScreenRecordingReplaceDraft();
}

void AppDelegate::menuOpenSettings()
{
    if (m_services.openSettings) {
        m_services.openSettings();
    }
}

void AppDelegate::menuOpenBookmark(const QString &urlString)
{
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !m_services.openURL) {
        return;
    }
    m_services.openURL(url);
}

void AppDelegate::menuCommand(MenuCommand command, const QString &urlString)
{
    switch (command) {
    case MenuCommand::newTask:
        menuNewTask();
        break;
    case MenuCommand::recordScreen:
        menuRecordScreen();
        break;
    case MenuCommand::openBookmark:
        menuOpenBookmark(urlString);
        break;
    case MenuCommand::openSettings:
        menuOpenSettings();
        break;
    case MenuCommand::quit:
        QCoreApplication::quit();
        break;
    }
}

} // namespace kestrik
