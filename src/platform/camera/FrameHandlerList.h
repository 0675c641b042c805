#pragma once

#include "platform/camera/CameraCaptureSession.h"

#include <map>
#include <mutex>

namespace kestrik::platform {

// The receivers of a camera session's pictures. Delivery and removal exclude each other,
// so a removed handler is never called again and never runs while it is being removed.
class FrameHandlerList
{
public:
    int add(CameraCaptureSession::FrameHandler handler)
    {
        const std::lock_guard lock(m_mutex);
        m_handlers.emplace(++m_lastKey, std::move(handler));
        return m_lastKey;
    }

    void remove(int key)
    {
        const std::lock_guard lock(m_mutex);
        m_handlers.erase(key);
    }

    [[nodiscard]] bool isEmpty() const
    {
        const std::lock_guard lock(m_mutex);
        return m_handlers.empty();
    }

    void deliver(const QImage &picture)
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &[key, handler] : m_handlers) {
            handler(picture);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, CameraCaptureSession::FrameHandler> m_handlers;
    int m_lastKey = 0;
};

} // namespace kestrik::platform
