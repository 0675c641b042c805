#pragma once

#include "api/HttpSession.h"
#include "support/CancellationToken.h"

#include <QCoroTask>

namespace kestrik {

// Sends one request whose body is a large file, over an HTTP/1.1 connection of its own
// (TLS with the normal certificate checks for https). Qt's HTTP channel hands a request
// body to its socket in small slices with a thread hop for each, which holds a streamed
// upload far below what even a loopback connection carries; this sender reads the body
// in large slices on the calling thread and writes them straight into the kernel's send
// buffer (over TLS, into a bounded queue), topping up as the socket drains. At most one
// slice, or the TLS queue, is held in memory.
//
// It keeps the rules of HttpSession: the request's idle time-out (or the session's) and
// the session's whole-transfer limit, both reported as time-outs; cancellation through
// the token; a failed transfer as TransportError with the QNetworkReply code Qt gives for
// the same failure. Unlike HttpSession it follows no redirect: a 3xx is returned as it is.
// The reply is read with HttpResponseReader's limits (64 KiB of headers, 16 MiB of body).
namespace StreamingUploadTransport {

// How much of the body is read at a time, and how much may wait in a TLS socket's queue.
inline constexpr qint64 sliceSize = 1024 * 1024;
inline constexpr qint64 maximumQueued = 4 * sliceSize;

// Sends `request`, whose body is everything from the current position of
// `request.bodyDevice` to its end: the device must be open for reading and not
// sequential (its size is sent up front) and must stay open until the call ends. Only
// http and https addresses are accepted. Gives the response for any status; a body device
// that cannot be read to its end fails with FileError.
QCoro::Task<HttpResponse> send(HttpRequest request, HttpSessionConfiguration limits,
                               CancellationToken token = CancellationToken::none());

} // namespace StreamingUploadTransport
} // namespace kestrik
