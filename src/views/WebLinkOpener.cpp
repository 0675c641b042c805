/*
 * Passes an address on only if WebAddress::isOpenable accepts it, to the replacement handler if
 * one is set and otherwise to QDesktopServices.
 */
#include "views/WebLinkOpener.h"

#include "support/WebAddress.h"

#include <QDesktopServices>

namespace kestrik::views::WebLinkOpener {

namespace {
std::function<bool(const QUrl &)> &handler()
{
    static std::function<bool(const QUrl &)> instance;
    return instance;
}
} // namespace

bool open(const QUrl &url)
{
    // Checked before the handler, so a replacement sees no refused address.
    if (!WebAddress::isOpenable(url)) {
        return false;
    }
    if (handler()) {
        return handler()(url);
    }
    return QDesktopServices::openUrl(url);
}

void setHandlerForTesting(std::function<bool(const QUrl &)> replacement)
{
    handler() = std::move(replacement);
}

} // namespace kestrik::views::WebLinkOpener
