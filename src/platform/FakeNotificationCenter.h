#pragma once

#include "platform/NotificationCenter.h"
#include "support/CrossThreadCompletion.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kestrik::platform {

// A notification service for tests: answers the permission question with `authorized`,
// keeps every request it is given (as it shows now), takes it at once or when the test says,
// and reports a user's response on request.
class FakeNotificationCenter final : public NotificationCenter
{
    Q_OBJECT

public:
    using NotificationCenter::NotificationCenter;

    bool authorized = true;
    int authorizationRequests = 0;
    // Requests held: taken only once answerHeld() is called, as by a busy desktop.
    bool holdsAnswers = false;
    bool actionsWithdrawn = false;
    std::vector<NotificationRequest> requests;

    QCoro::Task<bool> isAuthorized() override
    {
        ++authorizationRequests;
        co_return authorized;
    }

    QCoro::Task<bool> add(NotificationRequest request) override
    {
        if (actionsWithdrawn) {
            request.actions.clear();
        }
        requests.push_back(std::move(request));
        if (!holdsAnswers) {
            co_return true;
        }
        const std::function<void(std::function<void(bool)>)> held = [this](std::function<void(bool)> answer) {
            m_held.push_back(std::move(answer));
        };
        QCoro::Task<bool> answered = awaitCompletion<bool>(held);
        co_return co_await answered;
    }

    [[nodiscard]] int heldAnswers() const { return static_cast<int>(m_held.size()); }
    // Takes every request held so far.
    void answerHeld()
    {
        for (const std::function<void(bool)> &answer : std::exchange(m_held, {})) {
            answer(true);
        }
    }

    // What is on show offers no action from now on: `requests` is what the desktop shows.
    QCoro::Task<void> withdrawActions() override
    {
        actionsWithdrawn = true;
        for (NotificationRequest &request : requests) {
            request.actions.clear();
        }
        co_return;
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

private:
    std::vector<std::function<void(bool)>> m_held;
};

} // namespace kestrik::platform
