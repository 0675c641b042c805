#pragma once

#include <QUrl>

namespace kestrik {

// Where the external stores and the Google sign-in send their requests. The app takes the
// build's settings; tests point them at loopback fakes (and leave out what they don't use).
struct StorageEndpoints
{
    // Cloudflare R2's S3 endpoint. An account's host is its id, a dot and this host; an IP
    // address or "localhost" names a single server that stands for every account.
    QUrl r2{};
    // Cloudinary's upload API.
    QUrl cloudinary{};
    // Google's OAuth authorization endpoint (opened in the browser) and token endpoint.
    QUrl googleAuthorization{};
    QUrl googleToken{};
    // Root of the Google Drive API: uploads go below "/upload/drive/v3", the rest below
    // "/drive/v3".
    QUrl googleDriveAPI{};

    static StorageEndpoints fromBuild();
};

} // namespace kestrik
