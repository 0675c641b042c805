#pragma once

#include <cstdint>

namespace kestrik {

// Orders token validations: starting one, or making a running one obsolete, advances the
// counter, and a validation applies its result only while the counter still holds the
// value it started with.
struct AuthValidationGeneration
{
    std::int64_t current = 0;

    std::int64_t advance() { return ++current; }
    [[nodiscard]] bool isCurrent(std::int64_t generation) const { return generation == current; }

    bool operator==(const AuthValidationGeneration &) const = default;
};

} // namespace kestrik
