#include "views/popover/SignedInPopoverView.h"

#include "app/AppState.h"
#include "features/popover/ComposerRules.h"
#include "features/popover/LocationTitle.h"
#include "views/SettingsSaveErrorLine.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayView.h"
#include "views/popover/BackgroundJobResultBanner.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/ComposeModePicker.h"
#include "views/popover/ComposeTabPicker.h"
#include "views/popover/LocationButton.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/PopoverPlaceholders.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"
#include "views/recording/ScreenRecordingSetupSheet.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {
constexpr int popoverWidth = 380;

// Runs on the main thread to its end whatever happens to the popover; the store keeps its
// own errors, and the badge is redrawn whatever the outcome.
QCoro::Task<void> reloadMyDay(QPointer<AppState> app, QPointer<MyDayStore> store, std::optional<QString> teamID,
                              std::optional<std::int64_t> userID)
{
    if (store && userID) {
        co_await store->refreshDueCount(std::move(teamID), *userID);
    } else if (store) {
        co_await store->refresh(std::move(teamID), {});
    }
    if (app && app->updateBadge()) {
        app->updateBadge()();
    }
}

OverlayHost *overlayHostOf(QWidget *widget)
{
    for (QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(w)) {
            return host;
        }
    }
    return nullptr;
}

// Replaces `old` in `layout` by `replacement`, inserted at `index` (-1: at the end). The old
// widget may be the sender of the signal being handled, so it is only hidden now and
// deleted later.
//
// On screen, the replacement shows at once rather than when the layout gets to it: keys
// typed on are already on their way, and the replacement takes the keyboard as it shows
// (before the old one goes, so that the keyboard never falls through to the header,
// where Space would open the list picker).
void swapWidget(QVBoxLayout *layout, QWidget *old, QWidget *replacement, int index)
{
    if (replacement != nullptr) {
        layout->insertWidget(index, replacement);
        if (layout->parentWidget()->isVisible()) {
            replacement->show();
        }
    }
    if (old != nullptr) {
        layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

// A key that types text: a letter, a digit, a sign or a space, alone or with Shift. With
// Ctrl, Alt or Meta it is a command.
bool typesText(const QKeyEvent &press)
{
    if ((press.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier) {
        return false;
    }
    const QString text = press.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}
} // namespace

SignedInPopoverView::SignedInPopoverView(AppState &app, OpenSettingsAction openSettings, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("signedInPopoverView"));
    setFixedWidth(popoverWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    // Settings that could not be saved, under the result banner: the change holds only
    // until the app ends.
    auto *saveError = new SettingsSaveErrorLine(m_app.settings(), this);
    saveError->setContentsMargins(14, 10, 14, 0);
    m_column->addWidget(saveError);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 4);
    header->setSpacing(8);
    m_locationButton = new LocationButton(this);
    connect(m_locationButton, &QAbstractButton::clicked, this, &SignedInPopoverView::openLocationPicker);
    header->addWidget(m_locationButton, 1);
    m_accountMenu = new AccountSwitcherMenu(m_app, m_openSettings, this);
    header->addWidget(m_accountMenu, 0, Qt::AlignVCenter);
    m_column->addLayout(header);

    // Tab row.
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(14, 10, 14, 10);
    tabRow->setSpacing(10);
    m_tabPicker = new ComposeTabPicker(m_app, this);
    tabRow->addWidget(m_tabPicker, 1);
    m_modePicker = new ComposeModePicker(m_app, this);
    tabRow->addWidget(m_modePicker);
    m_settingsButton = new QToolButton(this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setCursor(Qt::PointingHandCursor);
    const int gear = QFontMetrics(textFont(TextStyle::body)).height();
    m_settingsButton->setIcon(
        SymbolIcon::icon(QStringLiteral("gearshape"), gear, PopoverColors::secondary(palette())));
    m_settingsButton->setIconSize(QSize(gear, gear));
    m_settingsButton->setAccessibleName(QStringLiteral("KestrikBar settings"));
    connect(m_settingsButton, &QToolButton::clicked, this,
            [this] { openSettingsFromPopover(m_app, m_openSettings); });
    tabRow->addWidget(m_settingsButton);
    m_column->addLayout(tabRow);

    connect(&m_app, &AppState::lastBackgroundJobResultChanged, this, &SignedInPopoverView::refreshBanner);
    connect(&m_app, &AppState::currentContextChanged, this, &SignedInPopoverView::refreshTitle);
    connect(&m_app, &AppState::activeWorkspaceIDChanged, this, &SignedInPopoverView::refreshTitle);
    connect(&m_app.hierarchy(), &HierarchyStore::workspacesChanged, this, &SignedInPopoverView::refreshTitle);
    connect(&m_app, &AppState::activeTabChanged, this, &SignedInPopoverView::onActiveTabChanged);
    connect(&m_app, &AppState::foregroundSubmitChanged, this, [this] {
        refreshTabRow();
        refreshContent();
    });
    connect(&m_app, &AppState::showScreenRecordingSetupChanged, this, &SignedInPopoverView::refreshRecordingSheet);

    refreshBanner();
    refreshTitle();
    refreshTabRow();
    refreshContent();
}

void SignedInPopoverView::refreshBanner()
{
    const std::optional<BackgroundJobResult> &result = m_app.lastBackgroundJobResult();
    // The banner's buttons may have the keyboard ("Retry" or the dismiss button, pressed
    // now, or a newer result replacing the banner). It goes on to where the next task is
    // written before the banner goes, rather than falling through to the header, where
    // Space would open the list picker. Asked of the window, which keeps the widget it
    // gives the keyboard to while the popover is closed.
    const QWidget *keyboard = window()->focusWidget();
    const bool bannerHadKeyboard = m_banner != nullptr && keyboard != nullptr && m_banner->isAncestorOf(keyboard);
    auto *replacement = result ? new BackgroundJobResultBanner(m_app, *result, this) : nullptr;
    if (bannerHadKeyboard) {
        giveContentTheKeyboard();
    }
    swapWidget(m_column, m_banner, replacement, 0);
    m_banner = replacement;
}

void SignedInPopoverView::refreshTitle()
{
    const ListContext *context = m_app.currentContext();
    m_locationButton->setText(locationTitle(context != nullptr ? &context->entry() : nullptr,
                                            m_app.activeWorkspaceID(), m_app.hierarchy().workspaces()));
    m_locationButton->update();
}

void SignedInPopoverView::refreshTabRow()
{
    m_modePicker->setVisible(showsModeSwitch(m_app.activeTab(), m_app.foregroundSubmit().has_value()));
}

void SignedInPopoverView::refreshContent()
{
    const PopoverTab tab = m_app.activeTab();
    const ComposeContent compose = composeContent(m_app.foregroundSubmit());
    std::optional<ForegroundSubmitPhase> phase;
    if (m_app.foregroundSubmit()) {
        phase = m_app.foregroundSubmit()->phase;
    }
    // A view is replaced when what it shows changes kind. The composer and the progress
    // view follow the state themselves, keeping their view state; a result view shows the
    // result it was made for, so another result (a failure after a failure) needs a new one.
    const bool followsState = compose == ComposeContent::composer || compose == ComposeContent::progress;
    if (m_content != nullptr && m_shownTab == tab
        && (tab == PopoverTab::myDay || (m_shownComposeContent == compose && (followsState || m_shownPhase == phase)))) {
        return;
    }
    QWidget *replacement = tab == PopoverTab::compose ? makeComposeContent(m_app, compose, this)
                                                      : makeMyDayView(m_app, this);
    if (tab == PopoverTab::compose && (compose == ComposeContent::progress || compose == ComposeContent::failed)) {
        // Their buttons would take Space as a press: typed keys are looked at first.
        for (auto *button : replacement->findChildren<QAbstractButton *>()) {
            button->installEventFilter(this);
        }
    }
    swapWidget(m_column, m_content, replacement, -1);
    m_content = replacement;
    m_shownTab = tab;
    m_shownComposeContent = compose;
    m_shownPhase = phase;
}

void SignedInPopoverView::giveContentTheKeyboard()
{
    // The composer's editor, a shown submission's button (as when it appeared), or the
    // search of the "Tasks" tab.
    if (auto *composer = qobject_cast<TaskComposerView *>(m_content)) {
        composer->focusEditor();
    } else if (auto *progress = qobject_cast<SubmitProgressView *>(m_content)) {
        progress->takeKeyboard();
    } else if (auto *done = qobject_cast<SubmitDoneView *>(m_content)) {
        done->takeKeyboard();
    } else if (auto *bulkDone = qobject_cast<BulkDoneView *>(m_content)) {
        bulkDone->takeKeyboard();
    } else if (auto *failed = qobject_cast<SubmitFailedView *>(m_content)) {
        failed->takeKeyboard();
    } else if (auto *myDay = qobject_cast<MyDayView *>(m_content)) {
        myDay->searchField()->setFocus(Qt::OtherFocusReason);
    }
}

void SignedInPopoverView::onActiveTabChanged()
{
    refreshTabRow();
    refreshContent();
    if (m_app.activeTab() != PopoverTab::myDay) {
        return;
    }
    const std::optional<KSUser> &user = m_app.authState().user();
    reloadMyDay(QPointer<AppState>(&m_app), QPointer<MyDayStore>(m_app.myDay()), m_app.activeWorkspaceID(),
                user ? std::optional<std::int64_t>(user->id) : std::nullopt);
}

void SignedInPopoverView::openLocationPicker()
{
    OverlayHost *host = overlayHostOf(this);
    if (host == nullptr || m_picker) {
        return;
    }
    m_showLocationPicker = true;
    QPointer<OverlayHost> hostGuard(host);
    m_picker = makeLocationPicker(
        m_app,
        [this, hostGuard] {
            if (hostGuard && m_picker) {
                hostGuard->closeOverlay(m_picker);
            }
        },
        m_openSettings, nullptr);
    disconnect(m_pickerClosed);
    m_pickerClosed = connect(host, &OverlayHost::overlayClosed, this, [this](QWidget *page) {
        if (page == m_picker) {
            m_showLocationPicker = false;
            m_picker = nullptr;
            disconnect(m_pickerClosed);
        }
    });
    host->showOverlay(m_picker, OverlayHost::Kind::popover, m_locationButton);
}

bool SignedInPopoverView::takeTypedKey(const QKeyEvent &press)
{
    // A key typed while the "Create" tab shows a submission was typed for the next task:
    // the submission came up while the user typed on, or the popover opened on it. The
    // first such key moves the submission out of the way and starts the new name, where
    // the next keys follow: a running job goes on in the background, as with "Create New
    // Task", and a result that offers a retry leaves it to the banner.
    if (m_shownTab != PopoverTab::compose || !typesText(press)) {
        return false;
    }
    switch (m_shownComposeContent) {
    case ComposeContent::composer:
        return false;
    case ComposeContent::progress:
        m_app.backgroundActiveSubmit();
        break;
    case ComposeContent::taskDone:
    case ComposeContent::bulkDone:
        if (!m_app.setFinishedSubmitAside()) {
            return false;
        }
        break;
    case ComposeContent::failed:
        if (!m_app.setFinishedSubmitAside()) {
            // Nothing but its own draft would keep the failure: it stays, keeps the key and
            // says how to go on.
            if (auto *failed = qobject_cast<SubmitFailedView *>(m_content)) {
                failed->keptTypedKeys();
            }
            return true;
        }
        break;
    }
    if (auto *composer = qobject_cast<TaskComposerView *>(m_content)) {
        composer->typeFirstKey(press);
    }
    return true;
}

void SignedInPopoverView::keyPressEvent(QKeyEvent *event)
{
    if (takeTypedKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SignedInPopoverView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        // Space presses the focused button, as Return does, as on any desktop; the other
        // keys that type text begin the next task.
        const bool pressesButton = press->key() == Qt::Key_Space && qobject_cast<QAbstractButton *>(watched) != nullptr;
        if (!pressesButton && takeTypedKey(*press)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SignedInPopoverView::onOverlayClosed()
{
    const OverlayHost *host = overlayHostOf(this);
    if (host == nullptr || host->hasOverlay()) {
        return;
    }
    // The keyboard went back where it was before the page opened, unless that is gone: the
    // view beneath changed meanwhile (the task was created or failed), and the view that
    // came could not take the keyboard while the page held it. It goes to the shown view's
    // own place, never nowhere. Asked of the window, which keeps the widget it gives the
    // keyboard to while the popover is closed.
    const QWidget *keyboard = window()->focusWidget();
    if (keyboard == nullptr || !isAncestorOf(keyboard) || !keyboard->isVisibleTo(window())
        || !keyboard->isEnabled()) {
        giveContentTheKeyboard();
    }
}

void SignedInPopoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (OverlayHost *host = overlayHostOf(this)) {
        connect(host, &OverlayHost::overlayClosed, this, &SignedInPopoverView::onOverlayClosed, Qt::UniqueConnection);
    }
    // A recording asked for while the popover was closed shows its sheet now.
    refreshRecordingSheet();
}

void SignedInPopoverView::refreshRecordingSheet()
{
    OverlayHost *host = overlayHostOf(this);
    if (host == nullptr || !isVisible()) {
        return;
    }
    if (!m_app.showScreenRecordingSetup()) {
        if (m_recordingSheet) {
            host->closeOverlay(m_recordingSheet);
        }
        return;
    }
    if (m_recordingSheet) {
        return;
    }
    AppState *app = &m_app;
    auto *sheet = new ScreenRecordingSetupSheet(
        [app] { return recordingConfiguration(app->settings().settings()); },
        [app](const RecordingConfiguration &configuration) {
            // Every option is saved the moment it changes.
            app->settings().mutate(
                [&](AppSettings &settings) { storeRecordingConfiguration(settings, configuration); });
        },
        [app] { app->confirmScreenRecordingSetup(recordingConfiguration(app->settings().settings())); },
        [app] { app->cancelScreenRecordingSetup(); });
    m_recordingSheet = sheet;
    // The face's pages close before another face replaces it.
    connect(host, &OverlayHost::overlayClosed, sheet, [this](QWidget *page) {
        if (page == m_recordingSheet) {
            m_recordingSheet = nullptr;
            // However the sheet went, it is no longer asked for.
            m_app.setShowScreenRecordingSetup(false);
        }
    });
    host->showOverlay(sheet, OverlayHost::Kind::sheet);
}

} // namespace kestrik::views
