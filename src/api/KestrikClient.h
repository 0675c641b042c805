#pragma once

#include "api/ApiPath.h"
#include "api/DecodeAside.h"
#include "api/HttpSession.h"
#include "api/JsonCoding.h"
#include "api/KSError.h"
#include "api/Sleeper.h"
#include "auth/AuthProvider.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace kestrik {

using QueryItems = std::vector<std::pair<QString, QString>>;

// The single gateway to the service's REST API: forms each address from the API root,
// adds the active account's token, encodes the body, sends, maps failures to KSError,
// waits out one rate-limit reply and decodes the reply record.
//
// Immutable once made. Hold it by shared pointer: a call keeps its client alive until it
// ends.
class KestrikClient : public std::enable_shared_from_this<KestrikClient>
{
public:
    struct Options
    {
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
        std::shared_ptr<Sleeper> sleeper = Sleeper::system();
    };

    // `baseURL` must be an https address, or http on a loopback host (tests, local
    // development); anything else throws std::invalid_argument.
    static std::shared_ptr<KestrikClient> create(std::shared_ptr<AuthProvider> auth, std::shared_ptr<HttpSession> session,
                                                 std::shared_ptr<HttpSession> uploadSession, QUrl baseURL,
                                                 Options options);
    static std::shared_ptr<KestrikClient> create(std::shared_ptr<AuthProvider> auth, std::shared_ptr<HttpSession> session,
                                                 std::shared_ptr<HttpSession> uploadSession, QUrl baseURL)
    {
        return create(std::move(auth), std::move(session), std::move(uploadSession), std::move(baseURL), Options{});
    }

    // The API root of this build (a build setting).
    static QUrl defaultBaseURL();
    static bool isAcceptableBaseURL(const QUrl &url);

    [[nodiscard]] const std::shared_ptr<AuthProvider> &auth() const noexcept { return m_auth; }
    [[nodiscard]] const std::shared_ptr<HttpSession> &session() const noexcept { return m_session; }
    [[nodiscard]] const std::shared_ptr<HttpSession> &uploadSession() const noexcept { return m_uploadSession; }
    [[nodiscard]] const QUrl &baseURL() const noexcept { return m_baseURL; }
    [[nodiscard]] const Options &options() const noexcept { return m_options; }

    template<class Reply>
    QCoro::Task<Reply> get(ApiPath path, QueryItems query = {}, CancellationToken token = CancellationToken::none())
    {
        auto self = shared_from_this();
        HttpRequest request = makeRequest("GET", path, query);
        QByteArray reply = co_await self->send(std::move(request), false, token);
        co_return co_await decodeReplyAside<Reply>(std::move(reply));
    }

    template<class Reply, class Body>
    QCoro::Task<Reply> post(ApiPath path, Body body, CancellationToken token = CancellationToken::none())
    {
        auto self = shared_from_this();
        HttpRequest request = makeRequest("POST", path, {});
        addJsonBody(request, json::write(body));
        QByteArray reply = co_await self->send(std::move(request), false, token);
        co_return co_await decodeReplyAside<Reply>(std::move(reply));
    }

    template<class Reply, class Body>
    QCoro::Task<Reply> put(ApiPath path, Body body, CancellationToken token = CancellationToken::none())
    {
        auto self = shared_from_this();
        HttpRequest request = makeRequest("PUT", path, {});
        addJsonBody(request, json::write(body));
        QByteArray reply = co_await self->send(std::move(request), false, token);
        co_return co_await decodeReplyAside<Reply>(std::move(reply));
    }

    // The address of `path` under the API root, with the query items in order. Throws
    // KSError::invalidIdentifier for a path holding an identifier that cannot be sent.
    [[nodiscard]] QUrl url(const ApiPath &path, const QueryItems &query = {}) const;

    // The error a non-success reply means (any status but 2xx and 429).
    static KSError errorForStatus(int status, const QByteArray &body);

    // Decodes a success reply's body into `Reply`; KSError::decoding when it does not fit,
    // KSError::invalidResponse when it is larger than any reply of the service (nested too
    // deep, or holding too many values).
    template<class Reply>
    static Reply decodeReply(const QByteArray &body)
    {
        try {
            return json::read<Reply>(json::parse(body));
        } catch (const json::DocumentTooLargeError &) {
            throw KSError::invalidResponse();
        } catch (const json::DecodingError &error) {
            throw KSError::decoding(QString::fromStdString(error.what()));
        }
    }

    // decodeReply() where a large reply does not hold up the caller's thread.
    template<class Reply>
    static QCoro::Task<Reply> decodeReplyAside(QByteArray body)
    {
        const qsizetype size = body.size();
        // Named, not a temporary inside the co_await: GCC 12 may destroy those twice.
        auto decode = [body = std::move(body)] { return decodeReply<Reply>(body); };
        co_return co_await decodeAside(size, std::move(decode));
    }

    // The authorization value, or KSError::notAuthenticated: when there is none, and when
    // it holds a line break or a NUL, which would let it write headers of its own.
    [[nodiscard]] QString requireAuthorization() const;

protected:
    KestrikClient(std::shared_ptr<AuthProvider> auth, std::shared_ptr<HttpSession> session,
                  std::shared_ptr<HttpSession> uploadSession, QUrl baseURL, Options options);

private:
    // Builds the request: authorization first (nothing is formed without it), then address,
    // method, time-out and headers.
    HttpRequest makeRequest(const QByteArray &method, const ApiPath &path, const QueryItems &query) const;
    // The JSON body, compact with sorted keys, and its content type. Encoding comes after
    // the authorization check, so a call without a token fails as not signed in.
    static void addJsonBody(HttpRequest &request, const json::Json &body);

    // Sends and maps the reply; returns the body of a success reply.
    QCoro::Task<QByteArray> send(HttpRequest request, bool isRetry, CancellationToken token);

    const std::shared_ptr<AuthProvider> m_auth;
    const std::shared_ptr<HttpSession> m_session;
    const std::shared_ptr<HttpSession> m_uploadSession;
    const QUrl m_baseURL;
    const Options m_options;
};

} // namespace kestrik
