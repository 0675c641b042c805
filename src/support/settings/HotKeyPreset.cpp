/*
 * Translates a preset into Qt modifiers plus a key through a switch with no default, which lets a
 * compiler that checks enum switches point out a preset added without a case.
 */
#include "support/settings/HotKeyPreset.h"

namespace kestrik {

std::optional<QKeyCombination> keyCombination(HotKeyPreset preset)
{
    switch (preset) {
    case HotKeyPreset::optionShiftSpace:
        return QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space);
    case HotKeyPreset::controlShiftSpace:
        return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space);
    case HotKeyPreset::commandShiftSpace:
        return QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space);
    case HotKeyPreset::optionShiftN:
        return QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_N);
    // Breaks out to the empty result below.
    case HotKeyPreset::disabled:
        break;
    }
    return std::nullopt;
}

} // namespace kestrik
