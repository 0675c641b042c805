/*
 * Builds addresses from path segments and decides by scheme, host and loopback which addresses are
 * acceptable.
 */
#include "support/WebAddress.h"

#include "kestrik/AppInfo.h"

#include <QHostAddress>

namespace kestrik::WebAddress {

QUrl join(const QUrl &base, const QStringList &segments)
{
    // Kept in encoded form so that an escaped slash in the base path is not mistaken for a
    // separator.
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    for (const QString &segment : segments) {
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    QUrl url = base;
    // The segments are already escaped: "a/b" under "/api/" gives "/api/a%2Fb". The default
    // decoded mode would escape the percent sign again.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QUrl webApp()
{
    return QUrl(QString::fromUtf8(appinfo::webAppUrl));
}

bool isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

bool isRequestRoot(const QUrl &url)
{
    return isSecureWebAddress(url) && !url.hasQuery() && !url.hasFragment();
}

bool isSecureWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QStringLiteral("https")) {
        return true;
    }
    if (url.scheme() == QStringLiteral("http")) {
        if (url.host() == QStringLiteral("localhost")) {
            return true;
        }
        // This only parses an address literal and looks nothing up, so a host name other than
        // localhost gives a null address and is refused.
        const QHostAddress address(url.host());
        return !address.isNull() && address.isLoopback();
    }
    return false;
}

} // namespace kestrik::WebAddress
