#include "platform/FreedesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <QCoroDBusPendingCall>
#include <QCoroSignal>

#include <algorithm>
#include <limits>
#include <utility>

namespace kestrik::platform {

namespace {
// The freedesktop sound name of a new message, for servers that play sounds.
const QString messageSound = QStringLiteral("message-new-instant");
// NotificationClosed's reason for a notification the user dismissed.
constexpr uint dismissedByTheUser = 2;
// What the D-Bus library takes for a call that waits as long as the peer needs.
constexpr int withoutTimeout = std::numeric_limits<int>::max();
} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString applicationName,
                                                             QString desktopEntry, QObject *parent)
    : NotificationCenter(parent)
    , m_bus(std::move(bus))
    , m_owner(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
    , m_applicationName(std::move(applicationName))
    , m_desktopEntry(std::move(desktopEntry))
{
    connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::onServiceOwnerChanged);
    // Naming the service makes the bus deliver only what its current owner emits.
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    m_bus.disconnect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

QString FreedesktopNotificationCenter::escapedForMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            escaped += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            escaped += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QCoro::Task<std::optional<QStringList>> FreedesktopNotificationCenter::capabilities()
{
    QPointer<FreedesktopNotificationCenter> self(this);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply =
        co_await m_bus.asyncCall(call, static_cast<int>(callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().canConvert<QStringList>()) {
        co_return std::nullopt;
    }
    const QStringList answer = reply.arguments().constFirst().toStringList();
    if (self) {
        m_bodyMarkup = answer.contains(QStringLiteral("body-markup"));
    }
    co_return answer;
}

QCoro::Task<bool> FreedesktopNotificationCenter::isAuthorized()
{
    const std::optional<QStringList> answer = co_await capabilities();
    if (answer) {
        co_return true;
    }
    // A service that holds the name but did not answer in time is busy (or stopped), not
    // gone: what is handed to it waits for it, as a notification does.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << serviceName;
    const QDBusMessage reply = co_await m_bus.asyncCall(hasOwner, static_cast<int>(callTimeout.count()));
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

QDBusMessage FreedesktopNotificationCenter::notifyCall(uint replacing, const QString &title, const QString &body,
                                                      const QStringList &actions, bool playsSound) const
{
    QVariantMap hints;
    if (!m_desktopEntry.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    }
    if (playsSound) {
        hints.insert(QStringLiteral("sound-name"), messageSound);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    call << m_applicationName << replacing << QString() << title << body << actions << hints << qint32(-1);
    return call;
}

QCoro::Task<bool> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    QPointer<FreedesktopNotificationCenter> self(this);
    // Counted before the service is asked: a quit that begins meanwhile waits for its answer
    // too.
    const bool offersActions = !m_actionsWithdrawn && !request.actions.empty();
    if (offersActions) {
        ++m_unansweredWithActions;
    }
    if (!m_bodyMarkup) {
        co_await capabilities();
        if (!self) {
            co_return false;
        }
    }
    // Looked at after every wait: the quit may have begun meanwhile, and what is sent from then
    // on offers nothing.
    if (m_actionsWithdrawn) {
        request.actions.clear();
    }
    QStringList actions;
    for (const NotificationAction &action : request.actions) {
        actions << action.identifier << action.title;
    }
    // The summary is plain text by the protocol; only the body may be read as markup.
    const QString body = m_bodyMarkup.value_or(false) ? escapedForMarkup(request.body) : request.body;
    const QDBusMessage call = notifyCall(0, request.title, body, actions, request.playsSound);
    // A server that is busy or stopped shows the notification when it gets to it, however
    // late: an answer given up on would be a notification shown but counted as not shown.
    // The call still ends when the server leaves the bus without answering.
    const QDBusMessage reply = co_await m_bus.asyncCall(call, withoutTimeout);
    bool isNumber = false;
    const uint id = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                        ? reply.arguments().constFirst().toUInt(&isNumber)
                        : 0;
    const bool taken = isNumber && id != 0;
    if (!self) {
        co_return taken;
    }
    if (taken) {
        m_posted.insert(id, Posted{request.identifier, std::move(request.userInfo), false,
                                   actions.isEmpty() ? std::nullopt : std::optional(std::pair(request.title, body))});
    }
    if (offersActions) {
        // Actions withdrawn while the service had not answered yet: withdrawn from it now.
        if (taken && m_actionsWithdrawn) {
            showWithoutActions(id);
        }
        answeredOneWithActions();
    }
    co_return taken;
}

QCoro::Task<void> FreedesktopNotificationCenter::withdrawActions()
{
    QPointer<FreedesktopNotificationCenter> self(this);
    if (!m_actionsWithdrawn) {
        m_actionsWithdrawn = true;
        // In the order they were shown: the service numbers them upwards.
        QList<uint> ids = m_posted.keys();
        std::sort(ids.begin(), ids.end());
        for (const uint id : ids) {
            showWithoutActions(id);
        }
    }
    while (self && m_unansweredWithActions > 0) {
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        auto answered = qCoro(this, &FreedesktopNotificationCenter::answeredAllWithActions);
        co_await answered;
    }
}

QCoro::Task<void> FreedesktopNotificationCenter::showWithoutActions(uint id)
{
    QPointer<FreedesktopNotificationCenter> self(this);
    const auto posted = m_posted.find(id);
    if (posted == m_posted.end() || !posted->withActions) {
        co_return;
    }
    const auto [title, body] = *std::exchange(posted->withActions, std::nullopt);
    ++m_unansweredWithActions;
    // Its words as they were, without a sound this time. A notification closed meanwhile may
    // come back under a number of its own: it offers nothing either.
    const QDBusMessage call = notifyCall(id, title, body, {}, false);
    co_await m_bus.asyncCall(call, withoutTimeout);
    if (self) {
        answeredOneWithActions();
    }
}

void FreedesktopNotificationCenter::answeredOneWithActions()
{
    // Told once, when the last is answered: a coroutine's wait on a signal must not be woken
    // twice.
    if (--m_unansweredWithActions == 0) {
        Q_EMIT answeredAllWithActions();
    }
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    const auto posted = m_posted.find(id);
    if (posted == m_posted.end()) {
        return;
    }
    posted->answered = true;
    Q_EMIT responded(NotificationResponse{posted->identifier, actionKey, posted->userInfo});
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint reason)
{
    const Posted posted = m_posted.take(id);
    if (posted.identifier.isEmpty()) {
        return;
    }
    Q_EMIT closed(posted.identifier, posted.answered || reason == dismissedByTheUser);
}

void FreedesktopNotificationCenter::onServiceOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    // Another service may give the same numbers to other programs' notifications, and may
    // read bodies differently. What the old owner showed left with it.
    const QHash<uint, Posted> gone = std::exchange(m_posted, {});
    m_bodyMarkup.reset();
    // In the order they were shown: the service numbers them upwards.
    QList<uint> ids = gone.keys();
    std::sort(ids.begin(), ids.end());
    QPointer<FreedesktopNotificationCenter> self(this);
    for (const uint id : ids) {
        const Posted posted = gone.value(id);
        Q_EMIT closed(posted.identifier, posted.answered);
        if (!self) {
            return;
        }
    }
    if (!newOwner.isEmpty()) {
        Q_EMIT serviceAppeared();
    }
}

} // namespace kestrik::platform
