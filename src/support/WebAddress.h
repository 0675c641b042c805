#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrik::WebAddress {

// Appends path segments to a web address. Each segment is one escaped path segment
// (a "/" inside it stays part of the segment), and exactly one "/" stands between the
// address's own path and each segment.
QUrl join(const QUrl &base, const QStringList &segments);

// The service's web application address (a build setting).
QUrl webApp();

// Only http and https addresses are ever handed to the desktop to open.
bool isOpenable(const QUrl &url);

// An https address with a host, or http on a loopback host for local fakes: what a request
// may go to, and what a store's answer may give as a file's link.
bool isSecureWebAddress(const QUrl &url);

// A root the program sends requests under (the service's API, an external store): an
// https address, or http on a loopback host for local fakes; with a host, and without
// query or fragment.
bool isRequestRoot(const QUrl &url);

} // namespace kestrik::WebAddress
