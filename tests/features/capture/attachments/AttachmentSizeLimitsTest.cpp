/*
 * Pins the size limits for attachments and the wording that goes with them. The tests are tables
 * of inputs and exact results, so a change of rounding or of text shows up as readily as a moved
 * limit. validate turns a byte count into one of three results, Rejected, Accepted or Warning, and
 * the last two carry the count on. fileSize supplies such counts from disk, and its own test
 * passes its answer straight into validate.
 */
#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "testsupport/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrik;
using namespace kestrik::AttachmentSizeLimits;

TEST(AttachmentSizeLimits, SizesAtTheBoundaries)
{
    const QString limitText = QStringLiteral(", which exceeds Kestrik's 998.6 MB attachment limit. Try a shorter "
                                             "recording or lower quality.");
    struct Case
    {
        std::int64_t size;
        ValidationResult expected;
    };
    // Each limit is pinned from both sides. 524'288'000 bytes (500 × 1024 × 1024) is the last size
    // accepted without a word, and 998'579'896 the last that only warns. One byte more is refused
    // though both print as 998.6 MB, so the kind of result has to be compared and not just the
    // text.
    const Case cases[] = {
        {std::numeric_limits<std::int64_t>::min(), Rejected{QStringLiteral("The file is empty.")}},
        {-1, Rejected{QStringLiteral("The file is empty.")}},
        {0, Rejected{QStringLiteral("The file is empty.")}},
        {1, Accepted{1}},
        {524'288'000, Accepted{524'288'000}},
        {524'288'001,
         Warning{524'288'001, QStringLiteral("This file is 524.3 MB. Kestrik allows up to 1 GB per attachment.")}},
        {600'000'000,
         Warning{600'000'000, QStringLiteral("This file is 600 MB. Kestrik allows up to 1 GB per attachment.")}},
        {998'579'896,
         Warning{998'579'896, QStringLiteral("This file is 998.6 MB. Kestrik allows up to 1 GB per attachment.")}},
        {998'579'897, Rejected{QStringLiteral("This file is 998.6 MB") + limitText}},
        {999'960'000, Rejected{QStringLiteral("This file is 1 GB") + limitText}},
        {1'073'741'824, Rejected{QStringLiteral("This file is 1.07 GB") + limitText}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(validate(c.size), c.expected) << c.size;
    }
}

TEST(AttachmentSizeLimits, ByteCountsReadInKilobytesBelowAMegabyte)
{
    struct Case
    {
        std::int64_t size;
        const char *text;
    };
    // Units are powers of 1000, and rounding can carry into the next unit: 999'499 gives 999 KB,
    // but 999'500 rounds to 1000 KB and so reads 1 MB.
    const Case cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},  // a file with anything in it is never "0"
        {1'499, "1 KB"},
        {15'000, "15 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {2'700'000, "2.7 MB"},
        {998'579'896, "998.6 MB"},
        {1'070'000'000, "1.07 GB"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formattedSize(c.size), QString::fromLatin1(c.text)) << c.size;
    }
}

TEST(AttachmentSizeLimits, DurationsAsClockTexts)
{
    struct Case
    {
        double seconds;
        const char *text;
    };
    // Seconds are rounded to the nearest whole before they are split: 59.5 becomes 60 and reads
    // 1:00, and 3599.5 becomes a full hour. Negative, NaN, infinite and absurdly large values read
    // 0:00; converting 1e300 to an integer type would be undefined.
    const Case cases[] = {
        {0, "0:00"},
        {7.4, "0:07"},
        {59.5, "1:00"},
        {65, "1:05"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {360000, "100:00:00"},
        {-5, "0:00"},
        {-0.5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "0:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formattedDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }
}

TEST(AttachmentSizeLimits, FileSizeIsReadFresh)
{
    test::ScopedUserFolders folders;
    const QString path = folders.root() + QStringLiteral("/file.bin");
    const QUrl url = QUrl::fromLocalFile(path);
    // Nothing has been written at this path yet. A missing file gives no value, which differs from
    // the 0 of an empty file below.
    EXPECT_EQ(fileSize(url), std::nullopt);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.flush();
    EXPECT_EQ(fileSize(url), 0);
    EXPECT_EQ(validate(*fileSize(url)), ValidationResult(Rejected{QStringLiteral("The file is empty.")}));
    file.write("12345");
    // QFile buffers what it writes, so without the flush the disk would still show 0 bytes. Asking
    // through the same QUrl again shows that the earlier answer was not kept.
    file.flush();
    EXPECT_EQ(fileSize(url), 5);
    EXPECT_EQ(fileSize(QUrl(QStringLiteral("https://example.invalid/file.bin"))), std::nullopt);
}
