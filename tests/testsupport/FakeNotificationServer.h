#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kestrik::test {

// A small desktop notification server (org.freedesktop.Notifications) on a test's bus:
// keeps every notification it is sent, answers with increasing numbers from 1, shows one
// sent in the place of another still open there instead, under its number, and reports a
// user's click or close when the test says so. It can also answer late, as a busy or
// stopped server does, or refuse what it is sent.
class FakeNotificationServer : public QObject, protected QDBusContext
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
        // Not closed yet.
        bool open = true;

        // The action keys, in order.
        [[nodiscard]] QStringList actionKeys() const;
    };

    // Serves on `bus` (a connection of its own) with the given capabilities.
    explicit FakeNotificationServer(QDBusConnection bus,
                                    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
    ~FakeNotificationServer() override;

    // How Notify is answered.
    enum class Answer
    {
        AtOnce,    // shown, and its number answered at once
        Late,      // shown, its number answered only at releaseAnswers()
        WithError, // refused with an error answer; nothing shown
        WithZero,  // refused with the number 0; nothing shown
    };

    // Takes the service's name; false when that failed.
    bool start();

    Answer answer = Answer::AtOnce;
    // A server stopped (SIGSTOP) or too busy to answer anything: every call, GetCapabilities
    // too, is answered only at releaseAnswers().
    bool stopped = false;
    // What was shown, each as it shows now.
    std::vector<Notification> notifications;
    // How many were shown again in the place of one still open.
    int replacements = 0;
    // How many Notify calls were refused.
    int refusals = 0;

    // The answers held back so far, in the order of the calls.
    [[nodiscard]] int heldAnswers() const { return static_cast<int>(m_held.size()); }
    // Sends the answers held back, in the order of the calls.
    void releaseAnswers();

    // The user chose `actionKey` on notification `id`; the service then closes it, as
    // servers do, unless the notification stays (`closes` false).
    void invoke(uint id, const QString &actionKey, bool closes = true);
    // Notification `id` closes for `reason`, as the protocol numbers them: 1 it expired, 2 the
    // user dismissed it, 3 it was closed by a call, 4 no reason given.
    void close(uint id, uint reason);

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
    void closed(uint id, uint reason);

    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_lastID = 0;
    // The answers held back, ready to send.
    std::vector<QDBusMessage> m_held;
};

} // namespace kestrik::test
