/*
 * Decides whether a failed upload is tried again and after what delay. waitBeforeNextAttempt is
 * the way in: it unpacks the stored exception, asks isRetryable, and lets waitAfter work out the
 * delay. The retryAfter overloads turn a reply's header into seconds, the unit in which waitAfter
 * reads a rate limit's hint. The caller counts the attempts, since nothing is remembered between
 * calls.
 */
#include "api/UploadRetryPolicy.h"

#include "api/AttachmentUploadError.h"
#include "api/KSError.h"
#include "api/TransportError.h"
#include "support/LocaleFreeNumber.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include <array>

namespace kestrik {

namespace {

// Gives the zero-based position of an exact, case-sensitive match, or -1 when there is none.
template<std::size_t N>
int indexOf(const std::array<const char *, N> &names, QByteArrayView name)
{
    for (int i = 0; i < int(names.size()); ++i) {
        if (name == QByteArrayView(names[i])) {
            return i;
        }
    }
    return -1;
}

// Offsets are seconds east of UTC, so "EST" gives -5 * 3600 = -18000. An unknown zone is absent
// rather than taken as UTC, which makes parseHttpDate reject the whole date.
std::optional<int> zoneOffsetSeconds(QByteArrayView zone)
{
    struct Zone
    {
        const char *name;
        int hours;
    };
    static constexpr Zone zones[] = {{"GMT", 0},  {"UTC", 0},  {"UT", 0},   {"Z", 0},    {"EST", -5},
                                     {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                                     {"PST", -8}, {"PDT", -7}};
    for (const Zone &z : zones) {
        if (zone == QByteArrayView(z.name)) {
            return z.hours * 3600;
        }
    }
    return std::nullopt;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", with English names whatever the user's locale.
std::optional<QDateTime> parseHttpDate(const QByteArray &text)
{
    static const std::array<const char *, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const std::array<const char *, 7> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // The example splits into "Sun,", "06", "Nov", "1994", "08:49:37" and "GMT". A doubled space
    // adds an empty part, so the count is no longer six and the text is refused.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 6 || !parts[0].endsWith(',')) {
        return std::nullopt;
    }
    const int weekday = indexOf(days, QByteArrayView(parts[0]).chopped(1));
    const int month = indexOf(months, parts[2]);
    if (weekday < 0 || weekday > 6 || month < 0 || parts[1].size() != 2 || parts[3].size() != 4) {
        return std::nullopt;
    }
    bool okDay = false;
    bool okYear = false;
    const int day = parts[1].toInt(&okDay);
    const int year = parts[3].toInt(&okYear);
    const QList<QByteArray> clock = parts[4].split(':');
    const auto zone = zoneOffsetSeconds(parts[5]);
    if (!okDay || !okYear || clock.size() != 3 || !zone) {
        return std::nullopt;
    }
    int hms[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        if (clock[i].size() != 2) {
            return std::nullopt;
        }
        hms[i] = clock[i].toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    // indexOf counts from 0 and QDate from 1, hence the added one: "Nov" is 10 and becomes 11. The
    // validity check catches what the digit tests let through, such as 31 Feb or hour 25.
    const QDate date(year, month + 1, day);
    const QTime time(hms[0], hms[1], hms[2]);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, *zone);
}

} // namespace

std::optional<double> UploadRetryPolicy::retryAfter(const HttpResponse &response, const QDateTime &now)
{
    const auto header = response.header("Retry-After");
    if (!header) {
        return std::nullopt;
    }
    return retryAfter(*header, now);
}

std::optional<double> UploadRetryPolicy::retryAfter(const QByteArray &headerValue, const QDateTime &now)
{
    if (const auto seconds = parseLocaleFreeDouble(QString::fromLatin1(headerValue))) {
        return seconds;
    }
    if (const auto date = parseHttpDate(headerValue)) {
        // With `now` at 08:49:07 UTC, a date of 08:49:37 GMT gives 30.0. msecsTo is negative for a
        // past date, which becomes 0.
        const double seconds = double(now.msecsTo(*date)) / 1000.0;
        return seconds > 0 ? seconds : 0.0;
    }
    return std::nullopt;
}

// Works on the error's dynamic type, so it must be passed by reference to the original object, not
// as a copy sliced to std::exception.
bool UploadRetryPolicy::isRetryable(const std::exception &error)
{
    if (dynamic_cast<const AttachmentUploadError *>(&error)) {
        return false;
    }
    if (const auto *ks = dynamic_cast<const KSError *>(&error)) {
        if (ks->is<KSError::RateLimited>()) {
            return true;
        }
        // A server error without a status code is final. With one, 503 is retried and 404 is not.
        if (const auto *server = ks->as<KSError::Server>()) {
            if (!server->statusCode) {
                return false;
            }
            const int status = *server->statusCode;
            return status == 429 || (status >= 500 && status <= 599);
        }
        // The wrapped error is judged by the same rules as a bare TransportError, so wrapping does
        // not change the answer.
        if (const auto *network = ks->as<KSError::Network>()) {
            return isRetryableNetworkError(network->error);
        }
        return false;
    }
    return isRetryableNetworkError(error);
}

bool UploadRetryPolicy::isRetryableNetworkError(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    if (!transport) {
        return false;
    }
    // The reason is looked at before the code, so a cancelled transfer is refused whatever code it
    // carries. Only Failed goes on to the code list, where cutShort's RemoteHostClosedError is
    // retried and replyTooLarge's ProtocolFailure is not.
    switch (transport->reason()) {
    case TransportError::Reason::TimedOut:
        // Qt reports our own time-out as an aborted reply; the session remembers why.
        return true;
    case TransportError::Reason::Cancelled:
        return false;
    case TransportError::Reason::Failed:
        break;
    }
    switch (transport->code()) {
    case QNetworkReply::TimeoutError:              // the request timed out
    case QNetworkReply::RemoteHostClosedError:     // the connection was lost
    case QNetworkReply::UnknownNetworkError:       // reset or broken pipe while sending
    case QNetworkReply::TemporaryNetworkFailureError: // the network went away for a moment
    case QNetworkReply::NetworkSessionFailedError: // not connected to a network
    case QNetworkReply::ConnectionRefusedError:    // the host cannot be reached
    case QNetworkReply::HostNotFoundError:         // the name did not resolve
        return true;
    default:
        // Cancellation (OperationCanceledError), TLS failures, protocol errors and the
        // rest would only fail the same way again.
        return false;
    }
}

std::chrono::nanoseconds UploadRetryPolicy::waitAfter(int failedAttempt, const std::exception &error)
{
    // Attempt 1 gives 2 s and attempt 4 gives 16 s; from attempt 5 on the cap holds it at 32 s.
    double seconds = std::min(std::pow(2.0, failedAttempt), maximumBackoff);
    if (const auto *ks = dynamic_cast<const KSError *>(&error)) {
        if (const auto *limited = ks->as<KSError::RateLimited>()) {
            // A hint of 0 or less (a date in the past reads as 0) is no hint at all.
            if (limited->retryAfter && *limited->retryAfter > 0) {
                // The hint replaces the backoff even when it is shorter: 0.5 after attempt 3 waits
                // 0.5 s, not 8 s. A hint of 300 is cut to 120.
                seconds = std::min(*limited->retryAfter, maximumRateLimitWait);
            }
        }
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::trunc(seconds * 1e9)));
}

std::optional<std::chrono::nanoseconds> UploadRetryPolicy::waitBeforeNextAttempt(int failedAttempt,
                                                                                 const std::exception_ptr &failure)
{
    // Attempts 1 to 4 can be followed by another, the fifth cannot. The null check must come
    // before the rethrow, because std::rethrow_exception requires a non-null pointer.
    if (failedAttempt >= maximumAttempts || !failure) {
        return std::nullopt;
    }
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown and caught by
        // reference, which keeps the dynamic type the casts need. Anything not derived from
        // std::exception lands in the empty handler and ends the upload.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        if (isRetryable(error)) {
            return waitAfter(failedAttempt, error);
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace kestrik
