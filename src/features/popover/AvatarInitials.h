#pragma once

#include "support/settings/StoredAccount.h"

#include <QString>

namespace kestrik {

// The letters an account's avatar shows: its stored initials, or else the first two
// letters of its display name in upper case.
QString avatarInitials(const StoredAccount &account);

} // namespace kestrik
