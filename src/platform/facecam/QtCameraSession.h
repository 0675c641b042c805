#pragma once

#include "platform/camera/CameraCaptureSession.h"
#include "platform/camera/FrameHandlerList.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QObject>
#include <QVideoSink>

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrik::platform {

// The desktop's cameras through Qt Multimedia (V4L2 devices through GStreamer). Pictures
// are converted, mirrored and handed to the receivers on the camera's streaming thread.
// Lives on the main thread; stopRunning() and letting go (make()'s deleter) are safe from
// any thread.
class QtCameraSession final : public QObject, public CameraCaptureSession
{
    Q_OBJECT

public:
    // A session whose last owner may let it go on any thread.
    static std::shared_ptr<CameraCaptureSession> make();

    QtCameraSession();
    ~QtCameraSession() override;

    [[nodiscard]] QList<CameraDevice> availableCameras() const override;
    [[nodiscard]] std::optional<CameraDevice> defaultCamera() const override;
    std::optional<QString> configure(const CameraDevice &camera) override;
    void startRunning() override;
    void stopRunning() override;
    [[nodiscard]] bool isRunning() const override { return m_isActive; }
    [[nodiscard]] std::optional<QString> failure() const override;
    int addFrameHandler(FrameHandler handler) override { return m_handlers->add(std::move(handler)); }
    void removeFrameHandler(int key) override { m_handlers->remove(key); }

    // The format a camera is opened with: the one nearest 640 × 480 (plenty for a small
    // overlay and the person model), preferring smooth frame rates and uncompressed frames.
    static QCameraFormat preferredFormat(const QList<QCameraFormat> &formats);

private:
    void setFailure(const QString &text);
    void releaseCamera();

    // Shared with the streaming thread's delivery, which may outlast a disconnection.
    std::shared_ptr<FrameHandlerList> m_handlers = std::make_shared<FrameHandlerList>();
    QMediaCaptureSession m_capture;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    std::atomic<bool> m_isActive{false};
    mutable std::mutex m_failureMutex;
    std::optional<QString> m_failure;
};

} // namespace kestrik::platform
