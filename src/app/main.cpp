#include "api/NetworkSetup.h"
#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/LeftoverRecordings.h"
#include "app/QuitDeadline.h"
#include "app/QuitHold.h"
#include "features/capture/attachments/SavedPicture.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "features/reminders/NotificationScheduler.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "platform/HotKeyManager.h"
#include "platform/LibsecretSecretStore.h"
#include "platform/ScreenshotCapture.h"
#include "platform/SingleInstance.h"
#include "platform/SystemTrayStatusItem.h"
#include "platform/TerminationSignals.h"
#include "support/PrivateTempFiles.h"
#include "support/SmallFile.h"
#include "support/settings/SettingsStore.h"
#include "views/WebLinkOpener.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/CapturePopoverView.h"
#include "views/recording/DesktopRecordingWindows.h"
#include "views/settings/SettingsWindow.h"

#include "kestrik/AppInfo.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char *argv[])
{
    kestrik::initializeNetworking();
    // A second launch leaves the running instance alone and ends at once, saying why. Only
    // the holder of the instance locks tidies what earlier runs left behind: nothing there
    // belongs to a running instance. Taken before the application and let go after it (or by
    // the quit's deadline, just before it ends the process), so that no new instance starts
    // beside one whose quit is still under way (a saving that the application's end waits
    // for).
    kestrik::platform::SingleInstance instance(QString::fromUtf8(kestrik::appinfo::applicationId));
    if (!instance.acquire()) {
        std::fputs("KestrikBar is already running.\n", stderr);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrikBar"));
    QApplication::setApplicationVersion(QString::fromUtf8(kestrik::appinfo::version));
    QApplication::setDesktopFileName(QString::fromUtf8(kestrik::appinfo::applicationId));
    // A tray app: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout, `kill` or Ctrl+C ends the app as its Quit does, once the event loop runs;
    // another while it quits changes nothing.
    kestrik::platform::TerminationSignals terminationSignals;

    // Screen recordings an earlier run could not save are saved below, not tidied away.
    QStringList leftRecordings;
    try {
        leftRecordings = kestrik::UnsavedRecordings::findIn(kestrik::PrivateTempFiles::directory());
        kestrik::PrivateTempFiles::removeLeftovers(leftRecordings);
    } catch (const kestrik::TempFileError &) {
        // Leftovers stay where they are; every new file is still private.
    }
    kestrik::SettingsStore::removeUnfinishedWrites();
    kestrik::removeUnfinishedSaves(kestrik::NotificationScheduler::defaultRemindersFile());

    const auto notificationCenter = std::make_shared<kestrik::platform::FreedesktopNotificationCenter>(
        QDBusConnection::sessionBus(), QApplication::applicationName(), QApplication::desktopFileName());
    kestrik::NotificationScheduler::Dependencies notifications;
    notifications.center = notificationCenter;
    notifications.copyText = [](const QString &text) { kestrik::views::CopyFeedback::copyText(text); };
    notifications.openURL = [](const QUrl &url) { return kestrik::views::WebLinkOpener::open(url); };

    // The recording's driver and its windows live as long as the process; nothing of the
    // recording is loaded before the first one starts.
    kestrik::views::DesktopRecordingWindows recordingWindows;
    kestrik::ScreenRecordingCoordinator::Dependencies recordingDependencies;
    recordingDependencies.windows = &recordingWindows;
    kestrik::ScreenRecordingCoordinator recordingCoordinator(std::move(recordingDependencies));
    kestrik::LeftoverRecordings leftoverRecordings(std::move(leftRecordings), {notificationCenter, {}, {}, {}});

    kestrik::AppStateDependencies dependencies;
    dependencies.secrets = std::make_shared<kestrik::platform::LibsecretSecretStore>();
    dependencies.notifications = std::make_shared<kestrik::NotificationScheduler>(std::move(notifications));
    dependencies.recordingCoordinator = &recordingCoordinator;
    kestrik::AppState state(std::move(dependencies));
    kestrik::AppState::setShared(&state);

    // Every quit waits until the recordings the app still holds are saved: one under way, one
    // waiting in its review, those of the unsent task.
    kestrik::QuitHold::Dependencies quitHoldDependencies;
    quitHoldDependencies.coordinator = &recordingCoordinator;
    quitHoldDependencies.takenBySubmission = [&state] { return state.recordingsTakenBySubmission(); };
    quitHoldDependencies.leftovers = &leftoverRecordings;
    quitHoldDependencies.notifications = notificationCenter;
    // A task still waiting for its template's list goes with the quit, not without a word,
    // as does one sent while the quit holds; the reminders' list is written before it ends.
    quitHoldDependencies.ownWork = [&state](kestrik::CancellationToken deadline) {
        return state.quitWork(std::move(deadline));
    };
    kestrik::QuitHold quitHold(std::move(quitHoldDependencies));
    app.installEventFilter(&quitHold);
    // Whatever a thread is still doing, the process ends a little after the hold's deadline:
    // time for the application's teardown. Installed last, it sees the first quit. A new
    // start may run from then on, though a thread of this one stays held by a disk.
    kestrik::QuitDeadline quitDeadline(kestrik::QuitHold::keepLimit + kestrik::QuitHold::noticeWait
                                       + std::chrono::seconds(3));
    quitDeadline.letGoAtEnd(instance.lockedFiles());
    app.installEventFilter(&quitDeadline);
    // A logout's SIGTERM starts the count as it comes: the event loop of a main thread stuck
    // on a display that stopped answering would never see it.
    terminationSignals.alsoSendTo(quitDeadline.armingSocket());

    // Made when first asked for; it deletes itself when closed.
    QPointer<kestrik::views::SettingsWindow> settingsWindow;
    const auto openSettings = [&state, &settingsWindow] {
        if (!settingsWindow) {
            settingsWindow = new kestrik::views::SettingsWindow(state);
        }
        settingsWindow->present();
    };

    kestrik::AppDelegateServices services;
    services.statusItem = std::make_unique<kestrik::platform::SystemTrayStatusItem>();
    services.hotKeys = &kestrik::platform::HotKeyManager::shared();
    services.makeScreenshotCapture = [] { return kestrik::platform::makeScreenshotCapture(); };
    services.makePopoverContent = [&state, openSettings](QWidget *parent) -> QWidget * {
        return new kestrik::views::CapturePopoverView(state, openSettings, parent);
    };
    services.openSettings = openSettings;
    services.openURL = [](const QUrl &url) { return kestrik::views::WebLinkOpener::open(url); };

    kestrik::AppDelegate delegate(state, std::move(services));
    delegate.applicationDidFinishLaunching();
    leftoverRecordings.start();
    // So too among the user's pictures, where a quit keeps a picture its task could not get.
    std::thread(kestrik::SavedPicture::removeCutShortCopies).detach();
    QObject::connect(&terminationSignals, &kestrik::platform::TerminationSignals::received, &delegate,
                     [&delegate] { delegate.menuCommand(kestrik::MenuCommand::quit, {}); });
    const int status = app.exec();
    // Its tabs read the state, which goes next.
    delete settingsWindow.data();
    kestrik::AppState::setShared(nullptr);
    return status;
}
