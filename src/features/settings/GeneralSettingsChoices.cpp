/*
 * Supplies the titles and values that pickers offer, and the small conversions around them. Rows
 * are built anew at each call and share no state. The hot key title is looked up in the same rows
 * the picker shows, so the two cannot differ. The facecam shape is converted to a corner radius
 * and back, and the branch name preview passes fixed sample data to the real formatter.
 */
#include "features/settings/GeneralSettingsChoices.h"

#include "support/BranchNameFormatter.h"

namespace kestrik::GeneralSettingsChoices {

Rows<HotKeyPreset> hotKeyRows()
{
    // Option is the Alt key here, Command the Super key.
    return {
        {QStringLiteral("Alt+Shift+Space"), HotKeyPreset::optionShiftSpace},
        {QStringLiteral("Ctrl+Shift+Space"), HotKeyPreset::controlShiftSpace},
        {QStringLiteral("Super+Shift+Space"), HotKeyPreset::commandShiftSpace},
        {QStringLiteral("Alt+Shift+N"), HotKeyPreset::optionShiftN},
        {QStringLiteral("Off"), HotKeyPreset::disabled},
    };
}

QString hotKeyTitle(HotKeyPreset preset)
{
    // A linear search through the few rows; a preset that has no row gives an empty string.
    for (const auto &[title, value] : hotKeyRows()) {
        if (value == preset) {
            return title;
        }
    }
    return {};
}

Rows<RecordingQuality> qualityRows()
{
    return {{QStringLiteral("720p"), RecordingQuality::hd720}, {QStringLiteral("1080p"), RecordingQuality::hd1080}};
}

Rows<FacecamCorner> facecamCornerRows()
{
    return {
        {QStringLiteral("Top left"), FacecamCorner::topLeft},
        {QStringLiteral("Top right"), FacecamCorner::topRight},
        {QStringLiteral("Bottom left"), FacecamCorner::bottomLeft},
        {QStringLiteral("Bottom right"), FacecamCorner::bottomRight},
    };
}

Rows<FacecamBackgroundKind> facecamBackgroundRows()
{
    return {
        {QStringLiteral("None"), FacecamBackgroundKind::none},
        {QStringLiteral("Blur"), FacecamBackgroundKind::blur},
        {QStringLiteral("Custom image"), FacecamBackgroundKind::customImage},
    };
}

Rows<std::int64_t> maxDurationRows()
{
    Rows<std::int64_t> rows;
    // Title and value come from the same number, so 15 gives "15 minutes" with the value 15.
    for (const std::int64_t minutes : {5, 10, 15, 30, 45}) {
        rows.emplace_back(QStringLiteral("%1 minutes").arg(minutes), minutes);
    }
    return rows;
}

Rows<std::int64_t> reminderLeadRows()
{
    Rows<std::int64_t> rows{{QStringLiteral("At due time"), 0}};
    for (const std::int64_t minutes : {5, 10, 15, 30, 60}) {
        rows.emplace_back(QStringLiteral("%1 minutes before").arg(minutes), minutes);
    }
    return rows;
}

Rows<FacecamShape> facecamShapeRows()
{
    return {
        {QStringLiteral("Square"), FacecamShape::square},
        {QStringLiteral("Rounded"), FacecamShape::rounded},
        {QStringLiteral("Circle"), FacecamShape::circle},
    };
}

FacecamShape facecamShape(double cornerRadius)
{
    // The margins at both ends absorb rounding in a stored radius. The three values cornerRadius()
    // gives map back to their own shapes: 0.0 to square, 0.35 to rounded and 1.0 to circle. A
    // radius such as 0.6 also reads as rounded, and would become 0.35 if that shape were written
    // back.
    if (cornerRadius >= 0.99) {
        return FacecamShape::circle;
    }
    return cornerRadius > 0.01 ? FacecamShape::rounded : FacecamShape::square;
}

double cornerRadius(FacecamShape shape)
{
    switch (shape) {
    case FacecamShape::square: return 0.0;
    case FacecamShape::rounded: return 0.35;
    case FacecamShape::circle: return 1.0;
    }
    // Reached only by a value outside the enumeration, which is treated as a circle.
    return 1.0;
}

QString samplePersonName()
{
    return QStringLiteral("Alex Morgan");
}

QString branchNamePreview(const QString &format, const AuthState &auth)
{
    // Being signed in is not enough: while the user record is absent, the sample name is used as
    // well.
    const QString user = auth.isSignedIn() && auth.user() ? auth.user()->displayName() : samplePersonName();
    return BranchNameFormatter::branchName(QStringLiteral("ae27de"), QStringLiteral("Auto generated naming"),
                                           std::nullopt, user, format);
}

} // namespace kestrik::GeneralSettingsChoices
