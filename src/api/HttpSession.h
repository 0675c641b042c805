#pragma once

#include "support/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslCertificate>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace kestrik {

struct HttpSessionConfiguration
{
    // Longest time without any bytes moving before a request fails as timed out.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    // Longest time a whole transfer may take, if limited.
    std::optional<std::chrono::milliseconds> resourceTimeout;
    // When not empty, the only certificate authorities trusted for https, in place of the
    // system's. Tests only: they trust a certificate of their own this way.
    QList<QSslCertificate> certificateAuthorities = {};

    static HttpSessionConfiguration standard() { return {}; }
    // Attachment uploads: 600 s idle, one hour in all.
    static HttpSessionConfiguration uploads()
    {
        return {std::chrono::seconds(600), std::chrono::seconds(3600), {}};
    }
};

// What came back from the server: a status, headers and the whole body.
struct HttpResponse
{
    std::optional<int> statusCode; // absent when the reply was not HTTP
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Header value by name, matched regardless of case.
    [[nodiscard]] std::optional<QByteArray> header(QByteArrayView name) const;
};

// One outgoing request: method, address, headers, and a body in memory or (for
// sendStreamed) in a file.
struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<std::chrono::milliseconds> timeout; // overrides the session's request time-out
    QString bodyFile = {};                            // sendStreamed: the whole file at this path is the body
};

// Whether `text` may stand in a request header: no CR, LF or NUL, any of which would let a
// value end its line and write headers of its own.
[[nodiscard]] bool isSafeHeaderText(QByteArrayView text) noexcept;

// An HTTP session: the transport under the service client. It applies the request and
// resource time-outs (a time-out is reported as a time-out, never as a cancellation), can
// be cancelled through a token, takes the desktop's proxy settings for every request,
// refuses a header holding a line break before anything is sent, and caps every reply's
// body at `maximumReplyBody`.
//
// A request that changes something at the service (any method but GET and HEAD) is sent
// at most once: never again by the HTTP stack when its connection ends before a reply, and
// never to a redirect's target. GET and HEAD follow only redirects that stay on the same
// scheme, host and port.
//
// send() and sendStreamed() give the HTTP response for any status, and throw
// TransportError when no complete response arrived. A reply that has fully arrived is the
// result, even when a cancellation or a time-out comes before the caller resumes.
class HttpSession : public QObject
{
    Q_OBJECT
public:
    // No reply of the service comes anywhere near this; a larger one is refused
    // (TransportError::replyTooLarge) on both paths.
    static constexpr qint64 maximumReplyBody = 16 * 1024 * 1024;
    // The most of a reply's body that the network stack holds at a time, beside what has
    // been read of it.
    static constexpr qint64 replyReadBuffer = 256 * 1024;

    explicit HttpSession(HttpSessionConfiguration configuration = HttpSessionConfiguration::standard(),
                         QObject *parent = nullptr);

    [[nodiscard]] const HttpSessionConfiguration &configuration() const noexcept { return m_configuration; }
    QNetworkAccessManager &network() noexcept { return m_network; }

    // Sends a request with its body in memory: GET and HEAD through Qt's network access
    // manager, every other method through libcurl on a connection of its own.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = CancellationToken::none());

    // Sends a request whose body is the file `request.bodyFile` (a large attachment) through
    // libcurl, on a thread of its own, and resumes on the calling thread. The file is read
    // while sending, its size goes out as Content-Length (never chunked), and the request
    // carries only the caller's headers and the codings the app reads (Accept-Encoding): no
    // Accept, no "Expect: 100-continue". No redirect is followed. A final reply that comes
    // before the whole body is sent (a refusal) is the result. A body file that cannot be
    // opened or read fails with FileError.
    QCoro::Task<HttpResponse> sendStreamed(HttpRequest request, CancellationToken token = CancellationToken::none());

    // The route to `url` by the desktop's proxy settings (environment and desktop, through
    // Qt's system configuration): a proxy, or NoProxy for a direct connection. Both kinds of
    // request take it.
    [[nodiscard]] static QNetworkProxy proxyFor(const QUrl &url);

private:
    // One exchange over libcurl on a worker thread; the body is `request.bodyFile` when one
    // is named, else `request.body`.
    QCoro::Task<HttpResponse> sendThroughCurl(HttpRequest request, CancellationToken token);

    HttpSessionConfiguration m_configuration;
    QNetworkAccessManager m_network;
};

} // namespace kestrik
