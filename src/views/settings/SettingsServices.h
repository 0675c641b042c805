#pragma once

#include <memory>

namespace kestrik::platform {
class HotKeyManager;
class LoginItemService;
} // namespace kestrik::platform

namespace kestrik::views {

// The desktop's services the settings window changes beside the settings file. Tests pass
// doubles; left empty, the window uses the process's.
struct SettingsServices
{
    // The global hot keys; the process's manager when null. Not owned.
    platform::HotKeyManager *hotKeys = nullptr;
    // Launch at login; the desktop's autostart folder when null.
    std::shared_ptr<platform::LoginItemService> loginItem;

    // These services with every empty one filled with the process's.
    [[nodiscard]] SettingsServices completed() const;
};

} // namespace kestrik::views
