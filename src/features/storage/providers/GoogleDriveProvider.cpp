/*
 * Puts one local file into Drive with two requests that share a bearer token: a multipart/related
 * POST that creates the file, then a POST that adds a permission to it. upload() runs the
 * sequence: it gets the token, has a worker thread read the file between a prepared head and tail,
 * and passes the body to uploadFile(). The id in the answer feeds both the fallback link and the
 * permission request. The link is settled before that second request, so a rejected link ends the
 * upload first. Failures leave the coroutines as exceptions, and no upload state is kept in the
 * provider.
 */
#include "features/storage/providers/GoogleDriveProvider.h"

#include "api/JsonCoding.h"
#include "api/MultipartBody.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/FileContentType.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageProviderError.h"
#include "support/WebAddress.h"
#include "support/WholeFile.h"
#include "support/WorkerThread.h"

#include <chrono>

namespace kestrik {

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

// The failure of a refused request: Drive's message, else `fallback`.
StorageProviderError refused(const HttpResponse &response, const QString &fallback)
{
    // A body that is not an error object, such as a plain-text page, is thus shown as it stands;
    // `fallback` serves only when errorMessage() gives nothing.
    return StorageProviderError::uploadFailed(GoogleDriveProvider::errorMessage(response.body).value_or(fallback));
}

bool succeeded(const HttpResponse &response)
{
    // An answer without a status code counts as failed. Both ends are included: 200 and 299 pass,
    // 302 does not.
    return response.statusCode && *response.statusCode >= 200 && *response.statusCode <= 299;
}

} // namespace

DriveFileResponse DriveFileResponse::fromJson(const nlohmann::json &j)
{
    // The sharing request needs the id, so an answer without it fails here. The link may be absent
    // because it can be rebuilt from the id.
    return {json::required<QString>(j, "id"), json::optional<QString>(j, "webViewLink")};
}

GoogleDriveProvider::GoogleDriveProvider(QString folderID, std::shared_ptr<GoogleDriveAuthManager> auth,
                                         std::shared_ptr<HttpSession> session, StorageEndpoints endpoints)
    : m_folderID(std::move(folderID))
    , m_auth(std::move(auth))
    , m_session(std::move(session))
    , m_endpoints(std::move(endpoints))
{
}

void GoogleDriveProvider::validateConfiguration() const
{
    // A stored sign-in is enough to pass here; upload() still has to get a valid token, which can
    // fail on its own.
    if (!m_auth->isConnected()) {
        throw StorageProviderError::missingConfiguration(QStringLiteral("Sign in with Google to connect Drive."));
    }
}

QByteArray GoogleDriveProvider::metadata(const QString &filename) const
{
    json::Json object = json::Json::object();
    json::put(object, "name", filename);
    // The key is left out, not sent empty: without parents Drive picks the root. For folder "abc"
    // the object is {"name":"a.png","parents":["abc"]}.
    if (!m_folderID.isEmpty()) {
        object["parents"] = json::Json::array({m_folderID.toStdString()});
    }
    return json::encodeCompact(object);
}

QByteArray GoogleDriveProvider::multipartHead(const QString &boundary, const QByteArray &metadata,
                                              const QString &contentType)
{
    // For boundary "b1" this is "--b1" and a CRLF, and it opens both parts. The doubled CRLF ends
    // a part's headers, so the file's first byte must follow the head directly.
    const QByteArray separator = "--" + boundary.toUtf8() + crlf;
    return separator + "Content-Type: application/json; charset=UTF-8" + crlf + crlf + metadata + crlf + separator
        + "Content-Type: " + contentType.toUtf8() + crlf + crlf;
}

QByteArray GoogleDriveProvider::multipartTail(const QString &boundary)
{
    // The leading CRLF belongs to the delimiter, not to the file, whose bytes stay exact. The two
    // hyphens after the boundary mark the end of the whole body.
    return crlf + "--" + boundary.toUtf8() + "--" + crlf;
}

QUrl GoogleDriveProvider::fallbackWebViewLink(const QString &fileID)
{
    return WebAddress::join(QUrl(QStringLiteral("https://drive.google.com")),
                            {QStringLiteral("file"), QStringLiteral("d"), fileID, QStringLiteral("view")});
}

std::optional<QString> GoogleDriveProvider::errorMessage(const QByteArray &body)
{
    return nestedErrorMessage(body);
}

QCoro::Task<QUrl> GoogleDriveProvider::upload(QUrl fileURL, QString filename)
{
    // Both requests are built on this root and carry the user's token, so a rejected root stops
    // the upload before a token is fetched.
    if (!WebAddress::isRequestRoot(m_endpoints.googleDriveAPI)) {
        throw StorageProviderError::uploadFailed(QStringLiteral("Google Drive upload failed."));
    }
    const QString token = co_await m_auth->validAccessToken();

    // The file is read straight into the request body, off the main thread.
    const QString boundary = MultipartBody::newBoundary();
    const QString path = fileURL.toLocalFile();
    // The name and the content type both come from `filename`, not from the path on disk: a local
    // x.tmp sent as "photo.png" is typed by the latter.
    const QByteArray head = multipartHead(boundary, metadata(filename), fileContentType(filename));
    const QByteArray tail = multipartTail(boundary);
    // Captured by value, so the worker thread uses neither the provider nor this coroutine's
    // locals.
    auto read = [path, head, tail] { return readWholeFile(path, head, tail); };
    // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
    QByteArray body = co_await onWorkerThread(std::move(read));

    const DriveFileResponse file = co_await uploadFile(std::move(body), boundary, token);
    // Strict parsing makes a malformed link invalid instead of repairing it, so it takes the
    // fallback below just as an absent or empty one does.
    QUrl link = file.webViewLink ? QUrl(*file.webViewLink, QUrl::StrictMode) : QUrl();
    if (!link.isValid() || link.isEmpty()) {
        link = fallbackWebViewLink(file.id);
    } else if (!WebAddress::isSecureWebAddress(link)) {
        // The link goes into the task: a file it can't open is not shared either.
        throw unusableAddressError(displayName(), *file.webViewLink);
    }
    // Awaited before the link is returned, so the caller gets no link to a file whose sharing was
    // refused.
    co_await makePubliclyViewable(file.id, token);
    co_return link;
}

// The parameters are taken by value because the coroutine suspends in send(), and references could
// outlive what they refer to.
QCoro::Task<DriveFileResponse> GoogleDriveProvider::uploadFile(QByteArray body, QString boundary,
                                                              QString accessToken) const
{
    QUrl address = WebAddress::join(m_endpoints.googleDriveAPI, {QStringLiteral("upload"), QStringLiteral("drive"),
                                                                 QStringLiteral("v3"), QStringLiteral("files")});
    // Drive leaves webViewLink out of its default answer, so the two fields DriveFileResponse
    // reads are asked for by name.
    address.setQuery(QStringLiteral("uploadType=multipart&fields=id,webViewLink"));
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.timeout = std::chrono::seconds(60);
    // The boundary must be the one used in the body's head and tail, or Drive cannot split the
    // parts.
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()},
                       {"Content-Type", "multipart/related; boundary=" + boundary.toUtf8()}};
    request.body = std::move(body);
    const HttpResponse response = co_await m_session->send(std::move(request));
    if (!succeeded(response)) {
        throw refused(response, QStringLiteral("Google Drive upload failed."));
    }
    // An answer that is not such a record fails with the decoder's own error.
    co_return json::read<DriveFileResponse>(json::parse(response.body));
}

QCoro::Task<void> GoogleDriveProvider::makePubliclyViewable(QString fileID, QString accessToken) const
{
    // The id is one escaped path segment: whatever the answer held, the request stays on
    // this file's permissions.
    HttpRequest request;
    request.method = "POST";
    request.url = WebAddress::join(m_endpoints.googleDriveAPI, {QStringLiteral("drive"), QStringLiteral("v3"),
                                                                QStringLiteral("files"), fileID,
                                                                QStringLiteral("permissions")});
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}, {"Content-Type", "application/json"}};
    json::Json permission = json::Json::object();
    permission["type"] = "anyone";
    permission["role"] = "reader";
    request.body = json::encodeCompact(permission);
    const HttpResponse response = co_await m_session->send(std::move(request));
    // Only the status matters here; the body of a successful answer is not read.
    if (!succeeded(response)) {
        throw refused(response, QStringLiteral("Could not make the file viewable."));
    }
}

} // namespace kestrik
