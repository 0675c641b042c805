#pragma once

namespace kestrik::platform {

// Whether the desktop starts the program when the user logs in. Synchronous, main thread.
class LoginItemService
{
public:
    virtual ~LoginItemService() = default;

    // True only while the desktop will start the program at login.
    [[nodiscard]] virtual bool isEnabled() const = 0;

    // Both throw an AppError (a FileError for the desktop's files) carrying the system's
    // reason; the state is then whatever the failed step left, as isEnabled() reports.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace kestrik::platform
