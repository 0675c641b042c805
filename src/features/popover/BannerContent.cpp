/*
 * Turns a background job's outcome into the icon, tone, title and subtitle of its banner. The
 * outcome is a variant, and one lambda per alternative builds the whole content, so an alternative
 * without a matching lambda does not compile. The two count helpers word the bulk outcomes, and a
 * note on the result is added last, whichever lambda ran.
 */
#include "features/popover/BannerContent.h"

namespace kestrik {

namespace {
const QString successIcon = QStringLiteral("checkmark.circle.fill");
const QString warningIcon = QStringLiteral("exclamationmark.triangle.fill");
const QString failureIcon = QStringLiteral("xmark.circle.fill");

template<class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
// Lets `Overloaded{...}` deduce its handler types from the lambdas, whose types have no names to
// write out.
template<class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
} // namespace

QString createdCountTitle(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"))
        + QStringLiteral(" created");
}

QString failedCountLine(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"))
        + QStringLiteral(" failed");
}

BannerContent bannerContent(const BackgroundJobResult &result)
{
    using Tone = BannerContent::Tone;
    using R = BackgroundJobResult;
    BannerContent content = std::visit(
        Overloaded{
            [](const R::Success &o) {
                return BannerContent{successIcon, Tone::success, o.taskName,
                                     QStringLiteral("Background task completed"), std::nullopt};
            },
            [](const R::UploadPartialFailure &o) {
                // The stock sentence stands in only when the job gave no failure message of its
                // own.
                return BannerContent{warningIcon, Tone::warning, o.taskName,
                                     o.failureMessage.value_or(QStringLiteral("Attachment failed to upload")),
                                     o.retryJobID};
            },
            [](const R::CreateFailed &o) {
                return BannerContent{failureIcon, Tone::failure, o.taskName, o.message, o.retryJobID};
            },
            [](const R::BulkSuccess &o) {
                return BannerContent{successIcon, Tone::success, createdCountTitle(o.createdCount),
                                     QStringLiteral("All tasks created in Kestrik"), std::nullopt};
            },
            [](const R::BulkPartial &o) {
                return BannerContent{warningIcon, Tone::warning, createdCountTitle(o.createdCount),
                                     failedCountLine(o.failureCount), o.retryJobID};
            },
        },
        result.outcome);
    // Done after the visit so that one place serves all outcomes: a failure message "Timed out"
    // with the note "Draft kept" becomes a subtitle of two lines.
    if (result.note) {
        content.subtitle += QLatin1Char('\n') + *result.note;
    }
    return content;
}

} // namespace kestrik
