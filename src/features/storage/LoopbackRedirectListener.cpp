#include "features/storage/LoopbackRedirectListener.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace kestrik {

namespace {

// A browser's request head is a few hundred bytes; anything larger is not one.
constexpr qsizetype requestHeadLimit = 16 * 1024;
// Browsers open a few connections ahead of need; more than this at once is not a browser.
constexpr int connectionLimit = 16;

const QByteArray closeTabPage = QByteArrayLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>KestrikBar</title></head>\n"
    "<body style=\"font-family: sans-serif; margin: 4em auto; max-width: 32em; text-align: center\">\n"
    "<h1>You can close this tab</h1>\n<p>Return to KestrikBar to finish connecting Google Drive.</p>\n"
    "</body></html>\n");
const QByteArray notFoundPage = QByteArrayLiteral("Not found\n");

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QString callbackPath, QObject *parent)
    : QObject(parent)
    , m_callbackPath(std::move(callbackPath))
{
    m_server.setMaxPendingConnections(connectionLimit);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::accept);
}

LoopbackRedirectListener::~LoopbackRedirectListener() = default;

bool LoopbackRedirectListener::listen()
{
    // The loopback address only: the code in the redirect must never be offered to
    // another machine.
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QUrl LoopbackRedirectListener::redirectURI() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(m_callbackPath);
    return url;
}

QCoro::Task<std::optional<QUrl>> LoopbackRedirectListener::waitForRedirect(std::chrono::milliseconds limit)
{
    if (!m_finished) {
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
        timer.start(limit);
        co_await qCoro(this, &LoopbackRedirectListener::finished);
    }
    co_return m_callback;
}

void LoopbackRedirectListener::cancel()
{
    finish(std::nullopt);
}

void LoopbackRedirectListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_finished || findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly).size() > connectionLimit) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_heads.remove(socket); });
        // Sockets are the server's children until taken; keep them ours so they end with us.
        socket->setParent(this);
    }
}

void LoopbackRedirectListener::read(QTcpSocket *socket)
{
    if (m_finished) {
        return;
    }
    QByteArray &head = m_heads[socket];
    head += socket->readAll();
    if (!head.contains("\r\n\r\n")) {
        if (head.size() > requestHeadLimit) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/") || !requestLine[1].startsWith('/')) {
        answer(socket, "400 Bad Request", notFoundPage);
        return;
    }
    const QByteArray &target = requestLine[1];
    const QByteArray path = target.left(target.indexOf('?'));
    if (requestLine[0] != "GET" || path != m_callbackPath.toUtf8()) {
        answer(socket, "404 Not Found", notFoundPage);
        return;
    }
    answer(socket, "200 OK", closeTabPage);
    const QUrl origin = redirectURI().adjusted(QUrl::RemovePath);
    finish(QUrl(origin.toString() + QString::fromUtf8(target), QUrl::TolerantMode));
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, QByteArray status, const QByteArray &page)
{
    const bool html = page.startsWith("<!DOCTYPE");
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    response += html ? "Content-Type: text/html; charset=utf-8\r\n" : "Content-Type: text/plain; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(page.size()) + "\r\n";
    // The address of this page carries the authorization code: keep it out of caches and
    // out of any request the page might lead to.
    response += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    response += page;
    socket->write(response);
    // A page this small goes to the system at once; the socket then closes when it is sent.
    socket->flush();
    socket->disconnectFromHost();
    // Outlives the listener if need be, so the page is never cut short.
    socket->setParent(nullptr);
    disconnect(socket, nullptr, this, nullptr);
    m_heads.remove(socket);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

void LoopbackRedirectListener::finish(std::optional<QUrl> callback)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_callback = std::move(callback);
    m_server.close();
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        socket->abort();
        socket->deleteLater();
    }
    // From the event loop: whoever waits may delete this listener when it resumes.
    QMetaObject::invokeMethod(this, &LoopbackRedirectListener::finished, Qt::QueuedConnection);
}

} // namespace kestrik
