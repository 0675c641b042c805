#include "features/storage/LoopbackRedirectListener.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace kestrik {

namespace {

// A browser's request head is a few hundred bytes; anything larger is not one.
constexpr qsizetype requestHeadLimit = 16 * 1024;

QByteArray htmlPage(const char *heading, const char *text)
{
    return QByteArrayLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>KestrikBar</title></head>\n"
               "<body style=\"font-family: sans-serif; margin: 4em auto; max-width: 32em; text-align: center\">\n<h1>")
        + heading + "</h1>\n<p>" + text + "</p>\n</body></html>\n";
}

const QByteArray closeTabPage =
    htmlPage("You can close this tab", "Return to KestrikBar to finish connecting Google Drive.");
const QByteArray otherSignInPage = htmlPage("This answer isn't for the sign-in in progress",
                                            "Finish connecting Google Drive on the page KestrikBar opened last.");
const QByteArray notFoundPage = QByteArrayLiteral("Not found\n");

// The head ends with an empty line. Lines end in CR LF, or in a bare LF as some clients
// send them.
bool isWholeHead(const QByteArray &head)
{
    return head.contains("\n\r\n") || head.contains("\n\n");
}

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QString callbackPath, QString state, QObject *parent)
    : QObject(parent)
    , m_callbackPath(std::move(callbackPath))
    , m_state(std::move(state))
{
    m_server.setMaxPendingConnections(int(connectionLimit));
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
        if (m_finished) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The browser's redirect must get in however many connections sit silent: the one
        // that has waited longest makes way.
        if (m_connections.size() >= connectionLimit) {
            drop(m_connections.front().socket);
        }
        // Sockets are the server's children until taken; keep them ours so they end with us.
        socket->setParent(this);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { drop(socket); });
        deadline->start(m_headTimeout);
        m_connections.append({socket, {}, deadline});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { release(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackRedirectListener::read(QTcpSocket *socket)
{
    const auto connection = find(socket);
    if (connection == m_connections.end()) {
        return;
    }
    QByteArray &head = connection->head;
    head += socket->readAll();
    if (!isWholeHead(head)) {
        if (head.size() > requestHeadLimit) {
            drop(socket);
        }
        return;
    }
    QByteArray line = head.left(head.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QList<QByteArray> requestLine = line.split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/") || !requestLine[1].startsWith('/')) {
        answer(socket, "400 Bad Request", notFoundPage);
        return;
    }
    const QByteArray target = requestLine[1];
    const QByteArray path = target.left(target.indexOf('?'));
    if (requestLine[0] != "GET" || path != m_callbackPath.toUtf8()) {
        answer(socket, "404 Not Found", notFoundPage);
        return;
    }
    const QUrl origin = redirectURI().adjusted(QUrl::RemovePath);
    const QUrl callback(origin.toString() + QString::fromUtf8(target), QUrl::TolerantMode);
    // Only the answer to this sign-in's request ends the wait, an error answer too: any
    // local process can send the others.
    const QUrlQuery items(callback);
    if (!items.hasQueryItem(QStringLiteral("state"))
        || items.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
        answer(socket, "400 Bad Request", otherSignInPage);
        return;
    }
    answer(socket, "200 OK", closeTabPage);
    finish(callback);
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, QByteArray status, const QByteArray &page)
{
    release(socket);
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
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

void LoopbackRedirectListener::drop(QTcpSocket *socket)
{
    if (release(socket)) {
        socket->abort();
        socket->deleteLater();
    }
}

QList<LoopbackRedirectListener::Connection>::iterator LoopbackRedirectListener::find(QTcpSocket *socket)
{
    return std::find_if(m_connections.begin(), m_connections.end(),
                        [socket](const Connection &c) { return c.socket == socket; });
}

bool LoopbackRedirectListener::release(QTcpSocket *socket)
{
    const auto connection = find(socket);
    if (connection == m_connections.end()) {
        return false;
    }
    connection->deadline->stop();
    m_connections.erase(connection);
    return true;
}

void LoopbackRedirectListener::finish(std::optional<QUrl> callback)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_callback = std::move(callback);
    m_server.close();
    for (const Connection &connection : std::exchange(m_connections, {})) {
        connection.socket->abort();
        connection.socket->deleteLater();
    }
    // From the event loop: whoever waits may delete this listener when it resumes.
    QMetaObject::invokeMethod(this, &LoopbackRedirectListener::finished, Qt::QueuedConnection);
}

} // namespace kestrik
