/*
 * Makes Qt use the system's proxy settings, once per process even if threads race.
 */
#include "api/NetworkSetup.h"

#include <QNetworkProxyFactory>

#include <mutex>

namespace kestrik {

void initializeNetworking()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    });
}

} // namespace kestrik
