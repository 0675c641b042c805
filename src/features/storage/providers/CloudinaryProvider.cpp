#include "features/storage/providers/CloudinaryProvider.h"

#include "api/JsonCoding.h"
#include "api/MultipartBody.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/StorageProviderError.h"
#include "support/WebAddress.h"
#include "support/WholeFile.h"
#include "support/WorkerThread.h"

#include <chrono>

namespace kestrik {

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

// A successful answer; its other keys are ignored.
struct CloudinaryUploadResponse
{
    std::optional<QString> secureURL;

    static CloudinaryUploadResponse fromJson(const json::Json &j) { return {json::optional<QString>(j, "secure_url")}; }
};

} // namespace

CloudinaryProvider::CloudinaryProvider(QString cloudName, QString uploadPreset, std::shared_ptr<HttpSession> session,
                                       StorageEndpoints endpoints)
    : m_cloudName(std::move(cloudName))
    , m_uploadPreset(std::move(uploadPreset))
    , m_session(std::move(session))
    , m_endpoints(std::move(endpoints))
{
}

void CloudinaryProvider::validateConfiguration() const
{
    if (m_cloudName.isEmpty()) {
        throw StorageProviderError::missingConfiguration(QStringLiteral("Cloudinary cloud name is required."));
    }
    if (m_uploadPreset.isEmpty()) {
        throw StorageProviderError::missingConfiguration(QStringLiteral("Cloudinary upload preset is required."));
    }
}

QUrl CloudinaryProvider::uploadURL() const
{
    // The cloud name is one escaped path segment: it can't reach another path, a query or
    // another host.
    const bool dotSegment = m_cloudName == QStringLiteral(".") || m_cloudName == QStringLiteral("..");
    if (!WebAddress::isRequestRoot(m_endpoints.cloudinary) || dotSegment) {
        throw StorageProviderError::uploadFailed(
            QStringLiteral("The Cloudinary upload address can't be formed from the cloud name."));
    }
    return WebAddress::join(m_endpoints.cloudinary,
                            {QStringLiteral("v1_1"), m_cloudName, QStringLiteral("auto"), QStringLiteral("upload")});
}

QByteArray CloudinaryProvider::formHead(const QString &boundary, const QString &uploadPreset, const QString &filename)
{
    const QByteArray separator = "--" + boundary.toUtf8() + crlf;
    return separator + "Content-Disposition: form-data; name=\"upload_preset\"" + crlf + crlf + uploadPreset.toUtf8()
        + crlf + separator + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + MultipartBody::escapedFilename(filename) + "\"" + crlf + "Content-Type: application/octet-stream" + crlf
        + crlf;
}

QByteArray CloudinaryProvider::formTail(const QString &boundary)
{
    return crlf + "--" + boundary.toUtf8() + "--" + crlf;
}

std::optional<QString> CloudinaryProvider::errorMessage(const QByteArray &body)
{
    return nestedErrorMessage(body);
}

QCoro::Task<QUrl> CloudinaryProvider::upload(QUrl fileURL, QString filename)
{
    validateConfiguration();
    const QUrl address = uploadURL();
    const QString boundary = MultipartBody::newBoundary();

    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", MultipartBody::contentType(boundary)}};
    // The file is read straight into the form body, off the main thread.
    const QString path = fileURL.toLocalFile();
    const QByteArray head = formHead(boundary, m_uploadPreset, filename);
    const QByteArray tail = formTail(boundary);
    auto read = [path, head, tail] { return readWholeFile(path, head, tail); };
    // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
    request.body = co_await onWorkerThread(std::move(read));

    const HttpResponse response = co_await m_session->send(std::move(request));
    if (!response.statusCode) {
        throw StorageProviderError::invalidResponse();
    }
    const int status = *response.statusCode;
    if (status < 200 || status > 299) {
        throw StorageProviderError::uploadFailed(
            errorMessage(response.body).value_or(QStringLiteral("Cloudinary upload failed (HTTP %1).").arg(status)));
    }
    // An answer that is not such a record fails with the decoder's own error.
    const auto answer = json::read<CloudinaryUploadResponse>(json::parse(response.body));
    const QUrl url = answer.secureURL ? QUrl(*answer.secureURL, QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.isEmpty()) {
        throw StorageProviderError::invalidResponse();
    }
    // The address goes into the task as a link: only one that opens the file on the web.
    if (!WebAddress::isSecureWebAddress(url)) {
        throw unusableAddressError(displayName(), *answer.secureURL);
    }
    co_return url;
}

} // namespace kestrik
