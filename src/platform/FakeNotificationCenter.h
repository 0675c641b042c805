#pragma once

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <vector>

namespace kestrik::platform {

// A notification service for tests: answers the permission question with `authorized`,
// keeps every request it is given and reports a user's response on request.
class FakeNotificationCenter final : public NotificationCenter
{
    Q_OBJECT

public:
    using NotificationCenter::NotificationCenter;

    bool authorized = true;
    int authorizationRequests = 0;
    std::vector<NotificationRequest> requests;

    QCoro::Task<bool> isAuthorized() override
    {
        ++authorizationRequests;
        co_return authorized;
    }

    QCoro::Task<bool> add(NotificationRequest request) override
    {
        requests.push_back(std::move(request));
        co_return true;
    }

    // The user chose `actionIdentifier` on the request with `identifier`.
    void respond(const QString &identifier, const QString &actionIdentifier)
    {
        const auto request = std::find_if(requests.begin(), requests.end(),
                                          [&](const NotificationRequest &r) { return r.identifier == identifier; });
        if (request != requests.end()) {
            Q_EMIT responded(NotificationResponse{request->identifier, actionIdentifier, request->userInfo});
        }
    }
};

} // namespace kestrik::platform
