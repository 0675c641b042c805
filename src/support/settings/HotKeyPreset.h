#pragma once

#include "support/RawValueEnum.h"

#include <QKeyCombination>

#include <cstdint>
#include <optional>

namespace kestrik {

// The fixed key combinations a global hot key can be bound to.
enum class HotKeyPreset {
    optionShiftSpace,
    controlShiftSpace,
    commandShiftSpace,
    optionShiftN,
    disabled,
};

template<>
struct RawValues<HotKeyPreset>
{
    static constexpr std::array<RawValueCase<HotKeyPreset>, 5> cases{{
        {HotKeyPreset::optionShiftSpace, "optionShiftSpace"},
        {HotKeyPreset::controlShiftSpace, "controlShiftSpace"},
        {HotKeyPreset::commandShiftSpace, "commandShiftSpace"},
        {HotKeyPreset::optionShiftN, "optionShiftN"},
        {HotKeyPreset::disabled, "disabled"},
    }};
};

// The key combination of a preset; none for `disabled`. On the Linux desktop Option is the
// Alt key and Command the Super (Meta) key.
std::optional<QKeyCombination> keyCombination(HotKeyPreset preset);

// The three hot-key slots.
enum class HotKeyID {
    compose = 0,
    screenshot = 1,
    screenRecording = 2,
};

// A slot's identifier, the key under which its handler and registration are kept: the slot
// number plus one. Identifier 0 belongs to no slot.
constexpr std::uint32_t hotKeyIdentifier(HotKeyID id)
{
    return static_cast<std::uint32_t>(id) + 1;
}

} // namespace kestrik
