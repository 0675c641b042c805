/*
 * Builds authorized requests to the service and turns the replies into bytes or a KSError. A
 * client comes from create(), which refuses a bad root address or a missing part up front.
 * makeRequest() joins the authorization value with the address from url(), and addJsonBody() adds
 * a payload. send() then awaits the session: a 2xx reply yields its body, a first 429 is waited
 * out and sent once more, and other statuses become errors through errorForStatus().
 */
#include "api/KestrikClient.h"

#include "api/APIErrorBody.h"
#include "api/UploadRetryPolicy.h"
#include "kestrik/AppInfo.h"
#include "support/WebAddress.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrik {

namespace {
// In seconds; a longer hint from the service is cut to this, so a single reply cannot hold up a
// call for hours.
constexpr double maximumRateLimitWait = 120.0;
constexpr double defaultRateLimitWait = 2.0;
} // namespace

KestrikClient::KestrikClient(std::shared_ptr<AuthProvider> auth, std::shared_ptr<HttpSession> session,
                             std::shared_ptr<HttpSession> uploadSession, QUrl baseURL, Options options)
    : m_auth(std::move(auth))
    , m_session(std::move(session))
    , m_uploadSession(std::move(uploadSession))
    , m_baseURL(std::move(baseURL))
    , m_options(std::move(options))
{
}

std::shared_ptr<KestrikClient> KestrikClient::create(std::shared_ptr<AuthProvider> auth,
                                                     std::shared_ptr<HttpSession> session,
                                                     std::shared_ptr<HttpSession> uploadSession, QUrl baseURL,
                                                     Options options)
{
    if (!isAcceptableBaseURL(baseURL)) {
        throw std::invalid_argument("The API root must be an https address, or http on a loopback host.");
    }
    // Later calls use these pointers without a null check, so a missing one has to be refused
    // here.
    if (!auth || !session || !uploadSession || !options.sleeper) {
        throw std::invalid_argument("A client needs an authorization source, two sessions and a sleeper.");
    }
    // The client must be owned by a shared_ptr, because send() calls shared_from_this().
    return std::shared_ptr<KestrikClient>(new KestrikClient(std::move(auth), std::move(session),
                                                            std::move(uploadSession), std::move(baseURL),
                                                            std::move(options)));
}

QUrl KestrikClient::defaultBaseURL()
{
    return QUrl(QString::fromUtf8(appinfo::apiRoot));
}

bool KestrikClient::isAcceptableBaseURL(const QUrl &url)
{
    return WebAddress::isRequestRoot(url);
}

QString KestrikClient::requireAuthorization() const
{
    const auto value = m_auth->authorizationValue();
    // A value unfit for a header is reported like a missing one, before any request is built.
    if (!value || !isSafeHeaderText(value->toUtf8())) {
        throw KSError::notAuthenticated();
    }
    return *value;
}

QUrl KestrikClient::url(const ApiPath &path, const QueryItems &query) const
{
    if (!path.isValid()) {
        throw KSError::invalidIdentifier();
    }
    QUrl url = m_baseURL;
    QString basePath = m_baseURL.path(QUrl::FullyEncoded);
    // The path is appended as text, so the separator must be there: "/api" and "user" give
    // "/api/user", not "/apiuser".
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    // Both parts are percent-encoded already; tolerant mode keeps their escapes, where decoded
    // mode would turn "%" into "%25".
    url.setPath(basePath + path.encoded(), QUrl::TolerantMode);
    if (!query.empty()) {
        // Names keep their brackets ("statuses[]"); every other reserved character is
        // escaped, "+" included, so a value reaches the service exactly as given.
        QStringList pairs;
        pairs.reserve(qsizetype(query.size()));
        for (const auto &[name, value] : query) {
            pairs.push_back(QString::fromLatin1(QUrl::toPercentEncoding(name, "[]")) + QLatin1Char('=')
                            + QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

HttpRequest KestrikClient::makeRequest(const QByteArray &method, const ApiPath &path, const QueryItems &query) const
{
    // Fetched before the address is built, so a signed-out user gets that error even when the path
    // is invalid too.
    const QString authorization = requireAuthorization();
    HttpRequest request;
    request.method = method;
    // Query items given with a method other than GET are dropped.
    request.url = url(path, method == "GET" ? query : QueryItems{});
    request.timeout = m_options.requestTimeout;
    request.headers.push_back({"Authorization", authorization.toUtf8()});
    return request;
}

void KestrikClient::addJsonBody(HttpRequest &request, const json::Json &body)
{
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json::encodeCompact(body);
}

KSError KestrikClient::errorForStatus(int status, const QByteArray &body)
{
    const APIErrorBody errorBody = APIErrorBody::readLeniently(body);
    // Tested before the code in the body, so a 401 means a rejected token whatever else the body
    // says.
    if (status == 401) {
        return KSError::unauthorized(
            errorBody.err.value_or(QStringLiteral("Kestrik rejected the API token. Check it in Settings.")));
    }
    if (errorBody.ecode == QStringLiteral("GBUSED_005")) {
        return KSError::storageLimitExceeded();
    }
    return KSError::server(errorBody.ecode,
                           errorBody.err.value_or(QStringLiteral("Kestrik error (HTTP %1)").arg(status)), status);
}

QCoro::Task<QByteArray> KestrikClient::send(HttpRequest request, bool isRetry, CancellationToken token)
{
    // Keeps the client alive while the coroutine is suspended, even if the caller drops its last
    // reference.
    auto self = shared_from_this();
    HttpResponse response;
    try {
        // Not moved from, because a 429 below sends the same request again.
        response = co_await m_session->send(request, token);
    } catch (const TransportError &error) {
        throw KSError::network(error);
    }

    if (!response.statusCode) {
        throw KSError::invalidResponse();
    }
    const int status = *response.statusCode;
    if (status >= 200 && status <= 299) {
        co_return response.body;
    }
    if (status == 429) {
        const std::optional<double> hint = UploadRetryPolicy::retryAfter(response);
        // Ends the recursion: a 429 on the second sending is reported, with the hint uncapped.
        if (isRetry) {
            throw KSError::rateLimited(hint);
        }
        // A hint of 300 waits 120 seconds and one of 0.5 waits 0.5; a hint that is absent, zero or
        // negative waits 2.
        const double seconds = (hint && *hint > 0) ? std::min(*hint, maximumRateLimitWait) : defaultRateLimitWait;
        // Whole nanoseconds keep fractions of a second: 1.5 becomes 1,500,000,000. The cap keeps
        // the product far inside the 64-bit range.
        const auto wait = std::chrono::nanoseconds(static_cast<std::int64_t>(std::trunc(seconds * 1e9)));
        co_await m_options.sleeper->sleep(wait, token);
        // The second sending is the very same request: same token, same body.
        co_return co_await self->send(std::move(request), true, token);
    }
    // Named, not a temporary inside the co_await: GCC 12 may destroy those twice.
    auto read = [status, body = response.body] { return errorForStatus(status, body); };
    // The lambda holds its own copy of the body, so response is still whole when its size is read
    // here.
    const KSError error = co_await decodeAside(response.body.size(), std::move(read));
    throw error;
}

} // namespace kestrik
