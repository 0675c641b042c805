#pragma once

#include "support/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QIODevice;

namespace kestrik {

struct HttpSessionConfiguration
{
    // Longest time without any bytes moving before a request fails as timed out.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    // Longest time a whole transfer may take, if limited.
    std::optional<std::chrono::milliseconds> resourceTimeout;

    static HttpSessionConfiguration standard() { return {}; }
    // Attachment uploads: 600 s idle, one hour in all.
    static HttpSessionConfiguration uploads()
    {
        return {std::chrono::seconds(600), std::chrono::seconds(3600)};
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

// One outgoing request: method, address, headers, and a body in memory or in a device.
struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;                 // used when `bodyDevice` is null
    QIODevice *bodyDevice = nullptr; // streamed body; must stay open until the reply ends
    std::optional<std::chrono::milliseconds> timeout; // overrides the session's request time-out
};

// An HTTP session: the transport under the service client. It owns its network access
// manager, applies the request and resource time-outs with timers of its own (so a
// time-out is reported as a time-out, never as a cancellation), follows only redirects
// that stay on the same scheme, host and port, and can be cancelled through a token.
//
// send() gives the HTTP response for any status, and throws TransportError when no
// response arrived.
class HttpSession : public QObject
{
    Q_OBJECT
public:
    explicit HttpSession(HttpSessionConfiguration configuration = HttpSessionConfiguration::standard(),
                         QObject *parent = nullptr);

    [[nodiscard]] const HttpSessionConfiguration &configuration() const noexcept { return m_configuration; }
    QNetworkAccessManager &network() noexcept { return m_network; }

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = CancellationToken::none());

private:
    HttpSessionConfiguration m_configuration;
    QNetworkAccessManager m_network;
};

} // namespace kestrik
