#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>

namespace kestrik {

// The one size rule for attachments, and the clock text of a recording's length.
// Stateless; safe on any thread.
namespace AttachmentSizeLimits {

inline constexpr std::int64_t smallestAcceptedSize = 1;
inline constexpr std::int64_t warningThreshold = 524'288'000;  // 500 MiB
inline constexpr std::int64_t hardLimit = 998'579'896;         // 0.93 GiB, rounded down

struct Accepted
{
    std::int64_t sizeBytes = 0;
    bool operator==(const Accepted &) const = default;
};
struct Warning
{
    std::int64_t sizeBytes = 0;
    QString message;
    bool operator==(const Warning &) const = default;
};
struct Rejected
{
    QString message;
    bool operator==(const Rejected &) const = default;
};
using ValidationResult = std::variant<Accepted, Warning, Rejected>;

// The size of the file at `url`, read fresh; none when it cannot be read.
std::optional<std::int64_t> fileSize(const QUrl &url);

ValidationResult validate(std::int64_t sizeBytes);

// "1:05" below an hour, "1:02:05" from an hour on; "0:00" for input that is not a
// finite number of seconds that fits a 64-bit count.
QString formattedDuration(double seconds);

// A byte count in decimal kilobytes below a megabyte ("15 KB"), else in megabytes or
// gigabytes ("998.6 MB", "1.07 GB"), as the size messages write it.
QString formattedSize(std::int64_t sizeBytes);

} // namespace AttachmentSizeLimits
} // namespace kestrik
