/*
 * Fills in the services a caller left null, on a copy, so the caller's struct stays as it was.
 */
#include "views/settings/SettingsServices.h"

#include "platform/HotKeyManager.h"
#include "platform/XdgAutostartLoginItem.h"

#include "kestrik/AppInfo.h"

#include <QCoreApplication>

namespace kestrik::views {

SettingsServices SettingsServices::completed() const
{
    SettingsServices services = *this;
    if (!services.hotKeys) {
        services.hotKeys = &platform::HotKeyManager::shared();
    }
    if (!services.loginItem) {
        // Made anew by each call that finds none, then shared by copies of the result.
        services.loginItem = std::make_shared<platform::XdgAutostartLoginItem>(
            QString::fromUtf8(appinfo::applicationId), QCoreApplication::applicationName());
    }
    return services;
}

} // namespace kestrik::views
