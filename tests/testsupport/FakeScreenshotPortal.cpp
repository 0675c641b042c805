/*
 * Answers screenshot calls over D-Bus in two steps. Screenshot() returns the path of a Request
 * object at once, and a Response signal sent from that path follows through the event loop, its
 * content settled by `picture` at the time of the call. start() exports the object before it takes
 * the name, so a client that sees the name can already call it.
 */
#include "testsupport/FakeScreenshotPortal.h"

#include <QDBusMessage>
#include <QUrl>

namespace kestrik::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

FakeScreenshotPortal::FakeScreenshotPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

FakeScreenshotPortal::~FakeScreenshotPortal()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
}

bool FakeScreenshotPortal::start()
{
    return m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) && m_bus.registerService(service);
}

QDBusObjectPath FakeScreenshotPortal::Screenshot(const QString &, const QVariantMap &options)
{
    ++requests;
    // The Request object is named after the caller and its token, as the portal does.
    QString sender = message().service();
    // A caller ":1.42" becomes "1_42", since an object path allows neither colon nor dot.
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(++m_lastRequest))
                              .toString();
    const QString request = path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;

    // The answer follows the call's reply, as the user's choice does.
    const uint response = picture.isEmpty() ? 1 : 0;
    QVariantMap results;
    if (!picture.isEmpty()) {
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString());
    }
    // Runs once control is back in the event loop; the values are copied, so a later change of
    // `picture` leaves this answer as it was.
    QMetaObject::invokeMethod(
        this,
        [this, request, response, results] {
            QDBusMessage answer = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            answer << response << results;
            m_bus.send(answer);
        },
        Qt::QueuedConnection);
    return QDBusObjectPath(request);
}

} // namespace kestrik::test
