#pragma once

#include <QUrl>

namespace kestrik {

// Where the external stores send their requests. The app takes the build's settings;
// tests point both at a loopback fake.
struct StorageEndpoints
{
    // Cloudflare R2's S3 endpoint. An account's host is its id, a dot and this host; an IP
    // address or "localhost" names a single server that stands for every account.
    QUrl r2;
    // Cloudinary's upload API.
    QUrl cloudinary;

    static StorageEndpoints fromBuild();
};

} // namespace kestrik
