/*
 * Listens on a loopback port and hands new sockets to accept(), which gives them a Connection and
 * ties their readyRead signal to read(). read() gathers bytes up to the blank line after the
 * headers, then adds a Received to `requests`, picks a Reply from the script and collects the body
 * until Content-Length is reached. All of this is driven by signals, so the event loop has to run
 * before a test finds anything in `requests`. A connection carries one request and is closed after
 * its reply.
 */
#pragma once

// A loopback HTTP server on the test's own event loop that keeps each request's bytes
// exactly as they arrived (headers and body), so multipart bodies can be compared byte by
// byte, and that can drop a connection while the request body is still coming in.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>
#include <vector>

namespace kestrik::test {

class RawUploadServer : public QObject
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        // Close the connection once this many body bytes have arrived, without replying.
        std::optional<qint64> dropAfterBodyBytes;
    };

    struct Received
    {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
        QByteArray body;
        // Stays false when the script dropped the connection, even if the whole body had arrived
        // by then.
        bool complete = false;

        [[nodiscard]] std::optional<QByteArray> header(QByteArrayView name) const
        {
            for (const auto &[key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0) {
                    return value;
                }
            }
            return std::nullopt;
        }
    };

    // Replies in order; the last one repeats.
    explicit RawUploadServer(std::vector<Reply> script)
        : m_script(std::move(script))
    {
        // No port is given, so the system picks a free one; apiRoot() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                accept(socket);
            }
        });
    }

    [[nodiscard]] QUrl apiRoot() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2").arg(m_server.serverPort()));
    }

    std::vector<Received> requests;

private:
    struct Connection
    {
        QByteArray buffer;
        // An index rather than a pointer, because a later push_back may move the elements of
        // `requests`.
        std::optional<qsizetype> index; // into `requests` once the headers are in
        qint64 contentLength = 0;
        Reply reply;
    };

    void accept(QTcpSocket *socket)
    {
        auto *state = new Connection;
        // The state lives exactly as long as its socket: disconnecting schedules the socket's
        // deletion, and its destruction frees the state.
        QObject::connect(socket, &QObject::destroyed, [state] { delete state; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] { read(socket, *state); });
    }

    void read(QTcpSocket *socket, Connection &c)
    {
        c.buffer += socket->readAll();
        if (!c.index) {
            const qsizetype end = c.buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            Received received;
            const QList<QByteArray> lines = c.buffer.left(end).split('\n');
            received.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                received.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            c.contentLength = received.header("Content-Length").value_or("0").toLongLong();
            c.buffer.remove(0, end + 4);
            // Replies are handed out in the order in which headers are completed, not in which
            // connections open. With two entries, requests one to four get entries 0, 1, 1, 1. The
            // script needs at least one entry.
            c.reply = m_script[std::min(m_next++, m_script.size() - 1)];
            requests.push_back(received);
            c.index = qsizetype(requests.size() - 1);
        }
        Received &received = requests[std::size_t(*c.index)];
        received.body += c.buffer;
        c.buffer.clear();
        // Checked before completion, so a limit equal to the body's length still drops the
        // connection, and a limit of 0 drops it once the headers are in.
        if (c.reply.dropAfterBodyBytes && received.body.size() >= *c.reply.dropAfterBodyBytes) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (received.body.size() < c.contentLength || received.complete) {
            return;
        }
        received.complete = true;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(c.reply.status) + " Reply\r\n";
        response += "Content-Type: application/json\r\nConnection: close\r\n";
        response += "Content-Length: " + QByteArray::number(c.reply.body.size()) + "\r\n\r\n";
        response += c.reply.body;
        socket->write(response);
        // Closes only after the pending response bytes have been written, unlike abort() above.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::vector<Reply> m_script;
    std::size_t m_next = 0;
};

} // namespace kestrik::test
