#pragma once

#include "platform/camera/CameraDevice.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrik::platform {

// One camera at a time, delivering its pictures to any number of receivers: the facecam of
// a recording and the live preview on the screen watch the same session.
//
// The camera is chosen, started and stopped on the main thread (stopRunning() may be called
// from any thread); pictures arrive on a thread of the camera's own. The session may be let
// go on any thread.
class CameraCaptureSession
{
public:
    // Receives every picture: RGB32 or ARGB32, already mirrored (as in a mirror: the user's
    // right hand on the picture's right). Called on the camera's thread; it must be quick
    // and must not add or remove frame handlers.
    using FrameHandler = std::function<void(const QImage &)>;

    virtual ~CameraCaptureSession() = default;

    // The cameras the desktop offers, in its order, and its default one.
    [[nodiscard]] virtual QList<CameraDevice> availableCameras() const = 0;
    [[nodiscard]] virtual std::optional<CameraDevice> defaultCamera() const = 0;

    // Makes `camera` the session's camera, letting any earlier one go; the session is then
    // stopped. Returns why the camera cannot be used, or nothing.
    virtual std::optional<QString> configure(const CameraDevice &camera) = 0;
    // Asks the camera to start; isRunning() turns true once it delivers. Nothing without a
    // configured camera.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;
    // What went wrong with the camera since it was last asked to start (busy, unplugged,
    // refused), if anything.
    [[nodiscard]] virtual std::optional<QString> failure() const = 0;

    // Adds a receiver of the pictures; returns its key. Any thread.
    virtual int addFrameHandler(FrameHandler handler) = 0;
    // Removes a receiver; returns once no call of it is under way any more. Any thread but
    // the camera's.
    virtual void removeFrameHandler(int key) = 0;
};

} // namespace kestrik::platform
