#pragma once

#include "platform/camera/CameraCaptureSession.h"
#include "platform/camera/FrameHandlerList.h"

#include <atomic>
#include <mutex>

namespace kestrik::platform {

// A camera session for tests: the cameras and their behaviour are chosen by the test, and
// the pictures are the ones it delivers (taken as already mirrored).
class FakeCameraSession final : public CameraCaptureSession
{
public:
    static CameraDevice camera(const char *id, CameraDevice::Position position = CameraDevice::Position::unspecified)
    {
        return {QByteArray(id), QString::fromLatin1(id), position};
    }

    // What the desktop offers; one camera by default.
    QList<CameraDevice> cameras{camera("video0")};
    std::optional<CameraDevice> defaultDevice = camera("video0");
    // configure() answers this.
    std::optional<QString> configureFailure;
    // After startRunning(), isRunning() answers false this many times first; never true
    // when negative.
    int notRunningAnswers = 0;
    // Reported as the camera's failure once it is asked to start.
    std::optional<QString> startFailure;

    // What the session was asked.
    std::optional<CameraDevice> configuredCamera;
    std::atomic<int> configureCount{0};
    std::atomic<int> startCount{0};
    std::atomic<int> stopCount{0};
    mutable std::atomic<int> runningQueries{0};

    [[nodiscard]] QList<CameraDevice> availableCameras() const override { return cameras; }
    [[nodiscard]] std::optional<CameraDevice> defaultCamera() const override { return defaultDevice; }

    std::optional<QString> configure(const CameraDevice &device) override
    {
        ++configureCount;
        m_running = false;
        if (configureFailure) {
            return configureFailure;
        }
        configuredCamera = device;
        return std::nullopt;
    }

    void startRunning() override
    {
        if (!configuredCamera) {
            return;
        }
        ++startCount;
        m_started = true;
        m_answersLeft = notRunningAnswers;
    }

    void stopRunning() override
    {
        ++stopCount;
        m_started = false;
        m_running = false;
    }

    [[nodiscard]] bool isRunning() const override
    {
        ++runningQueries;
        if (m_started && !m_running && !startFailure && notRunningAnswers >= 0) {
            if (m_answersLeft > 0) {
                --m_answersLeft;
            } else {
                m_running = true;
            }
        }
        return m_running;
    }

    [[nodiscard]] std::optional<QString> failure() const override
    {
        return m_started ? startFailure : std::nullopt;
    }

    int addFrameHandler(FrameHandler handler) override { return m_handlers.add(std::move(handler)); }
    void removeFrameHandler(int key) override { m_handlers.remove(key); }

    // Hands `picture` to every receiver, as the camera's thread would.
    void deliver(const QImage &picture) { m_handlers.deliver(picture); }
    [[nodiscard]] bool hasReceivers() const { return !m_handlers.isEmpty(); }

private:
    FrameHandlerList m_handlers;
    bool m_started = false;
    mutable std::atomic<bool> m_running{false};
    mutable int m_answersLeft = 0;
};

} // namespace kestrik::platform
