#pragma once

namespace kestrik {

// The program's notification set-up: the categories its notifications use and, where the
// desktop asks for it, the user's permission to show them. Main thread only; both calls
// return at once.
class NotificationScheduler
{
public:
    virtual ~NotificationScheduler() = default;

    // Declares the notification kinds and their actions (open, copy link, retry).
    virtual void registerCategories() = 0;

    // Asks the user for permission when they have not decided yet; the answer is not
    // awaited.
    virtual void requestNotificationPermissionIfNeeded() = 0;
};

} // namespace kestrik
