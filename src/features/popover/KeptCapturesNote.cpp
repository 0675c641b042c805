#include "features/popover/KeptCapturesNote.h"

#include <algorithm>

namespace kestrik {

std::optional<QString> keptCapturesNote(const std::vector<DraftCapture> &kept)
{
    const auto screenshots = std::count_if(kept.begin(), kept.end(), [](const DraftCapture &capture) {
        return capture.kind == DraftCapture::Kind::screenshot;
    });
    const auto recordings = static_cast<qsizetype>(kept.size()) - screenshots;
    const QString suffix = QStringLiteral(" kept for the next task");
    if (screenshots > 0 && recordings > 0) {
        return QStringLiteral("%1 %2 and %3 %4")
                   .arg(screenshots)
                   .arg(screenshots == 1 ? QStringLiteral("screenshot") : QStringLiteral("screenshots"))
                   .arg(recordings)
                   .arg(recordings == 1 ? QStringLiteral("recording") : QStringLiteral("recordings"))
               + suffix;
    }
    const auto count = std::max<qsizetype>(screenshots, recordings);
    if (count == 0) {
        return std::nullopt;
    }
    const bool ofScreenshots = screenshots > 0;
    if (count == 1) {
        return (ofScreenshots ? QStringLiteral("Screenshot") : QStringLiteral("Recording")) + suffix;
    }
    return QString::number(count) + (ofScreenshots ? QStringLiteral(" screenshots") : QStringLiteral(" recordings"))
           + suffix;
}

} // namespace kestrik
