#pragma once

#include "app/AuthState.h"
#include "features/capture/attachments/screenrecording/FacecamBackgroundKind.h"
#include "features/capture/attachments/screenrecording/FacecamCorner.h"
#include "features/capture/attachments/screenrecording/RecordingQuality.h"
#include "support/settings/HotKeyPreset.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// The fixed choices of the General tab's pickers and the values behind them.
namespace kestrik::GeneralSettingsChoices {

// Each row of a picker: its title and the value it stands for, in the order shown.
template<class Value>
using Rows = std::vector<std::pair<QString, Value>>;

// The five shortcut presets, with the keys as this desktop names them.
Rows<HotKeyPreset> hotKeyRows();
// A preset's keys as its row names them ("Alt+Shift+Space").
QString hotKeyTitle(HotKeyPreset preset);
Rows<RecordingQuality> qualityRows();
Rows<FacecamCorner> facecamCornerRows();
Rows<FacecamBackgroundKind> facecamBackgroundRows();
// Minutes: 5, 10, 15, 30 and 45.
Rows<std::int64_t> maxDurationRows();
// Minutes before the due time: "At due time", then 5 to 60.
Rows<std::int64_t> reminderLeadRows();

// The overlay's shape, which the settings keep as a corner radius.
enum class FacecamShape { square, rounded, circle };
Rows<FacecamShape> facecamShapeRows();
// 0.99 or more reads as a circle, more than 0.01 as rounded, the rest as square.
FacecamShape facecamShape(double cornerRadius);
// Square 0, rounded 0.35, circle 1.
double cornerRadius(FacecamShape shape);

// The name a preview of a branch name uses while nobody is signed in.
QString samplePersonName();
// The branch name of a sample task (id "ae27de", "Auto generated naming") under `format`,
// for the signed-in user, else the sample person.
QString branchNamePreview(const QString &format, const AuthState &auth);

} // namespace kestrik::GeneralSettingsChoices
