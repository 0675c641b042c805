#include "api/HttpSession.h"

#include "api/CurlTransfer.h"
#include "api/ReplyBodyDecoder.h"
#include "api/TransportError.h"
#include "support/WorkerThread.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace kestrik {

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool isSafeHeaderText(QByteArrayView text) noexcept
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

namespace {

// The desktop's proxy settings for every request of a session, asked per request. Qt's
// own application-wide lookup never proxies a loopback address; asking the system
// configuration directly keeps Qt's requests and the streamed uploads on one route.
class DesktopProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

void checkHeaders(const HttpRequest &request)
{
    for (const auto &[name, value] : request.headers) {
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            throw TransportError::unsafeHeader();
        }
    }
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
    }
};

bool isHttpStatus(const QVariant &status)
{
    return status.isValid() && status.toInt() >= 100;
}

// `body`: the reply's body, unpacked as it came in.
HttpResponse responseFrom(QNetworkReply &reply, int status, QByteArray body)
{
    HttpResponse response;
    response.statusCode = status;
    response.headers = reply.rawHeaderPairs();
    response.body = std::move(body);
    return response;
}

// Whether fewer bytes came than the reply's Content-Length announced, or a packed body's
// stream did not come to its end (`received`: the body's bytes as sent). Qt now and then
// hands over a reply whose connection closed mid-body as finished without an error; such a
// reply is a lost connection, not an answer.
bool isCutShort(const HttpResponse &response, qint64 received, const ReplyBodyDecoder &decoder)
{
    if (!decoder.isComplete()) {
        return true;
    }
    const auto length = response.header("Content-Length");
    if (!length) {
        return false;
    }
    bool ok = false;
    const qint64 announced = length->trimmed().toLongLong(&ok);
    return ok && received < announced;
}

// Room for the whole body, made before its first bytes: grown read by read, a large body
// would be copied over and over on the caller's thread, each copy into memory not yet
// touched. A plain body's length is announced; a packed one, or one of no announced length,
// gets room up to the cap, which costs address space until it is written.
qsizetype roomForBody(const QNetworkReply &reply, const ReplyBodyDecoder &decoder)
{
    if (!decoder.isPacked()) {
        bool ok = false;
        const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced >= 0 && announced <= HttpSession::maximumReplyBody) {
            return qsizetype(announced);
        }
    }
    return qsizetype(HttpSession::maximumReplyBody) + 1;
}

bool hasHeader(const HttpRequest &request, QByteArrayView name)
{
    return std::any_of(request.headers.cbegin(), request.headers.cend(), [name](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// libcurl exchanges run here, one per thread: streamed uploads in one pool, requests with
// their body in memory in the other, so a create never waits behind long uploads. When the
// program quits, running exchanges are ended (libcurl notices within a second) and waited
// for, so none is still inside libcurl while the process tears down.
struct CurlPools
{
    QThreadPool uploads;
    QThreadPool requests;
};

CurlPools &curlPools()
{
    static CurlPools *const pools = [] {
        auto *made = new CurlPools;
        made->uploads.setMaxThreadCount(4);
        made->requests.setMaxThreadCount(8);
        qAddPostRoutine([] {
            CurlTransfer::abortAll();
            curlPools().uploads.waitForDone();
            curlPools().requests.waitForDone();
        });
        return made;
    }();
    return *pools;
}

// GET and HEAD change nothing at the service: if the HTTP stack sends one again after a
// connection closed without a reply, no harm is done.
bool isSafeToResend(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

} // namespace

HttpSession::HttpSession(HttpSessionConfiguration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // Redirects are followed only within the same origin; a redirect elsewhere ends the
    // request, so the token never travels to another host, port or scheme.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_network.setProxyFactory(new DesktopProxyFactory);
}

QNetworkProxy HttpSession::proxyFor(const QUrl &url)
{
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
        case QNetworkProxy::NoProxy:
            return proxy;
        default:
            break; // a kind neither path speaks: look further
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, CancellationToken token)
{
    if (!isSafeToResend(request.method)) {
        // Qt's HTTP channel sends a request again by itself when its connection closes
        // before any byte of the reply, with no way to turn that off; a create would then
        // be made twice. Such a request goes through libcurl on a connection of its own,
        // with its body from memory.
        request.bodyFile.clear();
        co_return co_await sendThroughCurl(std::move(request), std::move(token));
    }
    if (token.isCancelled()) {
        throw TransportError::cancelled();
    }
    checkHeaders(request);

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // The body's coding is undone here, not by Qt: Qt drops the Content-Length of a body it
    // unpacks, and then takes a connection that closes mid-body for the body's end, so a
    // reply cut short would pass for a whole one. Asked for by name, Qt leaves it as sent.
    if (!hasHeader(request, "Accept-Encoding")) {
        networkRequest.setRawHeader("Accept-Encoding", ReplyBodyDecoder::acceptedEncodings);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    if (!m_configuration.certificateAuthorities.isEmpty()) {
        QSslConfiguration tls = networkRequest.sslConfiguration();
        tls.setCaCertificates(m_configuration.certificateAuthorities);
        networkRequest.setSslConfiguration(tls);
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.method == "GET") {
        reply.reset(m_network.get(networkRequest));
    } else {
        reply.reset(m_network.sendCustomRequest(networkRequest, request.method, request.body));
    }

    // Why the reply was ended early, if it was. Once it has finished on its own, a late
    // time-out or cancellation changes nothing: the coroutine resumes a turn of the event
    // loop after the reply finished, and the reply is the result.
    enum class Interruption { None, TimedOut, Cancelled, TooLarge, Undecodable };
    Interruption interruption = Interruption::None;
    const auto interrupt = [&interruption, r = reply.get()](Interruption why) {
        if (r->isFinished() || interruption != Interruption::None) {
            return;
        }
        interruption = why;
        r->abort();
    };

    const auto idleLimit = request.timeout.value_or(m_configuration.requestTimeout);
    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    QObject::connect(&idleTimer, &QTimer::timeout, reply.get(), [&interrupt] { interrupt(Interruption::TimedOut); });
    idleTimer.start(idleLimit);
    const auto restartIdle = [&idleTimer] { idleTimer.start(); };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idleTimer, restartIdle);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idleTimer, restartIdle);

    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    if (m_configuration.resourceTimeout) {
        QObject::connect(&totalTimer, &QTimer::timeout, reply.get(),
                         [&interrupt] { interrupt(Interruption::TimedOut); });
        totalTimer.start(*m_configuration.resourceTimeout);
    }

    // A body past the cap is refused as soon as it is announced or has come that far, as
    // sent or unpacked: a packed stream that unpacks to little or nothing must not run on
    // for ever either. Qt's network thread reads no further ahead than the reply's read
    // buffer, and tells of new bytes only once it has stopped to wait; with no buffer limit
    // it reads on without a pause and without a word for as long as a fast server sends. So
    // the body is taken out of the reply as it comes, and the reply never holds more than
    // one buffer of it.
    reply->setReadBufferSize(replyReadBuffer);
    QByteArray body;
    qint64 received = 0; // the body's bytes as sent
    std::optional<ReplyBodyDecoder> decoder;
    // Takes what has come of the body; what the reply must be ended for, if anything.
    const auto takeBody = [&body, &received, &decoder, r = reply.get()] {
        if (!decoder) {
            decoder.emplace(r->rawHeader("Content-Encoding"));
            body.reserve(roomForBody(*r, *decoder));
        }
        const QByteArray bytes = r->readAll();
        received += bytes.size();
        if (received > maximumReplyBody) {
            return Interruption::TooLarge;
        }
        if (!decoder->add(bytes, body, maximumReplyBody + 1)) {
            return Interruption::Undecodable;
        }
        return body.size() > maximumReplyBody ? Interruption::TooLarge : Interruption::None;
    };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&interrupt](qint64, qint64 total) {
        if (total > maximumReplyBody) {
            interrupt(Interruption::TooLarge);
        }
    });
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [&interrupt, &takeBody] {
        if (const Interruption why = takeBody(); why != Interruption::None) {
            interrupt(why);
        }
    });

    const auto cancelConnection =
        token.onCancel(reply.get(), [&interrupt] { interrupt(Interruption::Cancelled); });
    // The token may outlive this call: never let it reach into a finished frame.
    const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });

    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    idleTimer.stop();
    totalTimer.stop();
    if (interruption == Interruption::None) {
        interruption = takeBody(); // what came with the end
    }

    switch (interruption) {
    case Interruption::TimedOut:
        throw TransportError::timedOut();
    case Interruption::Cancelled:
        throw TransportError::cancelled();
    case Interruption::TooLarge:
        throw TransportError::replyTooLarge();
    case Interruption::Undecodable:
        throw TransportError::undecodable();
    case Interruption::None:
        break;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();

    // A redirect the session refused to follow arrives as an error; what the caller sees is
    // the redirect's own status.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError) {
        if (isHttpStatus(status)) {
            co_return responseFrom(*reply, status.toInt(), std::move(body));
        }
    }

    // With an HTTP status, a 4xx or 5xx is an answer, not a transport failure.
    if (isHttpStatus(status) && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        HttpResponse response = responseFrom(*reply, status.toInt(), std::move(body));
        const bool hasBody = request.method != "HEAD" && *response.statusCode != 204 && *response.statusCode != 304;
        if (hasBody && isCutShort(response, received, *decoder)) {
            throw TransportError::cutShort();
        }
        co_return response;
    }

    if (error != QNetworkReply::NoError) {
        throw TransportError(error, TransportError::Reason::Failed, reply->errorString());
    }

    HttpResponse notHttp;
    notHttp.body = std::move(body);
    co_return notHttp;
}

QCoro::Task<HttpResponse> HttpSession::sendStreamed(HttpRequest request, CancellationToken token)
{
    if (request.bodyFile.isEmpty()) {
        throw std::invalid_argument("a streamed request needs a body file");
    }
    co_return co_await sendThroughCurl(std::move(request), std::move(token));
}

QCoro::Task<HttpResponse> HttpSession::sendThroughCurl(HttpRequest request, CancellationToken token)
{
    if (token.isCancelled()) {
        throw TransportError::cancelled();
    }
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw TransportError(QNetworkReply::ProtocolUnknownError, TransportError::Reason::Failed,
                             QStringLiteral("The address \"%1\" is not an http or https address.")
                                 .arg(request.url.toDisplayString()));
    }
    checkHeaders(request);

    CurlTransfer::Options options;
    options.idleLimit = request.timeout.value_or(m_configuration.requestTimeout);
    options.totalLimit = m_configuration.resourceTimeout;
    options.proxy = proxyFor(request.url);
    options.certificateAuthorities = m_configuration.certificateAuthorities;
    QThreadPool &pool = request.bodyFile.isEmpty() ? curlPools().requests : curlPools().uploads;
    // Shared with the worker: it lives until both are done with it.
    const auto transfer = std::make_shared<CurlTransfer>(request, options);

    const auto cancelConnection = token.onCancel(this, [transfer] { transfer->cancel(); });
    const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });

    auto perform = [transfer] { transfer->perform(); };
    co_await onWorkerThread(pool, std::move(perform));
    co_return transfer->takeResponse();
}

} // namespace kestrik
