#pragma once

#include "platform/HotKeyBackend.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kestrik::platform {

// A desktop in memory for tests: remembers what is grabbed, refuses the combinations it is
// told are taken (another program holds them), and presses on request. As on X11, keys this
// program already holds are granted again under another identifier: X refuses a grab only
// to another client, and a press then reaches every identifier that holds the keys.
class FakeHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    using HotKeyBackend::HotKeyBackend;

    [[nodiscard]] bool isAvailable() const override { return m_available; }
    void setAvailable(bool available) { m_available = available; }

    // Combinations another program holds: grabbing them is refused.
    void setTaken(std::vector<QKeyCombination> taken) { m_taken = std::move(taken); }

    bool grab(std::uint32_t identifier, QKeyCombination combination) override
    {
        m_grabRequests.push_back({identifier, combination});
        if (!m_available || std::find(m_taken.begin(), m_taken.end(), combination) != m_taken.end()) {
            return false;
        }
        m_grabbed[identifier] = combination;
        return true;
    }

    void release(std::uint32_t identifier) override
    {
        if (m_grabbed.erase(identifier) > 0) {
            ++m_releaseCount;
        }
    }

    // A press as the desktop would report it: only combinations held by someone arrive, and
    // they arrive under every identifier that holds them.
    void press(QKeyCombination combination)
    {
        const auto held = m_grabbed;
        for (const auto &[identifier, grabbed] : held) {
            if (grabbed == combination) {
                Q_EMIT pressed(identifier);
            }
        }
    }

    // A report under an arbitrary identifier, as a confused desktop might send.
    void pressIdentifier(std::uint32_t identifier) { Q_EMIT pressed(identifier); }

    [[nodiscard]] const std::map<std::uint32_t, QKeyCombination> &grabbed() const { return m_grabbed; }
    [[nodiscard]] int releaseCount() const { return m_releaseCount; }

    struct GrabRequest
    {
        std::uint32_t identifier;
        QKeyCombination combination;
    };
    [[nodiscard]] const std::vector<GrabRequest> &grabRequests() const { return m_grabRequests; }

private:
    bool m_available = true;
    std::vector<QKeyCombination> m_taken;
    std::map<std::uint32_t, QKeyCombination> m_grabbed;
    std::vector<GrabRequest> m_grabRequests;
    int m_releaseCount = 0;
};

} // namespace kestrik::platform
