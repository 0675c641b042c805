/*
 * Checks which upload failures get another attempt and how long the uploader waits before it. The
 * three tests are tables of rows that share no state, and they call static functions of the
 * policy. The first asks for a plain yes or no on transport errors, the second reads the same
 * verdict from whether a wait comes back, and the third compares exact waits. The attempt number
 * passed in is that of the request that has just failed, and an empty wait means giving up.
 */
#include "api/UploadRetryPolicy.h"

#include "api/AttachmentUploadError.h"
#include "api/KSError.h"
#include "api/TransportError.h"
#include "support/FileError.h"
#include "support/PrivateTempFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrik;

namespace {

// The reason defaults to Failed, so a row that names just a Qt code stands for an error that the
// app itself neither timed out nor cancelled.
TransportError transport(QNetworkReply::NetworkError code,
                         TransportError::Reason reason = TransportError::Reason::Failed)
{
    return TransportError(code, reason, QStringLiteral("text"));
}

} // namespace

TEST(UploadRetryPolicy, TransportFailures)
{
    using Reason = TransportError::Reason;
    struct Case
    {
        const char *what;
        TransportError error;
        bool retryable;
    };
    // The code alone doesn't decide: OperationCanceledError appears three times and is retried
    // with TimedOut, but not with Cancelled or with the default Failed. A change that looks at the
    // Qt code first must keep these rows apart.
    const std::vector<Case> cases = {
        {"our own time-out (Qt saw an abort)", transport(QNetworkReply::OperationCanceledError, Reason::TimedOut),
            true},
        {"our own time-out", transport(QNetworkReply::TimeoutError, Reason::TimedOut), true},
        {"Qt's time-out", transport(QNetworkReply::TimeoutError), true},
        {"connection lost", transport(QNetworkReply::RemoteHostClosedError), true},
        {"network blip", transport(QNetworkReply::TemporaryNetworkFailureError), true},
        {"no network", transport(QNetworkReply::NetworkSessionFailedError), true},
        {"cannot connect", transport(QNetworkReply::ConnectionRefusedError), true},
        {"host not found", transport(QNetworkReply::HostNotFoundError), true},
        {"cancelled by the caller", transport(QNetworkReply::OperationCanceledError, Reason::Cancelled), false},
        {"aborted elsewhere", transport(QNetworkReply::OperationCanceledError), false},
        {"TLS handshake", transport(QNetworkReply::SslHandshakeFailedError), false},
        {"bad reply", transport(QNetworkReply::ProtocolFailure), false},
        {"proxy", transport(QNetworkReply::ProxyConnectionRefusedError), false},
        {"connection reset while sending", transport(QNetworkReply::UnknownNetworkError), true},
        {"unknown other", transport(QNetworkReply::UnknownContentError), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The streamed upload passes the transport's error on as it is, the in-memory one
        // wraps it: both read the same.
        EXPECT_EQ(UploadRetryPolicy::isRetryable(c.error), c.retryable);
        EXPECT_EQ(UploadRetryPolicy::isRetryable(KSError::network(c.error)), c.retryable);
    }
}

TEST(UploadRetryPolicy, OtherFailures)
{
    struct Case
    {
        const char *what;
        // An exception_ptr can hold unrelated types in one table, even a thrown int that doesn't
        // derive from std::exception.
        std::exception_ptr error;
        bool retryable;
    };
    // The generic lambda deduces the concrete type of its argument, so the stored exception keeps
    // that type when it is rethrown. Taking a base class here would slice it.
    const auto e = [](auto error) { return std::make_exception_ptr(error); };
    // The pairs 499/500 and 599/600 pin both ends of the retried server range. 429 lies outside
    // that range and is retried all the same, while a server error without a status is not.
    const std::vector<Case> cases = {
        {"rate limited", e(KSError::rateLimited(std::nullopt)), true},
        {"server 429", e(KSError::server(std::nullopt, QStringLiteral("m"), 429)), true},
        {"server 500", e(KSError::server(std::nullopt, QStringLiteral("m"), 500)), true},
        {"server 599", e(KSError::server(std::nullopt, QStringLiteral("m"), 599)), true},
        {"server 499", e(KSError::server(std::nullopt, QStringLiteral("m"), 499)), false},
        {"server 600", e(KSError::server(std::nullopt, QStringLiteral("m"), 600)), false},
        {"server without status", e(KSError::server(std::nullopt, QStringLiteral("m"), std::nullopt)), false},
        {"unauthorized", e(KSError::unauthorized(std::nullopt)), false},
        {"decoding", e(KSError::decoding(QStringLiteral("d"))), false},
        {"not authenticated", e(KSError::notAuthenticated()), false},
        {"storage limit", e(KSError::storageLimitExceeded()), false},
        {"invalid response", e(KSError::invalidResponse()), false},
        {"attachment missing", e(AttachmentUploadError::fileMissing()), false},
        {"file error", e(FileError(FileError::Operation::Read, QStringLiteral("/x"), QStringLiteral("I/O error"))),
            false},
        {"temp file error", e(TempFileError(QStringLiteral("t"))), false},
        {"cancelled wait", e(CancelledError()), false},
        {"something else", e(std::runtime_error("x")), false},
        {"not even an exception", e(42), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Attempt 1 is well inside the limit, so an empty result here comes from the kind of error
        // and not from the attempt count.
        const auto wait = UploadRetryPolicy::waitBeforeNextAttempt(1, c.error);
        EXPECT_EQ(wait.has_value(), c.retryable);
    }
}

// The last check calls waitAfter directly, which neither judges the error nor stops at five:
// invalidResponse is not retryable, yet it gets a wait. Doubling would give 64 seconds for attempt
// 6, and the cap makes it 32.
TEST(UploadRetryPolicy, Waits)
{
    const auto server = std::make_exception_ptr(KSError::server(std::nullopt, QStringLiteral("m"), 503));
    const auto limited = [](double hint) { return std::make_exception_ptr(KSError::rateLimited(hint)); };
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    struct Case
    {
        const char *what;
        int attempt;
        std::exception_ptr error;
        // Nanoseconds are fine enough for the fractional hint, and the whole seconds in the table
        // convert to them without loss.
        std::optional<nanoseconds> wait;
    };
    // Without a usable hint the wait is 2 to the power of the attempt, in seconds: attempt 3 waits
    // 8. A positive hint replaces that, so attempt 2 waits 7 instead of 4, and 300 is cut to 120.
    // A hint of 1.9 ns gives 1 ns, where rounding would give 2.
    const std::vector<Case> cases = {
        {"back-off 1", 1, server, seconds(2)},
        {"back-off 2", 2, server, seconds(4)},
        {"back-off 3", 3, server, seconds(8)},
        {"back-off 4", 4, server, seconds(16)},
        {"no sixth request", 5, server, std::nullopt},
        {"hint capped", 1, limited(300), seconds(120)},
        {"hint kept", 2, limited(7), seconds(7)},
        {"fraction truncated to nanoseconds", 1, limited(0.0000000019), nanoseconds(1)},
        {"hint 0 is no hint", 3, limited(0), seconds(8)},
        {"negative hint is no hint", 2, limited(-5), seconds(4)},
        {"NaN hint is no hint", 1, limited(std::numeric_limits<double>::quiet_NaN()), seconds(2)},
        {"even a rate limit ends after five", 5, limited(3), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UploadRetryPolicy::waitBeforeNextAttempt(c.attempt, c.error), c.wait);
    }
    // The cap is never reached within five attempts, but holds beyond them.
    EXPECT_EQ(UploadRetryPolicy::waitAfter(6, KSError::invalidResponse()), seconds(32));
}
