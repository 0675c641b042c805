#include "api/AttachmentUploader.h"

#include "api/APIErrorBody.h"
#include "api/DecodeAside.h"
#include "api/KSError.h"
#include "api/MultipartBody.h"
#include "api/TransportError.h"
#include "api/UploadRetryPolicy.h"
#include "support/WorkerThread.h"

#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrik {

namespace {

using Attempt = std::function<QCoro::Task<TaskAttachment>()>;

QCoro::Task<TaskAttachment> decodeUploadResponseAside(HttpResponse response)
{
    const qsizetype size = response.body.size();
    // Named, not a temporary inside the co_await: GCC 12 may destroy those twice.
    auto decode = [response = std::move(response)] { return AttachmentUploader::decodeUploadResponse(response); };
    co_return co_await decodeAside(size, std::move(decode));
}

HttpRequest uploadRequest(const KestrikClient &client, const ApiPath &path, const QString &authorization,
                          const QString &boundary)
{
    HttpRequest request;
    request.method = "POST";
    request.url = client.url(path);
    request.headers.push_back({"Authorization", authorization.toUtf8()});
    request.headers.push_back({"Content-Type", MultipartBody::contentType(boundary)});
    return request;
}

QCoro::Task<TaskAttachment> withAttempts(std::shared_ptr<KestrikClient> client, CancellationToken token,
                                         Attempt attempt)
{
    for (int number = 1;; ++number) {
        std::exception_ptr failure;
        try {
            co_return co_await attempt();
        } catch (...) {
            failure = std::current_exception();
        }
        const auto wait = UploadRetryPolicy::waitBeforeNextAttempt(number, failure);
        if (!wait) {
            std::rethrow_exception(failure);
        }
        // A cancelled wait ends the upload with the cancellation, not with `failure`.
        co_await client->options().sleeper->sleep(*wait, token);
    }
}

QCoro::Task<TaskAttachment> attemptInMemory(std::shared_ptr<KestrikClient> client, ApiPath path,
                                            QByteArray fileData, QString filename, CancellationToken token)
{
    const QString authorization = client->requireAuthorization();
    const QString boundary = MultipartBody::newBoundary();
    HttpRequest request = uploadRequest(*client, path, authorization, boundary);
    request.timeout = client->options().requestTimeout;
    request.body = MultipartBody::multipartBody(boundary, filename, fileData);
    HttpResponse response;
    try {
        response = co_await client->uploadSession()->send(std::move(request), token);
    } catch (const TransportError &error) {
        throw KSError::network(error);
    }
    co_return co_await decodeUploadResponseAside(std::move(response));
}

// Body files are written on threads of their own at a lower CPU priority, so a large copy
// never competes with the interface.
QThreadPool &bodyWriterPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

struct WrittenBody
{
    QString path;
    std::exception_ptr error;
};

WrittenBody writeBodyInBackground(const QString &boundary, const QString &filename, const QString &filePath)
{
    // Linux has no per-thread quality of service; a higher niceness of this pool thread
    // is the nearest thing. Failing to lower it is harmless.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    try {
        return {MultipartBody::writeMultipartBody(boundary, filename, filePath), nullptr};
    } catch (...) {
        return {QString(), std::current_exception()};
    }
}

QCoro::Task<TaskAttachment> attemptFromFile(std::shared_ptr<KestrikClient> client, ApiPath path, QString filePath,
                                            QString filename, CancellationToken token)
{
    const QString boundary = MultipartBody::newBoundary();
    // The writer is not cancelled with the caller: it runs to its end, and the file it made
    // is removed below whatever happens next.
    auto write = [boundary, filename, filePath] { return writeBodyInBackground(boundary, filename, filePath); };
    const WrittenBody written = co_await onWorkerThread(bodyWriterPool(), std::move(write));
    if (written.error) {
        std::rethrow_exception(written.error);
    }
    const auto removeBody = qScopeGuard([bodyPath = written.path] { QFile::remove(bodyPath); });

    const QString authorization = client->requireAuthorization();
    HttpRequest request = uploadRequest(*client, path, authorization, boundary);
    // Sent from the file as it is read, with the upload session's time-outs (600 s idle,
    // an hour in all). A transport failure is passed on as it is; the retry policy reads it
    // directly.
    request.bodyFile = written.path;
    const HttpResponse response = co_await client->uploadSession()->sendStreamed(std::move(request), token);
    co_return co_await decodeUploadResponseAside(std::move(response));
}

} // namespace

AttachmentUploader::AttachmentUploader(std::shared_ptr<KestrikClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<TaskAttachment> AttachmentUploader::upload(ApiPath path, QByteArray fileData, QString filename,
                                                       CancellationToken token) const
{
    return withAttempts(m_client, token, [client = m_client, path, fileData, filename, token] {
        return attemptInMemory(client, path, fileData, filename, token);
    });
}

QCoro::Task<TaskAttachment> AttachmentUploader::uploadFromFile(ApiPath path, QString filePath, QString filename,
                                                               CancellationToken token) const
{
    return withAttempts(m_client, token, [client = m_client, path, filePath, filename, token] {
        return attemptFromFile(client, path, filePath, filename, token);
    });
}

TaskAttachment AttachmentUploader::decodeUploadResponse(const HttpResponse &response)
{
    if (!response.statusCode) {
        throw KSError::invalidResponse();
    }
    const int status = *response.statusCode;
    const QByteArray &body = response.body;
    if (status >= 200 && status <= 299) {
        if (body.isEmpty()) {
            throw KSError::decoding(QStringLiteral("Upload response body was empty"));
        }
        QString failure;
        try {
            TaskAttachment attachment = json::read<TaskAttachment>(json::parse(body));
            if (attachment.id && !attachment.id->isEmpty()) {
                return attachment;
            }
            failure = QStringLiteral("Upload response was not a valid Kestrik attachment");
        } catch (const json::DocumentTooLargeError &) {
            throw KSError::invalidResponse();
        } catch (const json::DecodingError &error) {
            failure = QString::fromStdString(error.what());
        }
        // Every member of an attachment is optional, so an error body such as
        // {"err": "…"} also reads as an attachment, one without id: look for the service's
        // message before calling the reply malformed.
        const APIErrorBody errorBody = APIErrorBody::readLeniently(body);
        if (errorBody.err && !errorBody.err->isEmpty()) {
            throw KSError::server(errorBody.ecode, *errorBody.err, status);
        }
        throw KSError::decoding(failure);
    }
    if (status == 429) {
        throw KSError::rateLimited(UploadRetryPolicy::retryAfter(response));
    }
    throw KestrikClient::errorForStatus(status, body);
}

} // namespace kestrik
