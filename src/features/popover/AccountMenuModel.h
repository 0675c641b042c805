#pragma once

#include "support/settings/StoredAccount.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik::AccountMenuModel {

// The account the menu marks: the signed-in user once signed in, otherwise (signed out or
// still checking the stored token) the account the settings name as active.
std::optional<std::int64_t> activeAccountID(std::optional<std::int64_t> signedInUserID,
                                            std::optional<std::int64_t> settingsActiveAccountID);

// The first stored account with that id.
std::optional<StoredAccount> activeAccount(const std::vector<StoredAccount> &accounts,
                                           std::optional<std::int64_t> activeAccountID);

// A row's title: "Name (address)" when the account has an e-mail address other than its
// display name, else the display name alone.
QString menuTitle(const StoredAccount &account);

// The tool tip of the menu's button.
QString helpText(const std::optional<StoredAccount> &activeAccount);

// What picking a row does: nothing for the account already active, a switch otherwise.
bool pickStartsSwitch(std::optional<std::int64_t> activeAccountID, std::int64_t pickedAccountID);

} // namespace kestrik::AccountMenuModel
