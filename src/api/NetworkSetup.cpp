#include "api/NetworkSetup.h"

#include <QNetworkProxyFactory>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kestrik {

void initializeNetworking()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fputs("KestrikBar: libcurl could not be set up\n", stderr);
            std::abort();
        }
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    });
}

} // namespace kestrik
