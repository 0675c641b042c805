#pragma once

// The middle one of a benchmark's timed rounds, steadier than their mean on a busy machine.

#include <algorithm>
#include <vector>

namespace kestrik::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace kestrik::bench
