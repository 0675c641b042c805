#pragma once

#include "support/RawValueEnum.h"

#include <QHashFunctions>

namespace kestrik {

// The tab the signed-in popover shows. Converting from text is exact and case-sensitive
// (fromRawValue<PopoverTab>); an unknown text gives no tab.
enum class PopoverTab {
    compose,
    myDay,
};

template<>
struct RawValues<PopoverTab>
{
    static constexpr std::array<RawValueCase<PopoverTab>, 2> cases{{
        {PopoverTab::compose, "compose"},
        {PopoverTab::myDay, "myDay"},
    }};
};

// Hashes as its raw text, so a tab and its text land in the same bucket.
inline size_t qHash(PopoverTab tab, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(tab), seed);
}

} // namespace kestrik
