#include "api/StreamingUploadTransport.h"

#include "api/HttpResponseReader.h"
#include "api/TransportError.h"
#include "support/FileError.h"

#include <QCoroSignal>
#include <QFileDevice>
#include <QIODevice>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace kestrik {

namespace {

using Reason = TransportError::Reason;

const QByteArray crlf = QByteArrayLiteral("\r\n");

// The code QNetworkAccessManager reports for the same socket failure, so the retry
// policy reads both transports alike.
QNetworkReply::NetworkError replyErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        // A reset, a broken pipe, an unreachable network and the rest.
        return QNetworkReply::UnknownNetworkError;
    }
}

// Header names the sender writes itself; a caller's copy would contradict them.
bool isFramingHeader(const QByteArray &name)
{
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Expect"}) {
        if (name.compare(own, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool isSafeHeaderText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// The request line and headers. The caller's headers keep their order.
QByteArray requestHead(const HttpRequest &request, qint64 contentLength)
{
    const QUrl &url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray head = request.method + ' ' + target + " HTTP/1.1" + crlf;
    head += "Host: " + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toUtf8() + crlf;
    for (const auto &[name, value] : request.headers) {
        if (!isFramingHeader(name)) {
            head += name + ": " + value + crlf;
        }
    }
    head += "Content-Length: " + QByteArray::number(contentLength) + crlf;
    // One request per connection: the server may close as soon as it has replied.
    head += "Connection: close" + crlf + crlf;
    return head;
}

void checkRequest(const HttpRequest &request)
{
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw TransportError(QNetworkReply::ProtocolUnknownError, Reason::Failed,
                             QStringLiteral("The address \"%1\" is not an http or https address.")
                                 .arg(request.url.toDisplayString()));
    }
    if (!request.bodyDevice || !request.bodyDevice->isReadable() || request.bodyDevice->isSequential()) {
        throw std::invalid_argument("a streamed upload needs an open, readable device of known size");
    }
    bool safe = isSafeHeaderText(request.method) && !request.method.contains(' ');
    for (const auto &[name, value] : request.headers) {
        safe = safe && isSafeHeaderText(name) && isSafeHeaderText(value) && !name.contains(':');
    }
    if (!safe) {
        // A line break would let a value write headers of its own.
        throw TransportError(QNetworkReply::ProtocolInvalidOperationError, Reason::Failed,
                             QStringLiteral("The request holds a header with a line break."));
    }
}

// One request and its reply on a connection of its own. Finishes exactly once, with a
// response or a failure, and then emits finished().
class UploadExchange : public QObject
{
    Q_OBJECT
public:
    UploadExchange(HttpRequest request, const HttpSessionConfiguration &limits)
        : m_request(std::move(request))
        , m_body(m_request.bodyDevice)
        , m_bodyLeft(m_body->size() - m_body->pos())
        , m_idleLimit(m_request.timeout.value_or(limits.requestTimeout))
        , m_resourceLimit(limits.resourceTimeout)
    {
    }

    void start()
    {
        m_idleTimer.setSingleShot(true);
        connect(&m_idleTimer, &QTimer::timeout, this, [this] { timedOut(); });
        m_idleTimer.start(m_idleLimit);
        if (m_resourceLimit) {
            m_totalTimer.setSingleShot(true);
            connect(&m_totalTimer, &QTimer::timeout, this, [this] { timedOut(); });
            m_totalTimer.start(*m_resourceLimit);
        }

        const QUrl &url = m_request.url;
        if (url.scheme() == QLatin1String("https")) {
            m_tls = new QSslSocket(this);
            m_socket = m_tls;
            // Only HTTP/1.1 is spoken here; the certificate checks stay as they are.
            QSslConfiguration configuration = m_tls->sslConfiguration();
            configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
            m_tls->setSslConfiguration(configuration);
            connect(m_tls, &QSslSocket::encrypted, this, &UploadExchange::connected);
            connect(m_tls, &QSslSocket::encryptedBytesWritten, this, &UploadExchange::written);
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, &UploadExchange::connected);
        }
        connect(m_socket, &QAbstractSocket::bytesWritten, this, &UploadExchange::written);
        connect(m_socket, &QAbstractSocket::readyRead, this, &UploadExchange::readReply);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &UploadExchange::socketFailed);
        connect(m_socket, &QAbstractSocket::disconnected, this, &UploadExchange::closed);

        const quint16 port = quint16(url.port(m_tls ? 443 : 80));
        if (m_tls) {
            m_tls->connectToHostEncrypted(url.host(), port);
        } else {
            // Unbuffered, a slice goes straight into the kernel's send buffer as far as it
            // fits instead of waiting for the next turn of the event loop; only the rest is
            // queued. (A TLS socket always queues: it must encrypt first.)
            m_socket->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
        }
    }

    void cancel()
    {
        fail(std::make_exception_ptr(TransportError::cancelled()));
    }

    [[nodiscard]] bool isFinished() const noexcept { return m_finished; }

    // The response, or the failure rethrown.
    HttpResponse takeResponse()
    {
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        return std::move(m_response);
    }

Q_SIGNALS:
    void finished();

private:
    void connected()
    {
        m_idleTimer.start();
        if (m_socket->write(requestHead(m_request, m_bodyLeft)) < 0) {
            connectionEnded();
            return;
        }
        m_headSent = true;
        sendBody();
    }

    void written()
    {
        m_idleTimer.start();
        sendBody();
    }

    qint64 queued() const
    {
        return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0);
    }

    void sendBody()
    {
        // A plain socket writes straight into the kernel: new slices wait until the rest of
        // a partly taken one has gone, so no slice is copied into the socket's own queue.
        // A TLS socket keeps a bounded queue of encrypted data instead.
        const qint64 queueLimit = m_tls ? StreamingUploadTransport::maximumQueued : 1;
        // A fast connection may take every slice at once: after a few, the event loop gets
        // its turn (timers, cancellation, the interface) before the next ones.
        constexpr int slicesPerTurn = 4;
        int slices = 0;
        while (!m_finished && m_headSent && m_bodyLeft > 0 && queued() < queueLimit) {
            if (slices++ == slicesPerTurn) {
                if (!m_continuing) {
                    m_continuing = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            m_continuing = false;
                            sendBody();
                        },
                        Qt::QueuedConnection);
                }
                return;
            }
            const qint64 want = std::min(StreamingUploadTransport::sliceSize, m_bodyLeft);
            // One buffer for all slices: a fresh megabyte each time would cost page faults
            // on every slice once the allocator hands the memory back.
            if (m_slice.isEmpty()) {
                m_slice.resize(qsizetype(StreamingUploadTransport::sliceSize));
            }
            const qint64 read = m_body->read(m_slice.data(), want);
            if (read != want) {
                const auto *file = qobject_cast<QFileDevice *>(m_body);
                const QString reason = read >= 0 && m_body->atEnd()
                    ? QStringLiteral("it ended before the whole body was sent")
                    : m_body->errorString();
                fail(std::make_exception_ptr(
                    FileError(FileError::Operation::Read, file ? file->fileName() : QString(), reason)));
                return;
            }
            m_bodyLeft -= want;
            if (m_socket->write(m_slice.constData(), want) < 0) {
                connectionEnded();
                return;
            }
            // A direct write reports no bytesWritten(): bytes moved, so the idle time starts again.
            m_idleTimer.start();
        }
    }

    void readReply()
    {
        m_idleTimer.start();
        if (takeReplyBytes()) {
            connectionEnded();
        }
    }

    // Feeds what has arrived to the reader; false once the exchange has finished with it.
    bool takeReplyBytes()
    {
        try {
            // A reply may come before the body is all sent (a refusal, say): it still ends
            // the exchange.
            m_reader.feed(m_socket->readAll());
            if (m_reader.isComplete()) {
                succeed();
                return false;
            }
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        return true;
    }

    // An unbuffered socket that finds its connection closed or failed while reading or
    // writing says so by its state and error alone, without a signal.
    void connectionEnded()
    {
        if (m_finished || m_socket->state() != QAbstractSocket::UnconnectedState) {
            return;
        }
        const auto error = m_socket->error();
        if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError) {
            closed();
        } else {
            socketFailed(error);
        }
    }

    void socketFailed(QAbstractSocket::SocketError error)
    {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed();
            return;
        }
        fail(std::make_exception_ptr(TransportError(replyErrorFor(error), Reason::Failed, m_socket->errorString())));
    }

    // The server ended the connection: a reply that runs to the close is complete now,
    // any other is cut short.
    void closed()
    {
        if (m_finished) {
            return;
        }
        if (m_socket->bytesAvailable() > 0 && !takeReplyBytes()) {
            return;
        }
        if (m_reader.finishAtClose()) {
            succeed();
            return;
        }
        const QString text = m_reader.hasStarted()
            ? QStringLiteral("The server closed the connection before its reply was complete.")
            : QStringLiteral("The server closed the connection without replying.");
        fail(std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError, Reason::Failed, text)));
    }

    void timedOut()
    {
        fail(std::make_exception_ptr(TransportError::timedOut()));
    }

    void succeed()
    {
        m_response = m_reader.takeResponse();
        finish();
    }

    void fail(std::exception_ptr failure)
    {
        if (!m_finished) {
            m_failure = std::move(failure);
            finish();
        }
    }

    void finish()
    {
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_idleTimer.stop();
        m_totalTimer.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        // Waiters resume from the event loop (the awaiting connection is queued), never
        // inside a socket's signal.
        Q_EMIT finished();
    }

    HttpRequest m_request;
    QIODevice *m_body;
    qint64 m_bodyLeft;
    std::chrono::milliseconds m_idleLimit;
    std::optional<std::chrono::milliseconds> m_resourceLimit;

    QAbstractSocket *m_socket = nullptr; // a child of this exchange
    QSslSocket *m_tls = nullptr;         // the same socket, for https
    QTimer m_idleTimer;
    QTimer m_totalTimer;
    HttpResponseReader m_reader;
    bool m_headSent = false;
    QByteArray m_slice;
    bool m_continuing = false;

    bool m_finished = false;
    HttpResponse m_response;
    std::exception_ptr m_failure;
};

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

} // namespace

QCoro::Task<HttpResponse> StreamingUploadTransport::send(HttpRequest request, HttpSessionConfiguration limits,
                                                         CancellationToken token)
{
    if (token.isCancelled()) {
        throw TransportError::cancelled();
    }
    checkRequest(request);

    std::unique_ptr<UploadExchange, DeleteLater> exchange(new UploadExchange(std::move(request), limits));
    const auto cancelConnection = token.onCancel(exchange.get(), [e = exchange.get()] { e->cancel(); });
    // The token may outlive this call: never let it reach into a finished exchange.
    const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });

    exchange->start();
    if (!exchange->isFinished()) {
        co_await qCoro(exchange.get(), &UploadExchange::finished);
    }
    co_return exchange->takeResponse();
}

} // namespace kestrik

#include "StreamingUploadTransport.moc"
