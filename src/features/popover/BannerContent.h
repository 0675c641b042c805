#pragma once

#include "features/capture/BackgroundJobResult.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrik {

// What the result banner shows for a background job's outcome.
struct BannerContent
{
    enum class Tone { success, warning, failure };

    QString iconName; // a symbol name
    Tone tone = Tone::success;
    QString title;
    QString subtitle;
    // Offered as "Retry" when present.
    std::optional<QUuid> retryJobID;

    bool operator==(const BannerContent &) const = default;
};

BannerContent bannerContent(const BackgroundJobResult &result);

// "1 task created", "0 tasks created", "12 tasks created".
QString createdCountTitle(int count);

// "1 task failed", "3 tasks failed".
QString failedCountLine(int count);

} // namespace kestrik
