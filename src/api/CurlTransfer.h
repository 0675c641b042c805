#pragma once

#include "api/HttpSession.h"
#include "api/ReplyBodyDecoder.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>

namespace kestrik {

// One request sent over a libcurl easy handle of its own, on a connection of its own: the
// body is a file (a large attachment) or bytes in memory (a request that changes something
// at the service). Made on the calling thread (which opens a body file), performed on a
// worker thread (perform() blocks until the exchange ends), cancellable from any thread.
//
// The rules it keeps, and the libcurl defaults it turns off for them:
// - the request goes out at most once: a new connection that is never reused, so libcurl's
//   resend of a request whose reused connection died before a reply never applies, and a
//   connection that ends without a reply is reported as lost;
// - the body is read as it is sent, and its size goes out as Content-Length, so the request
//   is never chunked;
// - the request carries the caller's headers and nothing of libcurl's own choosing but
//   the codings the app reads ("Accept-Encoding: gzip, deflate"): no "Accept: */*", no
//   "Expect: 100-continue" (which would hold the body back waiting for an interim reply)
//   and no form content type;
// - a final reply that arrives before the body is all sent (a refusal such as 401, 413 or
//   429) is the result, not a lost connection;
// - the idle time-out (nothing moving) and the whole-transfer limit end as time-outs;
// - no redirect is followed; certificates are checked as libcurl always does;
// - a packed reply body is unpacked as the session's other replies are (ReplyBodyDecoder,
//   not libcurl's decoder), and capped as sent and as unpacked; a packed stream that does
//   not come to its end is a reply cut short;
// - the route is the proxy the caller hands over, never libcurl's own reading of the
//   environment.
class CurlTransfer
{
public:
    struct Options
    {
        std::chrono::milliseconds idleLimit{std::chrono::seconds(600)};
        std::optional<std::chrono::milliseconds> totalLimit;
        QNetworkProxy proxy{QNetworkProxy::NoProxy};
        QList<QSslCertificate> certificateAuthorities; // when not empty, the only ones trusted
        qint64 maximumReplyBody = HttpSession::maximumReplyBody;
    };

    // The body is the file `request.bodyFile` when one is named (throws FileError when it
    // cannot be opened), else `request.body`.
    CurlTransfer(const HttpRequest &request, Options options);
    ~CurlTransfer();

    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    // Runs the exchange to its end. Blocking; call it once, off the main thread.
    void perform() noexcept;

    // Ends the exchange soon (libcurl asks at least once a second), unless the whole reply
    // is already in. Any thread.
    void cancel() noexcept;

    // After perform(): the response, or throws what the exchange failed with
    // (TransportError or FileError).
    HttpResponse takeResponse();

    // Ends every running exchange: the program is quitting.
    static void abortAll() noexcept;

    // The failure a libcurl result stands for, by the uploads' retry table:
    //   retried      OPERATION_TIMEDOUT (timed out), COULDNT_CONNECT (cannot connect),
    //                COULDNT_RESOLVE_HOST (cannot find host), SEND_ERROR, RECV_ERROR,
    //                GOT_NOTHING, PARTIAL_FILE, HTTP2, HTTP2_STREAM (connection lost);
    //   not retried  ABORTED_BY_CALLBACK (cancellation), PEER_FAILED_VERIFICATION and
    //                SSL_* (TLS), WRITE_ERROR (reply over the cap), READ_ERROR (the body
    //                file, a FileError), and every other code.
    // `detail` is libcurl's own description, `bodyFile` the file being sent.
    static std::exception_ptr failureFor(CURLcode code, const QString &detail, const QString &bodyFile);

private:
    static size_t readBody(char *buffer, size_t size, size_t count, void *self);
    static size_t takeBody(char *data, size_t size, size_t count, void *self);
    static size_t takeHeader(char *data, size_t size, size_t count, void *self);
    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // Whether the reply has fully arrived, as far as its framing tells.
    [[nodiscard]] bool replyComplete() const;
    void configure(CURL *easy, curl_slist *headers);

    const HttpRequest m_request;
    const Options m_options;
    int m_bodyFd = -1; // -1: the body is m_request.body
    qint64 m_bodySize = 0;
    qint64 m_bodySent = 0;

    std::atomic<bool> m_cancelled{false};

    // Filled on the worker thread while the exchange runs; read after perform().
    HttpResponse m_response;
    qint64 m_headerBytes = 0;
    bool m_headersDone = false;
    std::optional<qint64> m_contentLength;
    qint64 m_bodyReceived = 0;                // the body's bytes as sent
    std::optional<ReplyBodyDecoder> m_decoder; // made with the body's first bytes
    bool m_tooLarge = false;
    bool m_undecodable = false;
    std::exception_ptr m_fileError;
    std::exception_ptr m_failure;
};

} // namespace kestrik
