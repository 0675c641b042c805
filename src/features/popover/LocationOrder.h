#pragma once

#include "features/capture/ListEntry.h"

#include <vector>

namespace kestrik {

// The order of the location picker's lists: by space name, then by folder name (a list
// outside folders counts as having the empty folder name, so it comes first in its space),
// then by list name. Each name compares by its code points after canonical composition
// (textLess): case-sensitive and the same in every locale, so "Zebra" sorts before
// "apple". Entries equal in all three names keep their order.
bool locationLess(const ListEntry &a, const ListEntry &b);

std::vector<ListEntry> sortedLocations(std::vector<ListEntry> entries);

} // namespace kestrik
