#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kestrik::test {

// A small desktop notification server (org.freedesktop.Notifications) on a test's bus:
// keeps every notification it is sent, answers with increasing numbers from 1, and
// reports a user's click or close when the test says so.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification
    {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label…
        QVariantMap hints;
        int expireTimeout = 0;

        // The action keys, in order.
        [[nodiscard]] QStringList actionKeys() const;
    };

    // Serves on `bus` (a connection of its own) with the given capabilities.
    explicit FakeNotificationServer(QDBusConnection bus,
                                    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
    ~FakeNotificationServer() override;

    // Takes the service's name; false when that failed.
    bool start();

    std::vector<Notification> notifications;

    // The user chose `actionKey` on notification `id`; the service then closes it, as
    // servers do, unless the notification stays (`closes` false).
    void invoke(uint id, const QString &actionKey, bool closes = true);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_lastID = 0;
};

} // namespace kestrik::test
