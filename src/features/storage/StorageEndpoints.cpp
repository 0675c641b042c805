/*
 * Turns the appinfo address texts into QUrls, filling StorageEndpoints by position, so the list
 * must follow the order in which its members are declared.
 */
#include "features/storage/StorageEndpoints.h"

#include "kestrik/AppInfo.h"

namespace kestrik {

StorageEndpoints StorageEndpoints::fromBuild()
{
    const auto url = [](const char *text) { return QUrl(QString::fromUtf8(text)); };
    return {url(appinfo::r2Endpoint), url(appinfo::cloudinaryApi), url(appinfo::googleAuthEndpoint),
            url(appinfo::googleTokenEndpoint), url(appinfo::googleDriveApi)};
}

} // namespace kestrik
