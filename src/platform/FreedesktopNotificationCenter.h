#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace kestrik::platform {

// The desktop's notification service over D-Bus (org.freedesktop.Notifications).
//
// A service on the bus is what "authorized" means here: one that answers GetCapabilities,
// or one that holds its name but is too busy to answer in time; a desktop without one gives
// no permission. A desktop may
// start its service on demand at the first call. Each request's actions go out as the
// protocol's key and label pairs; the body is escaped when the service reads markup.
//
// The protocol carries nothing back but the service's number of a notification, so the
// request's identifier and user info are kept here by that number until the service
// reports it closed. ActionInvoked and NotificationClosed are broadcast to every client
// of the service: only the numbers of this program's own notifications are answered, and
// only from the owner of the service's name. A notification closed after one of its
// actions, or dismissed by the user, was answered; one that expired or that the service
// closed for any other reason was not. A new owner of the name (the service restarted,
// or another one took over) numbers afresh: the notifications kept are gone with the old
// owner, unanswered unless an action was chosen, their numbers are forgotten, and the
// service is announced as appeared. Once actions are withdrawn, each notification on show
// that offers any is sent again under its own number (the protocol's replacement), with
// its words alone. Main thread only.
class FreedesktopNotificationCenter final : public NotificationCenter
{
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

    // How long a question to the service waits for it (which may have to be started first).
    // Notify waits as long as the service needs.
    static constexpr std::chrono::milliseconds callTimeout{10'000};

    // `applicationName` is shown by the desktop beside each notification; `desktopEntry`
    // names the program's desktop file.
    FreedesktopNotificationCenter(QDBusConnection bus, QString applicationName, QString desktopEntry,
                                  QObject *parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<bool> isAuthorized() override;
    // Taken once the service answers with its number of the notification, however late.
    QCoro::Task<bool> add(NotificationRequest request) override;
    QCoro::Task<void> withdrawActions() override;

    // The notifications shown and not yet reported closed.
    [[nodiscard]] int openCount() const { return static_cast<int>(m_posted.size()); }

    // The body as sent to a service that reads markup: "&", "<" and ">" escaped.
    static QString escapedForMarkup(const QString &text);

Q_SIGNALS:
    // The last of the notifications that offer actions is answered for: what
    // withdrawActions() waits for.
    void answeredAllWithActions();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onServiceOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    struct Posted
    {
        QString identifier;
        std::map<QString, QString> userInfo;
        // One of its actions was chosen.
        bool answered = false;
        // Its words, as they were sent, while it offers actions.
        std::optional<std::pair<QString, QString>> withActions;
    };

    // The service's capabilities, or none when it does not answer.
    QCoro::Task<std::optional<QStringList>> capabilities();
    // A Notify call showing `title` and `body` (as sent) with `actions` in the place of
    // notification `replacing` (0: none).
    [[nodiscard]] QDBusMessage notifyCall(uint replacing, const QString &title, const QString &body,
                                          const QStringList &actions, bool playsSound) const;
    // Shows notification `id` again in its place, without its actions.
    QCoro::Task<void> showWithoutActions(uint id);
    void answeredOneWithActions();

    QDBusConnection m_bus;
    QDBusServiceWatcher m_owner;
    const QString m_applicationName;
    const QString m_desktopEntry;
    QHash<uint, Posted> m_posted;
    // Whether the service reads markup in bodies, as it last said.
    std::optional<bool> m_bodyMarkup;
    bool m_actionsWithdrawn = false;
    // Notifications that offer actions and are not answered for yet: handed to the service,
    // or being shown again without them.
    int m_unansweredWithActions = 0;
};

} // namespace kestrik::platform
