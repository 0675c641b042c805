/*
 * Plays a desktop notification server on a D-Bus connection, so a test can see what was sent and
 * act as the user. Calls from the bus arrive at the slots, which update `notifications`, while the
 * test's own calls change the same list and emit the signals a client listens for. Closing by
 * either side goes through closed(). Answers can be kept in m_held until releaseAnswers() sends
 * them.
 */
#include "testsupport/FakeNotificationServer.h"

#include <QDBusError>

#include <algorithm>

namespace kestrik::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

QStringList FakeNotificationServer::Notification::actionKeys() const
{
    QStringList keys;
    // Actions come as pairs, so every second entry is a key: "open", "Open", "later", "Later"
    // gives "open" and "later". A last key without a label is left out.
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        keys << actions.at(i);
    }
    return keys;
}

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus))
    , m_capabilities(std::move(capabilities))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
}

bool FakeNotificationServer::start()
{
    // The object is registered before the name, so a client that sees the name appear can call it
    // at once. Only slots and signals are exported, which keeps invoke() and close() off the bus.
    return m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_bus.registerService(service);
}

void FakeNotificationServer::invoke(uint id, const QString &actionKey, bool closes)
{
    // The action is reported before the close, so a client still knows the notification when its
    // action arrives.
    Q_EMIT ActionInvoked(id, actionKey);
    if (closes) {
        closed(id, 2);
    }
}

void FakeNotificationServer::close(uint id, uint reason)
{
    closed(id, reason);
}

void FakeNotificationServer::closed(uint id, uint reason)
{
    // A closed notification stays in the list, only marked, so tests can still inspect it. The
    // signal goes out even when no entry has this number.
    for (Notification &notification : notifications) {
        if (notification.id == id) {
            notification.open = false;
        }
    }
    Q_EMIT NotificationClosed(id, reason);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    if (stopped) {
        // After this Qt sends no answer of its own and ignores the returned value; the reply made
        // here is sent later.
        setDelayedReply(true);
        m_held.push_back(message().createReply(QVariant::fromValue(m_capabilities)));
    }
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints,
                                    int expireTimeout)
{
    // Refusals are decided first, so they leave the list and the numbering untouched, even when
    // `stopped` is set.
    if (answer == Answer::WithError) {
        ++refusals;
        sendErrorReply(QDBusError::Failed, QStringLiteral("Refused by the test"));
        return 0;
    }
    if (answer == Answer::WithZero) {
        ++refusals;
        return 0;
    }
    // Zero asks for a new notification. If number 1 is open, replacing 1 rewrites it in place and
    // answers 1; if it was closed, a new entry gets the next number.
    const auto replaced = std::find_if(notifications.begin(), notifications.end(), [&](const Notification &shown) {
        return replacesId != 0 && shown.id == replacesId && shown.open;
    });
    uint id = 0;
    if (replaced != notifications.end()) {
        *replaced = Notification{replacesId, appName, summary, body, actions, hints, expireTimeout, true};
        ++replacements;
        id = replacesId;
    } else {
        id = ++m_lastID;
        notifications.push_back(Notification{id, appName, summary, body, actions, hints, expireTimeout, true});
    }
    // Held back only after the list is updated, so the test sees the notification before the
    // client learns its number.
    if (answer == Answer::Late || stopped) {
        setDelayedReply(true);
        m_held.push_back(message().createReply(QVariant::fromValue(id)));
    }
    return id;
}

void FakeNotificationServer::releaseAnswers()
{
    std::vector<QDBusMessage> held;
    // Emptied before sending, so an answer goes out once and later ones collect in a fresh list.
    held.swap(m_held);
    for (const QDBusMessage &reply : held) {
        m_bus.send(reply);
    }
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closed(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    // Qt sends the reference parameters as further output values after the returned name.
    vendor = QStringLiteral("KestrikBar tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace kestrik::test
