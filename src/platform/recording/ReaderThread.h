#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kestrik::platform {

// The thread on which a capture device is read, until it is asked to stop. Start and stop
// come from one caller at a time.
class ReaderThread
{
public:
    ReaderThread() = default;
    ReaderThread(const ReaderThread &) = delete;
    ReaderThread &operator=(const ReaderThread &) = delete;
    ~ReaderThread() { stop(); }

    [[nodiscard]] bool isRunning() const { return m_thread.joinable(); }
    // Checked by the reading loop between reads.
    [[nodiscard]] bool stopRequested() const { return m_stopRequested; }

    // Runs `loop` on a new thread, unless one runs already.
    void start(std::function<void()> loop)
    {
        if (m_thread.joinable()) {
            return;
        }
        m_stopRequested = false;
        m_thread = std::thread(std::move(loop));
    }

    // Asks the loop to end and waits for it.
    void stop()
    {
        m_stopRequested = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace kestrik::platform
