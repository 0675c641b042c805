#pragma once

#include "api/HttpSession.h"
#include "features/storage/ExternalStorageProvider.h"
#include "features/storage/StorageEndpoints.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace kestrik {

class GoogleDriveAuthManager;

// A new Drive file as the upload answer gives it.
struct DriveFileResponse
{
    QString id;
    std::optional<QString> webViewLink;

    static DriveFileResponse fromJson(const nlohmann::json &j);
};

// Puts each file as a new file into the user's Google Drive (into the configured folder,
// or the Drive's root), shares it as readable by anyone with its link, and gives back the
// file's page in Drive. With per-file access the program only ever sees files it created.
class GoogleDriveProvider final : public ExternalStorageProvider
{
public:
    // `folderID` as the registry trimmed it; empty means the Drive's root.
    GoogleDriveProvider(QString folderID, std::shared_ptr<GoogleDriveAuthManager> auth,
                        std::shared_ptr<HttpSession> session, StorageEndpoints endpoints = StorageEndpoints::fromBuild());

    [[nodiscard]] QString displayName() const override { return QStringLiteral("Google Drive"); }
    // Asks the sign-in for a token (its errors end the upload before the file is read),
    // uploads, then shares. A file whose sharing fails stays in Drive, unshared; so does one
    // whose link is not an https address, which fails the upload.
    QCoro::Task<QUrl> upload(QUrl fileURL, QString filename) override;
    // Fails unless a Google token is stored. Main thread.
    void validateConfiguration() const override;

    // The message of a failed answer: {"error": {"message": …}}'s message; none for such
    // an object without one; the whole body as text when it is not of that shape; none
    // when that is not UTF-8.
    static std::optional<QString> errorMessage(const QByteArray &body);
    // The new file's metadata: its name, and its folder when one is set.
    [[nodiscard]] QByteArray metadata(const QString &filename) const;
    // The multipart/related body around the file's bytes: the metadata part, then the
    // opening of the file part with the file's content type; and the closing boundary.
    static QByteArray multipartHead(const QString &boundary, const QByteArray &metadata, const QString &contentType);
    static QByteArray multipartTail(const QString &boundary);
    // Drive's viewer page of a file, for an answer without a usable link.
    static QUrl fallbackWebViewLink(const QString &fileID);

    [[nodiscard]] const QString &folderID() const noexcept { return m_folderID; }

private:
    QCoro::Task<DriveFileResponse> uploadFile(QByteArray body, QString boundary, QString accessToken) const;
    QCoro::Task<void> makePubliclyViewable(QString fileID, QString accessToken) const;

    QString m_folderID;
    std::shared_ptr<GoogleDriveAuthManager> m_auth;
    std::shared_ptr<HttpSession> m_session;
    StorageEndpoints m_endpoints;
};

} // namespace kestrik
