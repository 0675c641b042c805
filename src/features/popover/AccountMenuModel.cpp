/*
 * Works out which stored account is active and the texts and switch decision that follow from it.
 * The functions keep no state: activeAccountID() settles the id, activeAccount() looks it up, and
 * helpText() takes the account found.
 */
#include "features/popover/AccountMenuModel.h"

namespace kestrik::AccountMenuModel {

std::optional<std::int64_t> activeAccountID(std::optional<std::int64_t> signedInUserID,
                                            std::optional<std::int64_t> settingsActiveAccountID)
{
    // The signed-in user outranks the saved setting, which serves only while nobody is signed in.
    return signedInUserID ? signedInUserID : settingsActiveAccountID;
}

std::optional<StoredAccount> activeAccount(const std::vector<StoredAccount> &accounts,
                                           std::optional<std::int64_t> activeAccountID)
{
    if (!activeAccountID) {
        return std::nullopt;
    }
    for (const StoredAccount &account : accounts) {
        if (account.id == *activeAccountID) {
            return account;
        }
    }
    // An id without a stored account gives nothing, and helpText() then falls back to its general
    // wording.
    return std::nullopt;
}

QString menuTitle(const StoredAccount &account)
{
    // An e-mail equal to the display name is not repeated in brackets.
    if (account.email && *account.email != account.displayName) {
        return account.displayName + QStringLiteral(" (") + *account.email + QLatin1Char(')');
    }
    return account.displayName;
}

QString helpText(const std::optional<StoredAccount> &activeAccount)
{
    if (activeAccount) {
        return QStringLiteral("Signed in as ") + activeAccount->displayName
            + QStringLiteral(" — click to switch account");
    }
    return QStringLiteral("Switch account");
}

bool pickStartsSwitch(std::optional<std::int64_t> activeAccountID, std::int64_t pickedAccountID)
{
    // With no active account, any pick starts a switch.
    return !(activeAccountID && *activeAccountID == pickedAccountID);
}

} // namespace kestrik::AccountMenuModel
