/*
 * Takes a screenshot over D-Bus in two stages: a method call that returns a request object, then a
 * Response signal from that object with the outcome. capture() subscribes to the expected request
 * path before calling, moves the subscription if the portal names another path, and suspends until
 * the signal arrives. A picture is copied to a private destination and checked by finish(); a
 * cancel gives nothing, and a failed call or any other non-zero code goes to the fallback.
 */
#include "platform/PortalScreenshotCapture.h"

#include "support/Uuid.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <QCoroDBusPendingReply>
#include <QCoroSignal>

namespace kestrik::platform {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The Request object's one signal, caught through a slot as QtDBus requires.
class PortalResponse : public QObject
{
    Q_OBJECT

public:
    // Starts as a failure: 0 is success and 1 a cancel, so any other value sends capture() to the
    // fallback.
    uint code = 2;
    QVariantMap results;

public Q_SLOTS:
    void onResponse(uint responseCode, const QVariantMap &responseResults)
    {
        code = responseCode;
        results = responseResults;
        Q_EMIT received();
    }

Q_SIGNALS:
    void received();
};

bool listen(PortalResponse &response, const QString &path)
{
    // QtDBus matches the slot by its text signature, so the types here must stay in step with
    // onResponse().
    return QDBusConnection::sessionBus().connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), &response,
                                                 SLOT(onResponse(uint, QVariantMap)));
}

// Repeats the exact arguments of listen(), since the connection is found again by service, path,
// interface, signal and slot.
void stopListening(PortalResponse &response, const QString &path)
{
    QDBusConnection::sessionBus().disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"), &response,
                                             SLOT(onResponse(uint, QVariantMap)));
}

// Puts the portal's picture into `destination` as PNG: a PNG is copied as it is, anything
// else the portal hands back is converted.
bool copyAsPng(const QUrl &source, const QString &destination)
{
    if (!source.isLocalFile()) {
        return false;
    }
    const QString path = source.toLocalFile();
    QFile file(path);
    // The content decides, not the file's extension: the first eight bytes must be the PNG
    // signature.
    if (file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
        file.close();
        // QFile::copy() refuses to overwrite, so a file already at the destination has to go
        // first.
        QFile::remove(destination);
        return QFile::copy(path, destination);
    }
    const QImage image(path);
    return !image.isNull() && image.save(destination, "PNG");
}
} // namespace

PortalScreenshotCapture::PortalScreenshotCapture(std::unique_ptr<ScreenshotCapture> fallback)
    : m_fallback(std::move(fallback))
{
}

PortalScreenshotCapture::~PortalScreenshotCapture() = default;

bool PortalScreenshotCapture::isOffered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    // A portal that is not running yet still counts if the bus can start it on demand, which the
    // list of activatable names tells.
    if (bus.interface()->isServiceRegistered(portalService).value()) {
        return true;
    }
    return bus.interface()->activatableServiceNames().value().contains(portalService);
}

QString PortalScreenshotCapture::requestPath(const QString &uniqueName, const QString &handleToken)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    // A unique name such as ":1.42" becomes "1_42", because object path elements allow only
    // letters, digits and underscores; the result ends in "/request/1_42/" and the token.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + handleToken;
}

QCoro::Task<std::optional<QUrl>> PortalScreenshotCapture::capture()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The token becomes the last element of an object path, where the hyphens of a UUID are not
    // allowed.
    const QString token = QStringLiteral("kestrikbar_") + newUuidString().remove(QLatin1Char('-'));
    QString path = requestPath(bus.baseService(), token);

    PortalResponse response;
    // Subscribed before the call is sent, as the portal may answer on this path as soon as it has
    // the request.
    listen(response, path);

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), true},
                              {QStringLiteral("modal"), true}};
    call << QString() << options;
    QDBusPendingReply<QDBusObjectPath> reply = co_await QDBusPendingReply<QDBusObjectPath>(bus.asyncCall(call));
    if (reply.isError()) {
        // No screenshot service behind the portal on this desktop.
        stopListening(response, path);
        co_return m_fallback ? co_await m_fallback->capture() : std::nullopt;
    }
    // Portals older than the handle token answer on a path of their own.
    const QString answeredPath = reply.value().path();
    if (!answeredPath.isEmpty() && answeredPath != path) {
        stopListening(response, path);
        path = answeredPath;
        listen(response, path);
    }
    co_await qCoro(&response, &PortalResponse::received);
    stopListening(response, path);

    if (response.code == 1) {
        co_return std::nullopt; // the user cancelled
    }
    // The request ended without a picture and without the user cancelling; with no fallback set,
    // the result is nothing.
    if (response.code != 0) {
        co_return m_fallback ? co_await m_fallback->capture() : std::nullopt;
    }
    const std::optional<QString> destination = newDestination();
    if (!destination) {
        co_return std::nullopt;
    }
    // A missing "uri" gives an empty URL, which is not a local file, so copyAsPng() fails and
    // finish() gives nothing.
    const QUrl picture(response.results.value(QStringLiteral("uri")).toString());
    co_return finish(copyAsPng(picture, *destination), *destination);
}

} // namespace kestrik::platform

#include "PortalScreenshotCapture.moc"
