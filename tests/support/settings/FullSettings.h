#pragma once

#include "support/settings/AppSettings.h"

namespace kestrik::test {

// A record with every member away from its default, matching data/full-settings.json.
AppSettings fullSettings();

} // namespace kestrik::test
