// Streamed sends (libcurl) over real loopback connections: the request bytes, reply framing
// from a server that answers with raw bytes, failures, time-outs, cancellation, TLS, and
// the table from libcurl's results to the uploads' retry decisions.

#include "api/CurlTransfer.h"
#include "api/HttpSession.h"

#include "api/AttachmentUploader.h"
#include "api/TransportError.h"
#include "api/UploadRetryPolicy.h"
#include "auth/StaticTokenAuth.h"
#include "support/FileError.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/PackedBodies.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestCertificate.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// A loopback server that answers each request with raw bytes from its script, once the
// whole request, its headers only, or a number of its body bytes have arrived. It keeps the
// last request's bytes.
class ScriptedServer : public QObject
{
public:
    // The point at which the reply is sent. AfterHeaders and AfterBodyBytes let it overtake a body
    // that is still being sent.
    enum class When { AfterRequest, AfterHeaders, AfterBodyBytes };
    struct Script
    {
        QByteArray reply;
        When when = When::AfterRequest;
        // Read only when the reply goes out all at once: a trickled reply leaves the connection
        // open whatever this says.
        bool close = true; // else the connection stays open, silent after the reply
        // Sends the reply a byte at a time at this pace (0: all at once).
        std::chrono::milliseconds trickle{0};
        // The reply goes out at the first read that brings the body to this size or beyond, so
        // more bytes than this may have arrived by then.
        qint64 bodyBytes = 0; // for AfterBodyBytes
    };

    // Everything here runs on the event loop of the thread that creates the server. A test has to
    // keep that loop turning, with runTask or spinUntil, or no request is read and no reply sent.
    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        // No port is given, so the system picks a free one and url() asks for it afterwards.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                accept(socket);
            }
        });
    }

    [[nodiscard]] QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/task/T1/attachment?x=1").arg(m_server.serverPort()));
    }

    // Counts across the server's whole life, unlike the fields below, which start afresh with each
    // connection. Tests use it to show that a send neither reconnected nor connected too early.
    int connections = 0;
    QByteArray head; // request line and headers, up to the blank line
    QByteArray body;
    // True once as many body bytes have arrived as Content-Length announced. It stays false when
    // the client stops partway.
    bool complete = false;

    // The request's header lines after the request line, without their line ends.
    [[nodiscard]] QList<QByteArray> headerLines() const
    {
        // Splitting at the line feed leaves a carriage return on each line, which the trim in the
        // loop removes.
        QList<QByteArray> lines = head.trimmed().split('\n');
        lines.removeFirst();
        for (QByteArray &line : lines) {
            line = line.trimmed();
        }
        return lines;
    }

private:
    // Sets up the reading of one connection. The parsing state lives in shared pointers held by
    // the lambdas, because it must outlast this call and belong to this socket alone; head, body
    // and complete are shared by the server and show the latest connection.
    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        head.clear();
        body.clear();
        complete = false;
        auto buffer = std::make_shared<QByteArray>();
        // Minus one means the headers are not complete yet. Zero would not do, since that is a
        // valid length for a request without a body.
        auto length = std::make_shared<qint64>(-1);
        // The conditions for replying stay true on later reads, so this flag keeps the connection
        // to a single reply.
        auto replied = std::make_shared<bool>(false);
        const auto replyOnce = [this, socket, replied] {
            if (!*replied) {
                *replied = true;
                reply(socket);
            }
        };
        const auto readRequest = [this, socket, buffer, length, replyOnce] {
            const QByteArray in = socket->readAll();
            // Once the headers are parsed, whatever arrives on this connection counts as body. A
            // second request on the same connection would not be recognised as one.
            if (*length >= 0) {
                body += in;
            } else {
                *buffer += in;
                // The search covers all bytes gathered so far, because the blank line may be split
                // between two reads.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                head = buffer->left(end + 4);
                // The read that ends the headers often carries the first body bytes too. They must
                // be kept, or the body would never reach its announced length.
                body = buffer->mid(end + 4);
                // The lowered copy finds the header in any case, and the leading line break ties
                // the match to the start of a line. The searched text is 18 bytes long, so the
                // value starts at `at + 18` and ends before the next carriage return. With `at` 30
                // and that return at 49, the length is 49 - 30 - 18 = 1 digit. Without the header
                // the body counts as empty.
                const qsizetype at = head.toLower().indexOf("\r\ncontent-length: ");
                *length = at < 0 ? 0 : head.mid(at + 18, head.indexOf('\r', at + 2) - at - 18).toLongLong();
                if (m_script.when == When::AfterHeaders) {
                    replyOnce();
                }
            }
            if (m_script.when == When::AfterBodyBytes && body.size() >= m_script.bodyBytes) {
                replyOnce();
            }
            // Checked in the same pass that parsed the headers, so a request with an empty body,
            // or one that came in a single read, completes without waiting for another signal.
            if (!complete && body.size() >= *length) {
                complete = true;
                if (m_script.when == When::AfterRequest) {
                    replyOnce();
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, this, readRequest);
    }

    // Sends the scripted reply in one of two ways: whole, with an optional close, or byte by byte
    // from a timer.
    void reply(QTcpSocket *socket)
    {
        if (m_script.trickle == 0ms) {
            socket->write(m_script.reply);
            if (m_script.close) {
                closeAfterReply(socket);
            }
            return;
        }
        // The timer is a child of the socket and ends with it. After the last byte it goes on
        // ticking without writing, so the client sees a reply that stops but a connection that
        // stays.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, sent] {
            if (*sent < m_script.reply.size()) {
                socket->write(m_script.reply.mid((*sent)++, 1));
            }
        });
        timer->start(m_script.trickle);
    }

    // Closes the way servers do when they answer before the whole request has arrived: the
    // reply goes out, then the sending side shuts, and what the client still sends is read and
    // dropped until it hangs up. Closing outright with unread bytes would reset the connection,
    // and a reset may overtake the reply on its way, so no client could ever read it.
    static void closeAfterReply(QTcpSocket *socket)
    {
        // write() only queues the bytes in the socket's own buffer. They must reach the system
        // before the shutdown below, or the reply would be cut off. The loop also ends when a wait
        // fails or takes over five seconds.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
        }
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        // The read handler stays connected until then and keeps taking in what the client sends.
        // The socket is freed only once the client has hung up.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    Script m_script;
    QTcpServer m_server;
};

// Seeded with the size, so the same size gives the same bytes on every run and a failure can be
// repeated. Leaving the array uninitialized is fine because the loop writes every byte.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char &c : data) {
        c = char(generator.bounded(256));
    }
    return data;
}

// Gives the tests body files on disk, requests that point to them, and a way to turn a thrown
// error into a value that can be inspected.
class StreamedSendTest : public ::testing::Test
{
protected:
    ScopedUserFolders folders;

    // Each call writes a file of its own, so several requests in one test do not overwrite each
    // other's bodies. The file is closed on return, which flushes the bytes before a send opens
    // it.
    QString bodyFile(const QByteArray &bytes)
    {
        const QString path = folders.root() + QStringLiteral("/body-%1.bin").arg(++m_files);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    HttpRequest request(const QUrl &url, const QByteArray &bytes)
    {
        HttpRequest r;
        r.method = "POST";
        r.url = url;
        // The first test compares the sent headers as an ordered list, so changing or reordering
        // these two changes what it must expect.
        r.headers = {{"Authorization", "ks_secret"}, {"Content-Type", "multipart/form-data; boundary=b"}};
        r.bodyFile = bodyFile(bytes);
        return r;
    }

    // By default the idle limit is a minute and the whole transfer has none, so a test that is not
    // about time-outs gets its result from something else. The empty last field adds no
    // certificate authorities.
    static HttpSessionConfiguration limits(std::chrono::milliseconds idle = 60s,
                                           std::optional<std::chrono::milliseconds> total = std::nullopt)
    {
        return {idle, total, {}};
    }

    // The error a send ended with, or nothing when it succeeded.
    template<class Error = TransportError>
    static std::optional<Error> failure(QCoro::Task<HttpResponse> task)
    {
        // Only the named error type is caught. Any other exception leaves the function and fails
        // the test, so asking for a FileError also proves that no TransportError came instead.
        try {
            runTask(std::move(task));
        } catch (const Error &error) {
            return error;
        }
        return std::nullopt;
    }

private:
    int m_files = 0;
};

} // namespace

TEST_F(StreamedSendTest, SendsOnlyTheNamedHeadersAndTheWholeBody)
{
    // Larger than the upload buffer and not a whole number of them.
    const QByteArray data = randomBytes(5 * 1024 * 1024 + 12345);
    ScriptedServer server({"HTTP/1.1 201 Created\r\nContent-Length: 10\r\nX-Reply: yes\r\n\r\n{\"id\":\"a\"}"});
    HttpSession session(limits());

    const HttpResponse response = runTask(session.sendStreamed(request(server.url(), data)));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, "{\"id\":\"a\"}");
    EXPECT_EQ(response.header("x-reply"), "yes");

    EXPECT_TRUE(server.head.startsWith("POST /api/v2/task/T1/attachment?x=1 HTTP/1.1\r\n")) << server.head.data();
    // The two headers of the request in their order, the host, the codings the app reads and
    // the length: no Accept, no Expect, no chunking, no user agent.
    const QList<QByteArray> expected = {
        "Host: 127.0.0.1:" + QByteArray::number(server.url().port()),
        "Accept-Encoding: gzip, deflate",
        "Authorization: ks_secret",
        "Content-Type: multipart/form-data; boundary=b",
        "Content-Length: " + QByteArray::number(data.size()),
    };
    // Comparing the full list, not single headers, is what makes an extra or reordered header fail
    // the test.
    EXPECT_EQ(server.headerLines(), expected) << server.head.data();
    EXPECT_TRUE(server.complete);
    // Compared inside EXPECT_TRUE so that a mismatch prints the sizes instead of megabytes of
    // binary data.
    EXPECT_TRUE(server.body == data) << "body differs; " << server.body.size() << " bytes arrived";
    EXPECT_EQ(server.connections, 1);
}

// Whether a library whose file name starts with `name` is mapped into this process.
bool libraryLoaded(const QByteArray &name)
{
    // The kernel lists each mapped file here with its full path, so a library loaded while running
    // shows up as well as one linked at the start.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        // Without this failure an unreadable list would look like a library that is not loaded,
        // and the check before the first send would pass for nothing.
        ADD_FAILURE() << "cannot read /proc/self/maps";
        return false;
    }
    // The slash ties the name to the start of a file name, while the end stays open: "libcurl.so"
    // also matches "/usr/lib/libcurl.so.4".
    return maps.readAll().contains('/' + name);
}

// The program starts without libcurl and the libraries it brings; the first streamed send
// loads it and sets it up. (Each test runs in a process of its own.)
TEST_F(StreamedSendTest, LibcurlLoadsWithTheFirstSendNotWithTheProgram)
{
    ScriptedServer server({"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}"});
    HttpSession session(limits());
    // Checked after the session exists, so merely creating one must not load the library either.
    ASSERT_FALSE(libraryLoaded("libcurl.so"));

    EXPECT_EQ(runTask(session.sendStreamed(request(server.url(), "body"))).statusCode, 201);
    EXPECT_TRUE(libraryLoaded("libcurl.so"));
    EXPECT_EQ(server.body, "body");

    // Later sends use the library already set up.
    EXPECT_EQ(runTask(session.sendStreamed(request(server.url(), "again"))).statusCode, 201);
    // The script closes after each reply, so this send came over a new connection, and the server
    // cleared its body for it. That is why only the second text is here.
    EXPECT_EQ(server.body, "again");
}

TEST_F(StreamedSendTest, RepliesAsTheServerFramesThem)
{
    // Packed bodies are unpacked as they arrive, whether asked for or packed on the way.
    const QByteArray gzipped = packed("{\"id\":\"packed\"}", Packing::Gzip);
    const QByteArray bare = packed("{\"id\":\"packed\"}", Packing::BareDeflate);
    QByteArray flood = "HTTP/1.1 200 OK\r\n";
    // These lines are never followed by a blank line, so the headers do not end. As the connection
    // also stays open in that case, the send has to stop because of their amount, not because the
    // server hung up.
    while (flood.size() < 200 * 1024) {
        flood += "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    }
    struct Case
    {
        const char *what;
        ScriptedServer::Script script;
        // A case with a status uses `body` and ignores the two fields after it; a case without one
        // uses those two and ignores `body`.
        std::optional<int> status; // else the transport error `code`
        QByteArray body;
        QNetworkReply::NetworkError code = QNetworkReply::NoError;
        bool retried = false;
    };
    // Cases that leave the connection open prove that the reply's own framing ends it, since
    // waiting for a close would run into the idle limit. In the first case the chunks of 5 and 7
    // bytes join to the 12 bytes of {"id":"c-1"}, with the chunk extension and the trailer
    // dropped. The announced 16777217 bytes are one more than 16 MiB. A gzip stream ends with
    // eight bytes of checksum and size, so cutting six leaves the content whole but the stream
    // unfinished. The junk case counts its four extra bytes in the length, so only the unpacking
    // can object.
    const std::vector<Case> cases = {
        {"chunked reply with a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
          "5;x=1\r\n{\"id\"\r\n7\r\n:\"c-1\"}\r\n0\r\nT: 1\r\n\r\n"},
         200, "{\"id\":\"c-1\"}"},
        {"chunked reply on a connection left open",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
          ScriptedServer::When::AfterRequest, false},
         200, "{}"},
        {"no Content-Length: the body ends with the connection",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"id\":\"close\"}"}, 200, "{\"id\":\"close\"}"},
        {"interim 100 Continue first",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}"}, 201, "{}"},
        {"a redirect is returned, not followed",
         {"HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n"}, 307, ""},
        {"a refusal as soon as the headers are in",
         {"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 15\r\n\r\n{\"err\":\"large\"}",
          ScriptedServer::When::AfterHeaders, false},
         413, "{\"err\":\"large\"}"},
        {"server closing mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":"}, std::nullopt, "",
         QNetworkReply::RemoteHostClosedError, true},
        {"server closing mid-headers", {"HTTP/1.1 200 OK\r\nContent-Le"}, std::nullopt, "",
         QNetworkReply::RemoteHostClosedError, true},
        {"server closing without a reply", {""}, std::nullopt, "", QNetworkReply::RemoteHostClosedError, true},
        {"header flood", {flood, ScriptedServer::When::AfterRequest, false}, std::nullopt, "",
         QNetworkReply::ProtocolFailure},
        {"announced body over 16 MiB",
         {"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n{", ScriptedServer::When::AfterRequest, false},
         std::nullopt, "", QNetworkReply::ProtocolFailure},
        {"body over 16 MiB without a length",
         {"HTTP/1.1 200 OK\r\n\r\n" + QByteArray(16 * 1024 * 1024 + 1, ' ')}, std::nullopt, "",
         QNetworkReply::ProtocolFailure},
        {"not HTTP", {"SSH-2.0-OpenSSH_9.0\r\n"}, std::nullopt, "", QNetworkReply::ProtocolFailure},
        {"a gzip body, as long as announced",
         {"HTTP/1.1 201 Created\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size())
          + "\r\n\r\n" + gzipped},
         201, "{\"id\":\"packed\"}"},
        {"a bare deflate body, chunked, on a connection left open",
         {"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n"
              + QByteArray::number(bare.size(), 16) + "\r\n" + bare + "\r\n0\r\n\r\n",
          ScriptedServer::When::AfterRequest, false},
         200, "{\"id\":\"packed\"}"},
        {"a gzip body ending with the connection before its stream's end",
         {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gzipped.chopped(6)}, std::nullopt, "",
         QNetworkReply::RemoteHostClosedError, true},
        {"a gzip body, then other bytes",
         {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size() + 4)
          + "\r\n\r\n" + gzipped + "junk"},
         std::nullopt, "", QNetworkReply::ProtocolFailure},
    };
    const QByteArray data = randomBytes(3 * 1024 * 1024);
    // One session serves all cases, so a failed send must leave it usable for the next.
    HttpSession session(limits());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server, and so a fresh connection count, for every case.
        ScriptedServer server(c.script);
        auto send = session.sendStreamed(request(server.url(), data));
        if (c.status) {
            const HttpResponse response = runTask(std::move(send));
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(response.body, c.body);
        } else {
            const auto error = failure(std::move(send));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code(), c.code);
            // Tells a broken exchange from a time-out or a cancellation, which have reasons of
            // their own.
            EXPECT_EQ(error->reason(), TransportError::Reason::Failed);
            EXPECT_FALSE(error->errorDescription().isEmpty());
            EXPECT_EQ(UploadRetryPolicy::isRetryable(*error), c.retried);
        }
        // Even a failure that may be retried is reported after one connection: retrying is left to
        // the caller.
        EXPECT_EQ(server.connections, 1);
    }
}

// A server that refuses an upload may answer after the first part of the body and close
// at once; the refusal is the answer, not a lost connection to try again.
TEST_F(StreamedSendTest, AFinalReplyBeforeTheWholeBodyIsSentIsTheResult)
{
    const QByteArray unauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 23\r\n\r\n{\"err\":\"Token expired\"}";
    // Far more than the 1 MiB after which the server answers, so most of the body is still unsent
    // when the reply goes out.
    const QByteArray data = randomBytes(32 * 1024 * 1024);
    HttpSession session(limits());
    // Whether the client first notices the reply or the trouble with its own sending depends on
    // timing, so the exchange is run several times.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ScriptedServer server({unauthorized, ScriptedServer::When::AfterBodyBytes, true, 0ms, 1024 * 1024});
        const HttpResponse response = runTask(session.sendStreamed(request(server.url(), data)));
        EXPECT_EQ(response.statusCode, 401);
        EXPECT_EQ(response.body, "{\"err\":\"Token expired\"}");
        // The client must stop sending once it has the final reply, not push the rest of the body
        // through first.
        EXPECT_FALSE(server.complete);
        EXPECT_EQ(server.connections, 1);
    }
}

TEST_F(StreamedSendTest, TimeOutsAndCancellation)
{
    struct Case
    {
        const char *what;
        ScriptedServer::Script script;
        HttpSessionConfiguration limits;
        // Cancels only after the server has the whole request, so the send is then certainly
        // waiting for its reply.
        bool cancelOnceHeard = false;
        TransportError::Reason reason;
    };
    // In the second case a byte arrives every 10 ms, so the idle limit of 60 s cannot be what
    // fires. The 1020 bytes would take about ten seconds, far past the 300 ms allowed for the
    // whole transfer, and only that limit can end it.
    const std::vector<Case> cases = {
        {"no reply within the idle time", {"", ScriptedServer::When::AfterRequest, false}, limits(1s), false,
         TransportError::Reason::TimedOut},
        {"a reply trickling in past the whole-transfer limit",
         {"HTTP/1.1 200 OK\r\nX: " + QByteArray(1000, 'a'), ScriptedServer::When::AfterRequest, false, 10ms},
         limits(60s, 300ms), false, TransportError::Reason::TimedOut},
        {"cancelled while waiting for the reply", {"", ScriptedServer::When::AfterRequest, false}, limits(), true,
         TransportError::Reason::Cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        HttpSession session(c.limits);
        CancellationToken cancel;
        // The task starts running when it is created, before anything awaits it. The wait for the
        // server below relies on that.
        auto send = session.sendStreamed(request(server.url(), randomBytes(1000)), cancel);
        if (c.cancelOnceHeard) {
            // Spins the event loop, which both the send and the server need to make progress.
            ASSERT_TRUE(spinUntil([&] { return server.complete; }));
            cancel.cancel();
        }
        const auto error = failure(std::move(send));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), c.reason);
        // Time-outs are tried again, cancellations never.
        EXPECT_EQ(UploadRetryPolicy::isRetryable(*error), c.reason == TransportError::Reason::TimedOut);
    }
}

TEST_F(StreamedSendTest, WhatCannotBeSentFailsBeforeConnecting)
{
    // This server would answer with a success, so a request that slipped through would show up as
    // a missing error as well as a connection.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    HttpSession session(limits());

    CancellationToken cancelled;
    cancelled.cancel();
    auto error = failure(session.sendStreamed(request(server.url(), "x"), cancelled));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isCancellation());

    // A line break or NUL would let a header write headers of its own.
    for (const auto &[name, value] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"Authorization", "ks_secret\r\nX-Injected: 1"},
             {"Authorization", "ks_secret\nX-Injected: 1"},
             {"Authorization", QByteArray("ks\0secret", 9)},
             {"X-Injected: 1\r\nAuthorization", "x"}}) {
        // The bad header is added after two valid ones, so every header has to be checked, not
        // just the first. The cases cover a full line break, a lone line feed, a NUL, and a break
        // in the name instead of the value. The NUL value is built with its length of 9, as a
        // plain C string would end after "ks".
        HttpRequest injected = request(server.url(), "x");
        injected.headers.append({name, value});
        error = failure(session.sendStreamed(injected));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, TransportError::unsafeHeader());
        EXPECT_FALSE(UploadRetryPolicy::isRetryable(*error));
    }

    // The scheme is turned down by itself: the address is otherwise well formed, and the body file
    // exists.
    HttpRequest ftp = request(QUrl(QStringLiteral("ftp://127.0.0.1/upload")), "x");
    error = failure(session.sendStreamed(ftp));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ProtocolUnknownError);

    HttpRequest missing = request(server.url(), "x");
    // The request is built with a real file first and then pointed at a path where none was
    // written, so the open is what fails.
    missing.bodyFile = folders.root() + QStringLiteral("/gone.bin");
    const auto fileError = failure<FileError>(session.sendStreamed(missing));
    ASSERT_TRUE(fileError.has_value());
    EXPECT_EQ(fileError->operation(), FileError::Operation::Open);
    EXPECT_EQ(fileError->path(), missing.bodyFile);

    // Covers every send above at once: none of them may have reached the server.
    EXPECT_EQ(server.connections, 0);
}

TEST_F(StreamedSendTest, AServerThatCannotBeReachedIsTriedAgain)
{
    // Listening for a moment yields a port number that was free. The probe closes at the end of
    // its scope, so the connection below meets a port where it no longer listens.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    HttpSession session(limits());
    const auto error = failure(
        session.sendStreamed(request(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(closedPort)), "x")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(UploadRetryPolicy::isRetryable(*error));
}

// A body file that ends before its announced size (cut short while being sent) is a file
// error, never retried, and the request is not completed.
TEST_F(StreamedSendTest, ABodyFileThatEndsEarlyIsAFileError)
{
    // The connection is left open so that the server cannot end the exchange; only the short file
    // can.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ScriptedServer::When::AfterRequest, false});
    const HttpRequest r = request(server.url(), randomBytes(3 * 1024 * 1024));
    // The order matters: the transfer is built while the file holds 3 MiB, and the file is cut to
    // 1 MiB before perform() reads it. Cut earlier, it would simply be a smaller body and the send
    // would succeed.
    CurlTransfer transfer(r, CurlTransfer::Options{});
    QFile::resize(r.bodyFile, 1024 * 1024);

    // perform() blocks: run it beside the event loop, which keeps the server answering.
    std::atomic<bool> finished{false};
    // `finished` is atomic because this thread sets it while the test's thread polls it.
    std::thread worker([&] {
        transfer.perform();
        finished = true;
    });
    // The loop has to spin before the join. Joining first would block the server's thread, so
    // nobody would read the request. This is an EXPECT because an ASSERT would return with the
    // thread still joinable, and destroying such a thread ends the whole program.
    EXPECT_TRUE(spinUntil([&] { return finished.load(); }, 60s));
    worker.join();
    try {
        // The outcome of perform() is collected here, on the test's thread and after the join, so
        // the error is thrown where it can be caught.
        transfer.takeResponse();
        ADD_FAILURE() << "the send succeeded";
    } catch (const FileError &error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Read);
        EXPECT_EQ(error.path(), r.bodyFile);
        EXPECT_FALSE(UploadRetryPolicy::isRetryable(error));
    }
    EXPECT_FALSE(server.complete);
}

TEST_F(StreamedSendTest, HttpsSendsThroughAVerifiedConnection)
{
    TestCertificate certificate;
    FakeKestrikService fake(std::nullopt, &certificate);
    fake.on("POST", "task/T1/attachment", FakeReply::json(R"({"id":"tls"})"));
    HttpSessionConfiguration configuration = limits();
    // The same certificate the server presents is made an authority for this session only, which
    // lets verification succeed without touching the system's store.
    configuration.certificateAuthorities = {certificate.certificate()};
    HttpSession session(configuration);

    const QByteArray data = randomBytes(2 * 1024 * 1024 + 4321);
    HttpRequest r = request(QUrl(fake.apiRoot().toString() + QStringLiteral("/task/T1/attachment")), data);
    r.headers = {{"Authorization", "ks_secret"}, {"Content-Type", "application/octet-stream"}};
    const HttpResponse response = runTask(session.sendStreamed(r));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, R"({"id":"tls"})");
    const auto requests = fake.requests();
    // Stops the test here if the count is wrong, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(QByteArray::fromStdString(requests[0].body) == data);
    EXPECT_EQ(requests[0].header("Authorization"), "ks_secret");
}

// Without the test certificate trusted, the handshake fails, nothing is sent, and the
// upload gives up at once.
TEST_F(StreamedSendTest, AnUntrustedCertificateIsNeverRetried)
{
    TestCertificate certificate;
    FakeKestrikService fake(std::nullopt, &certificate);
    fake.on("POST", "task/T1/attachment", FakeReply::json(R"({"id":"tls"})"));
    const QString source = bodyFile("payload");
    // Records the waits asked of it. A retry would wait first, so an empty record later shows that
    // none was tried.
    auto sleeper = std::make_shared<FakeSleeper>();
    KestrikClient::Options options;
    options.sleeper = sleeper;
    // Neither session is given the certificate as an authority. This test goes through the client
    // and the uploader rather than calling sendStreamed, because the decision to give up is made
    // there.
    const auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_tls")),
                                              std::make_shared<HttpSession>(),
                                              std::make_shared<HttpSession>(HttpSessionConfiguration::uploads()),
                                              fake.apiRoot(), options);
    const ApiPath path = ApiPath(QStringLiteral("task")).id(QStringLiteral("T1")).add(QStringLiteral("attachment"));
    try {
        runTask(AttachmentUploader(client).uploadFromFile(path, source, QStringLiteral("p.bin")));
        ADD_FAILURE() << "the upload succeeded";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.code(), QNetworkReply::SslHandshakeFailedError);
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    EXPECT_TRUE(sleeper->waits.empty());
    // The token travels in the request, so the handshake has to fail before any of it is sent.
    EXPECT_EQ(fake.requestCount(), 0u) << "nothing may be sent over an unverified connection";
}

// libcurl's results, each with the decision of the uploads' retry table and the text the
// user sees for it.
TEST(CurlTransferFailures, FollowTheRetryTable)
{
    const QString timedOut = QStringLiteral("The request timed out.");
    const QString lost = QStringLiteral("The server closed the connection before its reply was complete.");
    struct Case
    {
        CURLcode code;
        bool retried;
        QString text; // empty: the detail libcurl gave
    };
    // Lost or failed connections and time-outs are retried; certificate trouble, a cancellation,
    // an oversized reply and a file that cannot be read are not, as the same send would end the
    // same way. libcurl reports a write error when its receiving callback takes fewer bytes than
    // offered, which is why that code reads as a reply that was too large. An unresolved host is
    // retried, but an unresolved proxy is not.
    const std::vector<Case> cases = {
        {CURLE_OPERATION_TIMEDOUT, true, timedOut},
        {CURLE_COULDNT_CONNECT, true, QStringLiteral("Connection refused")},
        {CURLE_COULDNT_RESOLVE_HOST, true, QStringLiteral("Host not found")},
        {CURLE_SEND_ERROR, true, lost},
        {CURLE_RECV_ERROR, true, lost},
        {CURLE_GOT_NOTHING, true, QStringLiteral("The server closed the connection without replying.")},
        {CURLE_PARTIAL_FILE, true, lost},
        {CURLE_HTTP2, true, lost},
        {CURLE_HTTP2_STREAM, true, lost},
        {CURLE_ABORTED_BY_CALLBACK, false, QStringLiteral("The request was cancelled.")},
        {CURLE_PEER_FAILED_VERIFICATION, false, QStringLiteral("SSL handshake failed: detail")},
        {CURLE_SSL_CONNECT_ERROR, false, QStringLiteral("SSL handshake failed: detail")},
        {CURLE_SSL_CACERT_BADFILE, false, QStringLiteral("SSL handshake failed: detail")},
        {CURLE_SSL_CLIENTCERT, false, QStringLiteral("SSL handshake failed: detail")},
        {CURLE_WRITE_ERROR, false, QStringLiteral("The server's reply was too large.")},
        {CURLE_READ_ERROR, false, QStringLiteral("Couldn't read the file \"/tmp/body\": detail")},
        {CURLE_COULDNT_RESOLVE_PROXY, false, {}},
        {CURLE_UNSUPPORTED_PROTOCOL, false, {}},
        {CURLE_TOO_MANY_REDIRECTS, false, {}},
        {CURLE_WEIRD_SERVER_REPLY, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        try {
            // failureFor returns the error as an exception pointer. Throwing it again lets the
            // test catch it by its base class and still look at its real type below.
            std::rethrow_exception(
                CurlTransfer::failureFor(c.code, QStringLiteral("detail"), QStringLiteral("/tmp/body")));
        } catch (const AppError &error) {
            EXPECT_EQ(UploadRetryPolicy::isRetryable(error), c.retried);
            // The fixed word "detail" shows whether libcurl's own text is passed on alone, added
            // after a prefix, or left out.
            EXPECT_EQ(error.errorDescription(), c.text.isEmpty() ? QStringLiteral("detail") : c.text);
            // A failed read of the body is the one result here that concerns a local file, so it
            // must arrive as a FileError, and the rest as a TransportError.
            if (c.code == CURLE_READ_ERROR) {
                EXPECT_NE(dynamic_cast<const FileError *>(&error), nullptr);
            } else {
                EXPECT_NE(dynamic_cast<const TransportError *>(&error), nullptr);
            }
        }
    }
}
