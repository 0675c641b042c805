#pragma once

#include "api/HttpSession.h"

#include <QDateTime>

#include <chrono>
#include <exception>
#include <optional>

namespace kestrik {

// When an attachment upload tries again and how long it waits first. Stateless.
class UploadRetryPolicy
{
public:
    // An upload sends at most this many requests.
    static constexpr int maximumAttempts = 5;
    // A positive rate-limit hint is waited out, but never longer than this.
    static constexpr double maximumRateLimitWait = 120.0;
    static constexpr double maximumBackoff = 32.0;

    // Whether another attempt is worth making after `error`: a rate limit, a 429 or 5xx
    // reply, and the transient transport failures (see isRetryableNetworkError). Never a
    // file error, a cancellation, a missing attachment or any other reply.
    static bool isRetryable(const std::exception &error);

    // How long to wait after attempt `failedAttempt` (1-based) failed with `failure`, or
    // nothing when the upload must give up with that failure: it was the last attempt or
    // the failure is not worth another one. The wait is the rate limit's positive hint (at
    // most 120 s), else 2^attempt seconds (at most 32 s).
    static std::optional<std::chrono::nanoseconds> waitBeforeNextAttempt(int failedAttempt,
                                                                         const std::exception_ptr &failure);
    static std::chrono::nanoseconds waitAfter(int failedAttempt, const std::exception &error);

    // The wait hint of a reply's "Retry-After" header, in seconds: the whole text as a
    // C-locale floating-point number (kept as it is: zero, negative or fractional), or an
    // HTTP date ("EEE, dd MMM yyyy HH:mm:ss zzz") counted from `now` (0 when past).
    // Absent when there is no header or its text is neither.
    static std::optional<double> retryAfter(const HttpResponse &response,
                                            const QDateTime &now = QDateTime::currentDateTimeUtc());
    static std::optional<double> retryAfter(const QByteArray &headerValue, const QDateTime &now);

private:
    // A transport failure that may well pass by itself: a time-out (our own timer's as
    // well), a dropped or refused connection, an unknown host, a network that is down.
    static bool isRetryableNetworkError(const std::exception &error);
};

} // namespace kestrik
