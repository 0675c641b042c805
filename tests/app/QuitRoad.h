#pragma once

#include <ostream>

namespace kestrik::test {

// How the app is told to quit: from its tray menu, or by a signal (a logout's, or `kill`).
struct QuitRoad
{
    const char *name;
    int signalNumber; // 0: the tray menu's "Quit KestrikBar"
};

inline void PrintTo(const QuitRoad &road, std::ostream *out)
{
    *out << road.name;
}

} // namespace kestrik::test
