/*
 * Measures files, judges byte counts against the limits in the header, and turns sizes and
 * durations into text. validate() writes its messages with formattedSize(), so the size judged and
 * the size shown come from the same number. Sizes follow the default locale's number format, while
 * durations have one fixed form.
 */
#include "features/capture/attachments/AttachmentSizeLimits.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace kestrik::AttachmentSizeLimits {

// stat() follows symbolic links, so a link reports its target's size. A directory yields a number
// too, so a caller that needs a regular file checks that itself.
std::optional<std::int64_t> fileSize(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(st.st_size);
}

QString formattedSize(std::int64_t sizeBytes)
{
    // Decimal units as file sizes are shown to users. Below a megabyte, whole kilobytes (a
    // file with any content is at least 1 KB); megabytes carry one fraction digit,
    // gigabytes two, and trailing zeros are dropped.
    if (sizeBytes >= 0 && sizeBytes < 999'500) {
        // Adding 500 rounds to the nearest kilobyte: 1,499 bytes give 1 and 1,500 give 2. The
        // bound above ends at 999,499 bytes, which still rounds to 999.
        const std::int64_t kilobytes = std::max<std::int64_t>((sizeBytes + 500) / 1000, sizeBytes > 0 ? 1 : 0);
        return QLocale().toString(qlonglong(kilobytes)) + QStringLiteral(" KB");
    }
    // A size that rounds to 1,000 MB is written in gigabytes instead.
    const double megabytes = std::round(static_cast<double>(sizeBytes) / 1e5) / 10.0;
    // 999,950,000 bytes round to 1,000.0 MB and so read "1 GB"; one byte less stays at 999.9 MB.
    const bool gigabytes = std::fabs(megabytes) >= 1000.0;
    const int digits = gigabytes ? 2 : 1;
    const double rounded = gigabytes ? std::round(static_cast<double>(sizeBytes) / 1e7) / 100.0 : megabytes;
    QString number = QLocale().toString(rounded, 'f', digits);
    const QString point = QLocale().decimalPoint();
    if (number.contains(point)) {
        // Stops at the decimal point, so "500.0" loses its fraction but keeps the zeros of 500.
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(point)) {
            number.chop(point.size());
        }
    }
    return number + (gigabytes ? QStringLiteral(" GB") : QStringLiteral(" MB"));
}

ValidationResult validate(std::int64_t sizeBytes)
{
    if (sizeBytes < smallestAcceptedSize) {
        return Rejected{QStringLiteral("The file is empty.")};
    }
    if (sizeBytes > hardLimit) {
        return Rejected{QStringLiteral("This file is ") + formattedSize(sizeBytes) + QStringLiteral(", which exceeds Kestrik's ")
                        + formattedSize(hardLimit)
                        + QStringLiteral(" attachment limit. Try a shorter recording or lower quality.")};
    }
    // Both bounds are inclusive: exactly 524,288,000 bytes pass silently, and exactly 998,579,896
    // pass with a warning.
    if (sizeBytes <= warningThreshold) {
        return Accepted{sizeBytes};
    }
    return Warning{sizeBytes, QStringLiteral("This file is ") + formattedSize(sizeBytes)
                                  + QStringLiteral(". Kestrik allows up to 1 GB per attachment.")};
}

QString formattedDuration(double seconds)
{
    const double rounded = std::round(seconds); // halves away from zero
    // Must come before the cast, since converting a NaN, an infinity or a value outside the
    // integer's range is undefined.
    if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18) {
        return QStringLiteral("0:00");
    }
    const auto whole = static_cast<long long>(rounded);
    const long long total = whole < 0 ? 0 : whole;
    char text[64];
    // The form is chosen after rounding, so 3599.5 seconds become 3600 and read "1:00:00".
    if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    }
    return QString::fromLatin1(text);
}

} // namespace kestrik::AttachmentSizeLimits
