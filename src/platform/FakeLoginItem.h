#pragma once

#include "platform/LoginItemService.h"
#include "support/AppError.h"

#include <optional>

namespace kestrik::platform {

// A login item in memory for tests: counts the calls, and fails the next one with the given
// text while leaving the state as it was.
class FakeLoginItem : public LoginItemService
{
public:
    bool enabled = false;
    int registrations = 0;
    int unregistrations = 0;
    std::optional<QString> failure;

    [[nodiscard]] bool isEnabled() const override { return enabled; }

    void registerItem() override
    {
        ++registrations;
        failIfAsked();
        enabled = true;
    }

    void unregisterItem() override
    {
        ++unregistrations;
        failIfAsked();
        enabled = false;
    }

private:
    void failIfAsked()
    {
        if (failure) {
            throw AppError(*failure);
        }
    }
};

} // namespace kestrik::platform
