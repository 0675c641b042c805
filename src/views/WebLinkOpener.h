#pragma once

#include <QUrl>

#include <functional>

namespace kestrik::views::WebLinkOpener {

// Hands `url` to the desktop's browser when it is an http or https address; any other
// scheme is refused. Returns whether it was handed on.
bool open(const QUrl &url);

// Replaces the desktop hand-off (tests record the addresses instead); an empty function
// restores it.
void setHandlerForTesting(std::function<bool(const QUrl &)> handler);

} // namespace kestrik::views::WebLinkOpener
