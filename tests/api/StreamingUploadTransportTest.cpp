// The streamed upload's own sender over real loopback connections: the request bytes,
// reply framing from a server that answers with raw bytes, failures, time-outs,
// cancellation and TLS.

#include "api/StreamingUploadTransport.h"

#include "api/AttachmentUploader.h"
#include "api/TransportError.h"
#include "api/UploadRetryPolicy.h"
#include "auth/StaticTokenAuth.h"
#include "support/FileError.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// A self-signed certificate for 127.0.0.1 and localhost, made for these tests only.
const char *const testCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUGgAwIBAgIUTFWXwFn/GukZI67tm0CeILK9mvkwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDE4MzUyNFoYDzIxMjYxMTIw
MTgzNTI0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAShxz4uAk/AKc3e+moGqeZ0b04yaBdmlR7rKN5NigFbcTPGqknoEIwg
yoXbVtVpH9HGVlQJMoWoV4FFkyUGnojoo28wbTAdBgNVHQ4EFgQUsCdQkOHFKzNX
/+71k72G8U54/lMwHwYDVR0jBBgwFoAUsCdQkOHFKzNX/+71k72G8U54/lMwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDSAAwRQIgXkfqVi7YrodaSrQhFgNfM/UIEdZtgXtLnNcHwGuwN3MCIQD+
QPbhj3JeHjQ16SZJ3A11jZ3ocMg5hyhfZckXTm/qkQ==
-----END CERTIFICATE-----
)";
const char *const testKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/CZBWNWxpe9PgaFq
9JWPLu+MWvIp5y+NAvAbrb0U/VehRANCAAShxz4uAk/AKc3e+moGqeZ0b04yaBdm
lR7rKN5NigFbcTPGqknoEIwgyoXbVtVpH9HGVlQJMoWoV4FFkyUGnojo
-----END PRIVATE KEY-----
)";

// A loopback server that answers each request with raw bytes from its script, once the
// whole request (or only its headers) has arrived. It keeps the last request's bytes.
class ScriptedServer : public QObject
{
public:
    enum class When { AfterRequest, AfterHeaders };
    struct Script
    {
        QByteArray reply;
        When when = When::AfterRequest;
        bool close = true; // else the connection stays open, silent after the reply
        // Sends the reply a byte at a time at this pace (0: all at once).
        std::chrono::milliseconds trickle{0};
    };

    explicit ScriptedServer(Script script, bool tls = false)
        : m_script(std::move(script))
    {
        if (tls) {
            auto *server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(testCertificate));
            configuration.setPrivateKey(QSslKey(testKey, QSsl::Ec));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificate
            server->setSslConfiguration(configuration);
            QObject::connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections; });
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        m_server->listen(QHostAddress::LocalHost);
        // Emitted once a connection is ready for use: for TLS, after its handshake.
        QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this, tls] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                if (!tls) {
                    ++connections;
                }
                accept(socket);
            }
        });
    }

    [[nodiscard]] QUrl url(bool tls = false) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/api/v2/task/T1/attachment?x=1")
                        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(m_server->serverPort()));
    }
    [[nodiscard]] quint16 port() const { return m_server->serverPort(); }

    int connections = 0;
    QByteArray head; // request line and headers, up to the blank line
    QByteArray body;
    bool complete = false;

private:
    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        head.clear();
        body.clear();
        complete = false;
        auto buffer = std::make_shared<QByteArray>();
        auto length = std::make_shared<qint64>(-1);
        const auto readRequest = [this, socket, buffer, length] {
            const QByteArray in = socket->readAll();
            if (*length >= 0) {
                body += in;
            } else {
                *buffer += in;
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                head = buffer->left(end + 4);
                body = buffer->mid(end + 4);
                const qsizetype at = head.toLower().indexOf("\r\ncontent-length: ");
                *length = at < 0 ? 0 : head.mid(at + 18, head.indexOf('\r', at + 2) - at - 18).toLongLong();
                if (m_script.when == When::AfterHeaders) {
                    reply(socket);
                }
            }
            if (!complete && body.size() >= *length) {
                complete = true;
                if (m_script.when == When::AfterRequest) {
                    reply(socket);
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, this, readRequest);
        // A TLS connection may bring its first bytes along with the end of the handshake.
        if (socket->bytesAvailable() > 0) {
            readRequest();
        }
    }

    void reply(QTcpSocket *socket)
    {
        if (m_script.trickle == 0ms) {
            socket->write(m_script.reply);
            if (m_script.close) {
                socket->disconnectFromHost();
            }
            return;
        }
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, sent] {
            if (*sent < m_script.reply.size()) {
                socket->write(m_script.reply.mid((*sent)++, 1));
            }
        });
        timer->start(m_script.trickle);
    }

    Script m_script;
    QTcpServer *m_server = nullptr;
};

// A device of known size whose reads fail after `good` bytes, as a file on a failing
// disk does.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(qint64 size, qint64 good)
        : m_size(size)
        , m_good(good)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_good - m_done);
        if (n <= 0) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        std::fill_n(data, n, 'd');
        m_done += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
    qint64 m_good;
    qint64 m_done = 0;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char &c : data) {
        c = char(generator.bounded(256));
    }
    return data;
}

HttpRequest uploadRequest(const QUrl &url, QIODevice *body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "ks_secret"}, {"Content-Type", "multipart/form-data; boundary=b"}};
    request.bodyDevice = body;
    return request;
}

HttpSessionConfiguration limits(std::chrono::milliseconds idle = 60s,
                                std::optional<std::chrono::milliseconds> total = std::nullopt)
{
    return {idle, total};
}

// The transport error a send ended with, or nothing when it succeeded.
std::optional<TransportError> transportFailure(QCoro::Task<HttpResponse> task)
{
    try {
        runTask(std::move(task));
    } catch (const TransportError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(StreamingUploadTransport, SendsHeadersAndTheWholeBodyInSlices)
{
    // Bigger than the queue bound and not a whole number of slices, so the body is
    // topped up as the socket drains and its last slice is short.
    const QByteArray data = randomBytes(qsizetype(2 * StreamingUploadTransport::maximumQueued + 12345));
    ScriptedServer server({"HTTP/1.1 201 Created\r\nContent-Length: 10\r\nX-Reply: yes\r\n\r\n{\"id\":\"a\"}"});
    QBuffer body;
    body.setData(data);
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));

    const HttpResponse response =
        runTask(StreamingUploadTransport::send(uploadRequest(server.url(), &body), limits()));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, "{\"id\":\"a\"}");
    EXPECT_EQ(response.header("x-reply"), "yes");

    const QByteArray expectedHead = "POST /api/v2/task/T1/attachment?x=1 HTTP/1.1\r\n"
                                    "Host: 127.0.0.1:"
        + QByteArray::number(server.port())
        + "\r\n"
          "Authorization: ks_secret\r\n"
          "Content-Type: multipart/form-data; boundary=b\r\n"
          "Content-Length: "
        + QByteArray::number(data.size())
        + "\r\n"
          "Connection: close\r\n\r\n";
    EXPECT_EQ(server.head, expectedHead);
    EXPECT_TRUE(server.complete);
    EXPECT_TRUE(server.body == data) << "body differs; " << server.body.size() << " bytes arrived";
    EXPECT_EQ(server.connections, 1);
}

TEST(StreamingUploadTransport, RepliesAsTheServerFramesThem)
{
    QByteArray flood = "HTTP/1.1 200 OK\r\n";
    while (flood.size() < 200 * 1024) {
        flood += "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    }
    struct Case
    {
        const char *what;
        ScriptedServer::Script script;
        std::optional<int> status; // else the transport error `code`
        QByteArray body;
        QNetworkReply::NetworkError code = QNetworkReply::NoError;
    };
    const std::vector<Case> cases = {
        {"chunked reply",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\n{\"id\"\r\n7\r\n:\"c-1\"}\r\n0\r\nT: 1\r\n\r\n"},
         200, "{\"id\":\"c-1\"}"},
        {"chunked reply on a connection left open",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", ScriptedServer::When::AfterRequest,
          false},
         200, "{}"},
        {"no Content-Length: the body ends with the connection",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"id\":\"close\"}"}, 200, "{\"id\":\"close\"}"},
        {"interim 100 Continue first", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}"},
         201, "{}"},
        {"a redirect is returned, not followed",
         {"HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n"}, 307, ""},
        {"a refusal before the body is all sent",
         {"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 15\r\n\r\n{\"err\":\"large\"}", ScriptedServer::When::AfterHeaders,
          false},
         413, "{\"err\":\"large\"}"},
        {"server closing mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":"}, std::nullopt, "",
         QNetworkReply::RemoteHostClosedError},
        {"server closing mid-headers", {"HTTP/1.1 200 OK\r\nContent-Le"}, std::nullopt, "",
         QNetworkReply::RemoteHostClosedError},
        {"server closing without a reply", {""}, std::nullopt, "", QNetworkReply::RemoteHostClosedError},
        {"header flood", {flood, ScriptedServer::When::AfterRequest, false}, std::nullopt, "",
         QNetworkReply::ProtocolFailure},
        {"announced body over 16 MiB", {"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n{", ScriptedServer::When::AfterRequest, false},
         std::nullopt, "", QNetworkReply::ProtocolFailure},
        {"not HTTP", {"SSH-2.0-OpenSSH_9.0\r\n"}, std::nullopt, "", QNetworkReply::ProtocolFailure},
    };
    const QByteArray data = randomBytes(3 * 1024 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        QBuffer body;
        body.setData(data);
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        auto send = StreamingUploadTransport::send(uploadRequest(server.url(), &body), limits());
        if (c.status) {
            const HttpResponse response = runTask(std::move(send));
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(response.body, c.body);
        } else {
            const auto error = transportFailure(std::move(send));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code(), c.code);
            EXPECT_EQ(error->reason(), TransportError::Reason::Failed);
            EXPECT_FALSE(error->errorDescription().isEmpty());
        }
        EXPECT_EQ(server.connections, 1);
    }
}

TEST(StreamingUploadTransport, TimeOutsAndCancellation)
{
    struct Case
    {
        const char *what;
        ScriptedServer::Script script;
        HttpSessionConfiguration limits;
        bool cancelOnceHeard = false;
        TransportError::Reason reason;
        QNetworkReply::NetworkError code;
    };
    const std::vector<Case> cases = {
        {"no reply within the idle time", {"", ScriptedServer::When::AfterRequest, false}, limits(150ms), false,
         TransportError::Reason::TimedOut, QNetworkReply::TimeoutError},
        {"a reply trickling in past the whole-transfer limit",
         {"HTTP/1.1 200 OK\r\nX: " + QByteArray(1000, 'a'), ScriptedServer::When::AfterRequest, false, 10ms},
         limits(60s, 300ms), false, TransportError::Reason::TimedOut, QNetworkReply::TimeoutError},
        {"cancelled while waiting for the reply", {"", ScriptedServer::When::AfterRequest, false}, limits(), true,
         TransportError::Reason::Cancelled, QNetworkReply::OperationCanceledError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        QBuffer body;
        body.setData(randomBytes(1000));
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        CancellationToken cancel;
        auto send = StreamingUploadTransport::send(uploadRequest(server.url(), &body), c.limits, cancel);
        if (c.cancelOnceHeard) {
            ASSERT_TRUE(spinUntil([&] { return server.complete; }));
            cancel.cancel();
        }
        const auto error = transportFailure(std::move(send));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), c.reason);
        EXPECT_EQ(error->code(), c.code);
        // The retry policy's reading of each: time-outs are retried, cancellations never.
        EXPECT_EQ(UploadRetryPolicy::isRetryable(*error), c.reason == TransportError::Reason::TimedOut);
    }
}

TEST(StreamingUploadTransport, FailsBeforeSendingWhatCannotBeSent)
{
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    QBuffer body;
    body.setData("x");
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));

    CancellationToken cancelled;
    cancelled.cancel();
    auto error = transportFailure(StreamingUploadTransport::send(uploadRequest(server.url(), &body), limits(), cancelled));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isCancellation());

    // A header value with a line break would write a header of its own.
    HttpRequest injected = uploadRequest(server.url(), &body);
    injected.headers[0].second = "ks_secret\r\nX-Injected: 1";
    error = transportFailure(StreamingUploadTransport::send(injected, limits()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ProtocolInvalidOperationError);
    EXPECT_FALSE(UploadRetryPolicy::isRetryable(*error));

    HttpRequest ftp = uploadRequest(QUrl(QStringLiteral("ftp://127.0.0.1/upload")), &body);
    error = transportFailure(StreamingUploadTransport::send(ftp, limits()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ProtocolUnknownError);

    EXPECT_EQ(server.connections, 0);
}

TEST(StreamingUploadTransport, ConnectionFailuresKeepTheirRetryableCodes)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    QBuffer body;
    body.setData("x");
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    const auto error = transportFailure(StreamingUploadTransport::send(
        uploadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(closedPort)), &body), limits()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(UploadRetryPolicy::isRetryable(*error));
}

TEST(StreamingUploadTransport, AnUnreadableBodyIsAFileErrorNotATransportOne)
{
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ScriptedServer::When::AfterRequest, false});
    FailingDevice body(3 * StreamingUploadTransport::sliceSize, StreamingUploadTransport::sliceSize + 10);
    try {
        runTask(StreamingUploadTransport::send(uploadRequest(server.url(), &body), limits()));
        ADD_FAILURE() << "the send succeeded";
    } catch (const FileError &error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Read);
        EXPECT_FALSE(UploadRetryPolicy::isRetryable(error));
    }
    EXPECT_FALSE(server.complete);
}

TEST(StreamingUploadTransport, HttpsSendsThroughAVerifiedConnection)
{
    // The test certificate is trusted only for this test, through the default
    // configuration every new socket starts from.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(QSslCertificate(testCertificate));
    QSslConfiguration::setDefaultConfiguration(trusting);

    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"id\":\"tls\"}"}, true);
    const QByteArray data = randomBytes(qsizetype(StreamingUploadTransport::maximumQueued + 4321));
    QBuffer body;
    body.setData(data);
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    const HttpResponse response =
        runTask(StreamingUploadTransport::send(uploadRequest(server.url(true), &body), limits()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "{\"id\":\"tls\"}");
    EXPECT_TRUE(server.body == data);
}

// Without the test certificate trusted, the handshake fails and the upload gives up at once.
TEST(StreamingUploadTransport, AnUntrustedCertificateIsNeverRetried)
{
    ScopedUserFolders folders;
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"id\":\"tls\"}"}, true);
    const QString source = folders.root() + QStringLiteral("/source.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("payload");
    }
    auto sleeper = std::make_shared<FakeSleeper>();
    KestrikClient::Options options;
    options.sleeper = sleeper;
    const auto client = KestrikClient::create(
        std::make_shared<StaticTokenAuth>(QStringLiteral("ks_tls")), std::make_shared<HttpSession>(),
        std::make_shared<HttpSession>(HttpSessionConfiguration::uploads()),
        QUrl(QStringLiteral("https://127.0.0.1:%1/api/v2").arg(server.port())), options);
    const ApiPath path = ApiPath(QStringLiteral("task")).id(QStringLiteral("T1")).add(QStringLiteral("attachment"));
    try {
        runTask(AttachmentUploader(client).uploadFromFile(path, source, QStringLiteral("p.bin")));
        ADD_FAILURE() << "the upload succeeded";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.code(), QNetworkReply::SslHandshakeFailedError);
    }
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(sleeper->waits.empty());
    EXPECT_TRUE(server.head.isEmpty()) << "nothing may be sent over an unverified connection";
}
