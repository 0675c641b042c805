#include "api/CurlTransfer.h"

#include "api/TransportError.h"
#include "support/FileError.h"

#include <QHostAddress>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik {

namespace {

// Status line and headers of one reply together; nothing the service sends comes close.
constexpr qint64 maximumReplyHeaders = 64 * 1024;
// How much of the body libcurl takes from the file at a time.
constexpr long uploadBufferSize = 1024 * 1024;

std::atomic<bool> quitting{false};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The proxy as libcurl names it: "" for a direct connection.
QByteArray proxyAddress(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        scheme = "http://";
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the host name, as Qt's SOCKS5 client lets it.
        scheme = "socks5h://";
        break;
    default:
        return {};
    }
    QByteArray host = proxy.hostName().toUtf8();
    if (QHostAddress(proxy.hostName()).protocol() == QAbstractSocket::IPv6Protocol) {
        host = '[' + host + ']';
    }
    return scheme + host + ':' + QByteArray::number(proxy.port());
}

QByteArray trimmedLine(const char *data, size_t size)
{
    return QByteArray(data, qsizetype(size)).trimmed();
}

} // namespace

CurlTransfer::CurlTransfer(const HttpRequest &request, Options options)
    : m_request(request)
    , m_options(std::move(options))
{
    if (m_request.bodyFile.isEmpty()) {
        m_bodySize = m_request.body.size();
        return;
    }
    const QByteArray path = m_request.bodyFile.toLocal8Bit();
    m_bodyFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_bodyFd < 0) {
        throw FileError(FileError::Operation::Open, m_request.bodyFile, systemText(errno));
    }
    struct stat info = {};
    if (::fstat(m_bodyFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(m_bodyFd);
        m_bodyFd = -1;
        throw FileError(FileError::Operation::Open, m_request.bodyFile,
                        S_ISDIR(info.st_mode) ? systemText(EISDIR) : systemText(error));
    }
    m_bodySize = qint64(info.st_size);
}

CurlTransfer::~CurlTransfer()
{
    if (m_bodyFd >= 0) {
        ::close(m_bodyFd);
    }
}

void CurlTransfer::cancel() noexcept
{
    m_cancelled = true;
}

void CurlTransfer::abortAll() noexcept
{
    quitting = true;
}

size_t CurlTransfer::readBody(char *buffer, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    // Never more than announced, even if the file has grown since.
    const auto wanted = size_t(std::min<qint64>(qint64(size * count), transfer->m_bodySize - transfer->m_bodySent));
    if (wanted == 0) {
        return 0;
    }
    if (transfer->m_bodyFd < 0) {
        std::memcpy(buffer, transfer->m_request.body.constData() + transfer->m_bodySent, wanted);
        transfer->m_bodySent += qint64(wanted);
        return wanted;
    }
    ssize_t got = -1;
    do {
        got = ::read(transfer->m_bodyFd, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        const QString reason = got == 0 ? QStringLiteral("it ended before the whole body was sent") : systemText(errno);
        transfer->m_fileError =
            std::make_exception_ptr(FileError(FileError::Operation::Read, transfer->m_request.bodyFile, reason));
        return CURL_READFUNC_ABORT;
    }
    transfer->m_bodySent += got;
    return size_t(got);
}

size_t CurlTransfer::takeBody(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    const qint64 cap = transfer->m_options.maximumReplyBody;
    if (!transfer->m_decoder) {
        transfer->m_decoder.emplace(transfer->m_response.header("Content-Encoding").value_or(QByteArray()));
    }
    // Returning less than given ends the exchange with WRITE_ERROR.
    transfer->m_bodyReceived += qint64(bytes);
    if (transfer->m_bodyReceived > cap) {
        transfer->m_tooLarge = true;
        return 0;
    }
    if (!transfer->m_decoder->add(QByteArrayView(data, qsizetype(bytes)), transfer->m_response.body, cap + 1)) {
        transfer->m_undecodable = true;
        return 0;
    }
    if (transfer->m_response.body.size() > cap) {
        transfer->m_tooLarge = true;
        return 0;
    }
    return bytes;
}

size_t CurlTransfer::takeHeader(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * count;
    transfer->m_headerBytes += qint64(bytes);
    if (transfer->m_headerBytes > maximumReplyHeaders) {
        transfer->m_tooLarge = true;
        return 0;
    }
    const QByteArray line = trimmedLine(data, bytes);
    HttpResponse &response = transfer->m_response;
    if (line.startsWith("HTTP/")) {
        // A new reply: an interim 1xx is followed by the final one, whose headers count.
        response.headers.clear();
        response.statusCode.reset();
        transfer->m_headersDone = false;
        transfer->m_contentLength.reset();
        transfer->m_bodyReceived = 0;
        transfer->m_decoder.reset();
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int status = parts.value(1).toInt(&ok);
        if (ok) {
            response.statusCode = status;
        }
    } else if (line.isEmpty()) {
        transfer->m_headersDone = true;
    } else if (!transfer->m_headersDone) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                if (ok && length >= 0) {
                    transfer->m_contentLength = length;
                }
                // Refused as soon as announced, like the body that goes past the cap.
                if (ok && length > transfer->m_options.maximumReplyBody) {
                    transfer->m_tooLarge = true;
                    return 0;
                }
            }
            response.headers.append({name, value});
        }
    }
    return bytes;
}

bool CurlTransfer::replyComplete() const
{
    if (!m_headersDone || !m_response.statusCode || *m_response.statusCode < 200) {
        return false;
    }
    const int status = *m_response.statusCode;
    if (status == 204 || status == 304) {
        return true;
    }
    return m_contentLength && m_bodyReceived == *m_contentLength && (!m_decoder || m_decoder->isComplete());
}

int CurlTransfer::progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *transfer = static_cast<const CurlTransfer *>(self);
    if ((transfer->m_cancelled || quitting) && !transfer->replyComplete()) {
        return 1; // ends the exchange with ABORTED_BY_CALLBACK
    }
    return 0;
}

void CurlTransfer::configure(CURL *easy, curl_slist *headers)
{
    const QByteArray url = m_request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals are the program's own; time-outs must never raise one.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A connection of its own, closed afterwards: libcurl resends a request by itself only
    // when a reused connection turns out dead, so this request goes out once.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (m_request.method != "POST") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_request.method.constData());
    }
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlTransfer::readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_bodySize));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSize);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // A reply may come packed, asked for or not (a proxy may pack what it passes on). The
    // codings the app reads are asked for, and a packed body is unpacked by the app's own
    // decoder as it arrives, not by libcurl: read as the session's other replies are, capped
    // as it unpacks, and a stream cut short is told from a whole one.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ReplyBodyDecoder::acceptedEncodings);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::takeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::takeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Idle: connecting, or less than a byte a second, for longer than the limit.
    const auto idleMs = std::max<long>(1000, long(m_options.idleLimit.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (idleMs + 999) / 1000);
    if (m_options.totalLimit) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(m_options.totalLimit->count()));
    }

    // The caller's route only: without an empty no-proxy list libcurl would still read
    // no_proxy from the environment on its own.
    const QByteArray proxy = proxyAddress(m_options.proxy);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (!proxy.isEmpty() && !m_options.proxy.user().isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_options.proxy.user().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_options.proxy.password().toUtf8().constData());
    }
    // The proxy's own answer to CONNECT is not the server's reply.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (!m_options.certificateAuthorities.isEmpty()) {
        QByteArray pem;
        for (const QSslCertificate &certificate : m_options.certificateAuthorities) {
            pem += certificate.toPem();
        }
        curl_blob blob{pem.data(), size_t(pem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
}

void CurlTransfer::perform() noexcept
{
    try {
        CURL *easy = curl_easy_init();
        if (!easy) {
            m_failure = failureFor(CURLE_FAILED_INIT, QStringLiteral("libcurl could not start"), m_request.bodyFile);
            return;
        }
        const auto cleanEasy = qScopeGuard([easy] { curl_easy_cleanup(easy); });

        curl_slist *headers = nullptr;
        const auto cleanHeaders = qScopeGuard([&headers] { curl_slist_free_all(headers); });
        for (const auto &[name, value] : m_request.headers) {
            // "Name;" sends a header with an empty value; "Name:" would drop it.
            const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
            headers = curl_slist_append(headers, line.constData());
        }
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Accept:");
        const bool typed = std::any_of(m_request.headers.cbegin(), m_request.headers.cend(), [](const auto &header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        });
        if (!typed) {
            // A body without a type of the caller's goes out without one, not as a form.
            headers = curl_slist_append(headers, "Content-Type:");
        }

        char detail[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
        configure(easy, headers);

        const CURLcode code = curl_easy_perform(easy);
        if (code == CURLE_OK) {
            if (!m_response.statusCode || !m_headersDone || (m_decoder && !m_decoder->isComplete())) {
                // The connection ended inside the status line or the headers, or before a
                // packed body's end.
                m_failure = failureFor(CURLE_PARTIAL_FILE, {}, m_request.bodyFile);
            }
            return;
        }
        if ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) && !m_fileError && !m_tooLarge && !m_undecodable
            && replyComplete()) {
            // The server answered in full before it dropped the connection (an early 401 or 413
            // while the body was still going out): that answer is the result.
            return;
        }
        if (m_fileError) {
            m_failure = m_fileError;
        } else if (m_tooLarge) {
            m_failure = std::make_exception_ptr(TransportError::replyTooLarge());
        } else if (m_undecodable) {
            m_failure = std::make_exception_ptr(TransportError::undecodable());
        } else {
            const QString text = detail[0] != '\0' ? QString::fromUtf8(detail)
                                                   : QString::fromUtf8(curl_easy_strerror(code));
            m_failure = failureFor(code, text, m_request.bodyFile);
        }
    } catch (...) {
        m_failure = std::current_exception();
    }
}

HttpResponse CurlTransfer::takeResponse()
{
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    return std::move(m_response);
}

std::exception_ptr CurlTransfer::failureFor(CURLcode code, const QString &detail, const QString &bodyFile)
{
    using Reason = TransportError::Reason;
    const auto failed = [](QNetworkReply::NetworkError error, const QString &text) {
        return std::make_exception_ptr(TransportError(error, Reason::Failed, text));
    };
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return std::make_exception_ptr(TransportError::timedOut());
    case CURLE_COULDNT_CONNECT:
        return failed(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return failed(QNetworkReply::HostNotFoundError, QStringLiteral("Host not found"));
    case CURLE_GOT_NOTHING:
        return failed(QNetworkReply::RemoteHostClosedError,
                      QStringLiteral("The server closed the connection without replying."));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return std::make_exception_ptr(TransportError::cutShort());
    case CURLE_ABORTED_BY_CALLBACK:
        return std::make_exception_ptr(TransportError::cancelled());
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return failed(QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL handshake failed: %1").arg(detail));
    case CURLE_WRITE_ERROR:
        return std::make_exception_ptr(TransportError::replyTooLarge());
    case CURLE_READ_ERROR:
        return std::make_exception_ptr(FileError(FileError::Operation::Read, bodyFile, detail));
    default:
        return failed(QNetworkReply::ProtocolFailure, detail);
    }
}

} // namespace kestrik
