#pragma once

#include "api/HttpSession.h"
#include "features/storage/ExternalStorageProvider.h"
#include "features/storage/StorageEndpoints.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrik {

// Sends each file to Cloudinary as an unsigned upload: the request names an upload preset
// the user made and carries no secret. Cloudinary picks the resource type and answers
// with the file's https address.
class CloudinaryProvider final : public ExternalStorageProvider
{
public:
    // `cloudName` and `uploadPreset` as the registry trimmed them.
    CloudinaryProvider(QString cloudName, QString uploadPreset, std::shared_ptr<HttpSession> session,
                       StorageEndpoints endpoints = StorageEndpoints::fromBuild());

    [[nodiscard]] QString displayName() const override { return QStringLiteral("Cloudinary"); }
    QCoro::Task<QUrl> upload(QUrl fileURL, QString filename) override;
    void validateConfiguration() const override;

    // The message of a failed answer: {"error": {"message": …}}'s message; none for such
    // an object without one; the whole body as text when it is not of that shape; none
    // when that is not UTF-8.
    static std::optional<QString> errorMessage(const QByteArray &body);

    // The form body: the preset field, then the file part. The file name is escaped as
    // the service's own uploads escape it (LF, CR and '"' as %0A, %0D, %22), so no name
    // can end its header line or open a field of its own.
    static QByteArray formHead(const QString &boundary, const QString &uploadPreset, const QString &filename);
    static QByteArray formTail(const QString &boundary);

    [[nodiscard]] QUrl uploadURL() const;

    [[nodiscard]] const QString &cloudName() const noexcept { return m_cloudName; }
    [[nodiscard]] const QString &uploadPreset() const noexcept { return m_uploadPreset; }

private:
    QString m_cloudName;
    QString m_uploadPreset;
    std::shared_ptr<HttpSession> m_session;
    StorageEndpoints m_endpoints;
};

} // namespace kestrik
