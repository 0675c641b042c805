#pragma once

#include "api/HttpSession.h"

#include <QDateTime>

#include <optional>

namespace kestrik {

class UploadRetryPolicy
{
public:
    // The wait hint of a reply's "Retry-After" header, in seconds: the whole text as a
    // C-locale floating-point number (kept as it is: zero, negative or fractional), or an
    // HTTP date ("EEE, dd MMM yyyy HH:mm:ss zzz") counted from `now` (0 when past).
    // Absent when there is no header or its text is neither.
    static std::optional<double> retryAfter(const HttpResponse &response,
                                            const QDateTime &now = QDateTime::currentDateTimeUtc());
    static std::optional<double> retryAfter(const QByteArray &headerValue, const QDateTime &now);
};

} // namespace kestrik
