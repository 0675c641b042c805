#pragma once

#include <QImage>

#include <mutex>

namespace kestrik::platform {

// The newest camera picture, handed from the camera's thread to whoever draws it; an older
// one is simply replaced. Pictures are shared, never written after delivery, so taking one
// costs no copy.
class LatestFrame
{
public:
    // Stores `picture`; true when the slot held no picture that was not yet taken.
    bool store(const QImage &picture)
    {
        const std::lock_guard lock(m_mutex);
        const bool wasTaken = m_taken;
        m_picture = picture;
        m_taken = false;
        return wasTaken;
    }

    // The newest picture (null before the first); marks it taken.
    QImage take()
    {
        const std::lock_guard lock(m_mutex);
        m_taken = true;
        return m_picture;
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_picture = QImage();
        m_taken = true;
    }

private:
    std::mutex m_mutex;
    QImage m_picture;
    bool m_taken = true;
};

} // namespace kestrik::platform
