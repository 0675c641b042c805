#include "api/HttpSession.h"

#include "api/TransportError.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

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

HttpSession::HttpSession(HttpSessionConfiguration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(configuration)
{
    // Redirects are followed only within the same origin; a redirect elsewhere ends the
    // request, so the token never travels to another host, port or scheme.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

namespace {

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

HttpResponse responseFrom(QNetworkReply &reply, int status)
{
    HttpResponse response;
    response.statusCode = status;
    response.headers = reply.rawHeaderPairs();
    response.body = reply.readAll();
    return response;
}

} // namespace

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, CancellationToken token)
{
    using Reason = TransportError::Reason;
    if (token.isCancelled()) {
        throw TransportError::cancelled();
    }

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.bodyDevice) {
        reply.reset(m_network.sendCustomRequest(networkRequest, request.method, request.bodyDevice));
    } else if (request.method == "GET") {
        reply.reset(m_network.get(networkRequest));
    } else {
        reply.reset(m_network.sendCustomRequest(networkRequest, request.method, request.body));
    }

    Reason reason = Reason::Failed;
    const auto idleLimit = request.timeout.value_or(m_configuration.requestTimeout);

    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    QObject::connect(&idleTimer, &QTimer::timeout, reply.get(), [&reason, r = reply.get()] {
        reason = Reason::TimedOut;
        r->abort();
    });
    idleTimer.start(idleLimit);
    const auto restartIdle = [&idleTimer] { idleTimer.start(); };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idleTimer, restartIdle);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idleTimer, restartIdle);

    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    if (m_configuration.resourceTimeout) {
        QObject::connect(&totalTimer, &QTimer::timeout, reply.get(), [&reason, r = reply.get()] {
            reason = Reason::TimedOut;
            r->abort();
        });
        totalTimer.start(*m_configuration.resourceTimeout);
    }

    const auto cancelConnection = token.onCancel(reply.get(), [&reason, r = reply.get()] {
        reason = Reason::Cancelled;
        r->abort();
    });
    // The token may outlive this call: never let it reach into a finished frame.
    const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });

    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    idleTimer.stop();
    totalTimer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();

    if (reason == Reason::TimedOut) {
        throw TransportError::timedOut();
    }
    if (reason == Reason::Cancelled) {
        throw TransportError::cancelled();
    }

    // A redirect the session refused to follow arrives as an error; what the caller sees is
    // the redirect's own status.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError) {
        if (isHttpStatus(status)) {
            co_return responseFrom(*reply, status.toInt());
        }
    }

    // With an HTTP status, a 4xx or 5xx is an answer, not a transport failure.
    if (isHttpStatus(status) && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        co_return responseFrom(*reply, status.toInt());
    }

    if (error != QNetworkReply::NoError) {
        throw TransportError(error, Reason::Failed, reply->errorString());
    }

    HttpResponse notHttp;
    notHttp.body = reply->readAll();
    co_return notHttp;
}

} // namespace kestrik
