#include "features/storage/providers/CloudflareR2Provider.h"

#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/FileContentType.h"
#include "features/storage/StorageCredentialStore.h"
#include "features/storage/StorageProviderError.h"
#include "features/storage/providers/AWSV4Signer.h"
#include "support/TextTrimming.h"
#include "support/Uuid.h"
#include "support/WebAddress.h"
#include "support/WholeFile.h"
#include "support/WorkerThread.h"

#include <QHostAddress>

namespace kestrik {

namespace {

// The characters a URL path may carry unescaped besides letters, digits and "-._~".
const QByteArray pathAllowedExtras = QByteArrayLiteral("!$&'()*+,/:;=@");

QString encodedForPath(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, pathAllowedExtras));
}

QString trimmedRead(const KeychainStore &item)
{
    return trimWhitespacesAndNewlines(item.read().value_or(QString()));
}

StorageProviderError unusableAddress()
{
    return StorageProviderError::uploadFailed(
        QStringLiteral("The R2 address can't be formed from the Cloudflare account ID and bucket name."));
}

// An IP address or "localhost" is one server, not a domain with a host per account.
bool namesOneServer(const QString &host)
{
    return host == QStringLiteral("localhost") || !QHostAddress(host).isNull();
}

} // namespace

CloudflareR2Provider::CloudflareR2Provider(const AppSettings &settings, const StorageCredentialStore &credentials,
                                           std::shared_ptr<HttpSession> session, StorageEndpoints endpoints)
    : m_accountID(trimWhitespacesAndNewlines(settings.cloudflareR2AccountID))
    , m_bucket(trimWhitespacesAndNewlines(settings.cloudflareR2Bucket))
    , m_publicURLBase(trimWhitespacesAndNewlines(settings.cloudflareR2PublicURLBase))
    , m_accessKeyID(trimmedRead(credentials.accessKeyStore))
    , m_secretAccessKey(trimmedRead(credentials.secretKeyStore))
    , m_session(std::move(session))
    , m_endpoints(std::move(endpoints))
{
}

void CloudflareR2Provider::validateConfiguration() const
{
    const auto missing = [](const char *text) { return StorageProviderError::missingConfiguration(QString::fromUtf8(text)); };
    if (m_accountID.isEmpty()) {
        throw missing("Cloudflare account ID is required.");
    }
    if (m_bucket.isEmpty()) {
        throw missing("R2 bucket name is required.");
    }
    if (m_publicURLBase.isEmpty()) {
        throw missing("Public URL base is required.");
    }
    const QUrl base(m_publicURLBase, QUrl::StrictMode);
    if (!base.isValid()) {
        throw missing("Public URL base must be a valid URL.");
    }
    // The links written into tasks start with this base: without a web scheme and a host
    // they would open nothing.
    if (!WebAddress::isOpenable(base)) {
        throw missing("Public URL base must be a full web address starting with https://.");
    }
    if (m_accessKeyID.isEmpty()) {
        throw missing("R2 access key ID is required.");
    }
    if (m_secretAccessKey.isEmpty()) {
        throw missing("R2 secret access key is required.");
    }
}

QUrl CloudflareR2Provider::publicURL(const QString &key) const
{
    QString base = m_publicURLBase;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return QUrl(base + QLatin1Char('/') + encodedForPath(key), QUrl::StrictMode);
}

QUrl CloudflareR2Provider::objectURL(const QString &key) const
{
    QUrl url = m_endpoints.r2;
    if (!WebAddress::isRequestRoot(url)) {
        throw unusableAddress();
    }
    if (!namesOneServer(url.host())) {
        const QString host = m_accountID + QLatin1Char('.') + url.host();
        url.setHost(host, QUrl::StrictMode);
        // A host that is not exactly the account's (a port, user or path smuggled in
        // through the id) must never be contacted.
        if (!url.isValid() || url.host().compare(host, Qt::CaseInsensitive) != 0) {
            throw unusableAddress();
        }
    }
    const QString decodedPath = QLatin1Char('/') + m_bucket + QLatin1Char('/') + key;
    // Sent exactly as it is signed: every byte but the unreserved ones and "/" escaped.
    url.setPath(QString::fromLatin1(AWSV4Signer::canonicalURI(decodedPath)), QUrl::StrictMode);
    if (!url.isValid() || url.path(QUrl::FullyDecoded) != decodedPath) {
        throw unusableAddress();
    }
    return url;
}

QCoro::Task<QUrl> CloudflareR2Provider::upload(QUrl fileURL, QString filename)
{
    validateConfiguration();
    const QString key = newUuidString() + QLatin1Char('-') + filename;
    const QUrl target = objectURL(key);
    const QUrl result = publicURL(key);
    if (!result.isValid()) {
        throw StorageProviderError::uploadFailed(
            QStringLiteral("The public address can't be formed from the public URL base."));
    }

    // Reading and hashing a large recording takes seconds: both happen off the main thread.
    const QString path = fileURL.toLocalFile();
    const QString type = fileContentType(filename);
    auto readAndSign = [path, target, type, access = m_accessKeyID, secret = m_secretAccessKey] {
        return AWSV4Signer::signedPUT(target, access, secret, readWholeFile(path), type,
                                      AWSV4Signer::Scope{QStringLiteral("auto"), QStringLiteral("s3")});
    };
    // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
    HttpRequest request = co_await onWorkerThread(std::move(readAndSign));
    const HttpResponse response = co_await m_session->send(std::move(request));
    if (!response.statusCode) {
        throw StorageProviderError::invalidResponse();
    }
    const int status = *response.statusCode;
    if (status < 200 || status > 299) {
        throw StorageProviderError::uploadFailed(failedAnswerText(response.body).value_or(
            QStringLiteral("R2 upload failed (HTTP %1).").arg(status)));
    }
    co_return result;
}

} // namespace kestrik
