#include "features/storage/StorageEndpoints.h"

#include "kestrik/AppInfo.h"

namespace kestrik {

StorageEndpoints StorageEndpoints::fromBuild()
{
    return {QUrl(QString::fromUtf8(appinfo::r2Endpoint)), QUrl(QString::fromUtf8(appinfo::cloudinaryApi))};
}

} // namespace kestrik
