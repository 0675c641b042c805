/*
 * Checks how the wait a server asks for is read, first from bare header text against a fixed
 * clock, then from a whole reply. A date turns into the seconds left until it, or zero once past,
 * while a negative number comes back as it is.
 */
#include "api/UploadRetryPolicy.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(RetryAfter, ReadsSecondsOrAnHttpDate)
{
    // Noon UTC is the zero point: 12:00:30 GMT gives 30, and so does 07:00:30 EST, five hours
    // behind.
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0, 0), Qt::UTC);
    struct Case
    {
        const char *header;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"5", 5.0},
        {"0.5", 0.5},
        {"0", 0.0},
        {"-3", -3.0},
        {"1e2", 100.0},
        {"+7", 7.0},
        {" 5", std::nullopt},   // leading white space is not a number
        {"\t5", std::nullopt},
        {"5 ", std::nullopt},   // the whole text must be the number
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"Mon, 14 Dec 2026 12:00:30 GMT", 30.0},
        {"Mon, 14 Dec 2026 11:00:00 GMT", 0.0},  // in the past
        {"Mon, 14 Dec 2026 07:00:30 EST", 30.0}, // a named zone
        {"Mon, 14 Dec 2026 12:00:30", std::nullopt},
        {"14 Dec 2026 12:00:30 GMT", std::nullopt},
        {"Mon, 31 Feb 2026 12:00:30 GMT", std::nullopt},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(UploadRetryPolicy::retryAfter(QByteArray(tc.header), now), tc.seconds) << '"' << tc.header << '"';
    }
}

TEST(RetryAfter, HeaderNameMatchesRegardlessOfCase)
{
    HttpResponse response;
    response.statusCode = 429;
    response.headers = {{"retry-after", "12"}};
    EXPECT_EQ(UploadRetryPolicy::retryAfter(response), 12.0);
    // A missing header must give no value, which differs from a wait of zero.
    response.headers.clear();
    EXPECT_EQ(UploadRetryPolicy::retryAfter(response), std::nullopt);
}
