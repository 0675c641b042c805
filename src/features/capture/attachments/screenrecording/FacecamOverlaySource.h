#pragma once

#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "platform/camera/CameraCaptureSession.h"

#include <QCoroTask>
#include <QImage>
#include <QSizeF>

#include <functional>
#include <memory>

namespace kestrik {

// The camera picture that a recording burns into its frames (the facecam). The recording
// makes one when the facecam is switched on, starts it, asks it for the overlay of every
// frame it writes, and stops and drops it when the facecam goes off or the recording ends;
// a stopped source is never started again.
class FacecamOverlaySource
{
public:
    virtual ~FacecamOverlaySource() = default;

    // Opens the camera and waits until it runs; returns at once when it already runs.
    // Throws ScreenRecordingError (permission, no camera, camera failed) or a platform
    // error. Main thread.
    virtual QCoro::Task<void> start() = 0;
    // Closes the camera and forgets its pictures; nothing unless it runs. Main thread.
    virtual void stop() = 0;
    // Any thread.
    [[nodiscard]] virtual bool isRunning() const = 0;

    // Look and place of the overlay; may be replaced from any thread while it runs.
    virtual void setStyle(const FacecamStyle &style) = 0;

    // The overlay for a frame of `frameSize` pixels: an image covering the square
    // (0, 0, side, side) with side = sizeFraction × the frame's shorter side, transparent
    // outside its shape; a null image when there is none (not running, hidden, no camera
    // picture yet). Called on the recording's writer thread for every frame, so it must
    // be quick and never fail.
    virtual QImage makePipImage(const QSizeF &frameSize) = 0;

    // The camera session that a live preview on the screen can show; may be null.
    [[nodiscard]] virtual std::shared_ptr<platform::CameraCaptureSession> captureSession() const = 0;
};

// Makes the overlay source of a recording with the given style.
using CameraOverlayCompositorFactory = std::function<std::shared_ptr<FacecamOverlaySource>(const FacecamStyle &)>;

} // namespace kestrik
