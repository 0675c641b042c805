#pragma once

#include <condition_variable>
#include <mutex>

namespace kestrik::test {

// Holds each thread that passes it until the test opens it: the order of what runs on other
// threads is the test's.
class ThreadGate
{
public:
    // Blocks the calling thread until the gate is open.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    // Whether a thread has come to the gate, held or let through.
    bool isWaiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

} // namespace kestrik::test
