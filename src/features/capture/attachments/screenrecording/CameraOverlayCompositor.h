#pragma once

#include "api/Sleeper.h"
#include "features/capture/attachments/screenrecording/FacecamOverlaySource.h"
#include "features/capture/attachments/screenrecording/PersonSegmenter.h"
#include "platform/camera/CameraCaptureSession.h"
#include "platform/camera/LatestFrame.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrik {

// The facecam of a recording: owns the camera while the facecam is on, keeps only its
// newest picture and, for every frame the recording writes, makes the overlay: the camera
// picture flipped horizontally and squeezed into a square of sizeFraction × the frame's
// shorter side, its background blurred or replaced behind the person (segmented on every
// third picture, the mask reused between), cut to a circle, rounded square or square.
//
// Made with make() (the start holds the compositor while it waits for the camera).
// start() and stop() belong to the main thread; makePipImage() to the recording's writer
// thread; the style may be replaced from any thread. A stopped compositor is never started
// again.
class CameraOverlayCompositor final : public FacecamOverlaySource,
                                      public std::enable_shared_from_this<CameraOverlayCompositor>
{
public:
    struct Dependencies
    {
        // The camera; required.
        std::shared_ptr<platform::CameraCaptureSession> session;
        // Finds the person for the background effects; without one they are left out.
        std::shared_ptr<PersonSegmenter> segmenter;
        // The waits for the camera to come up; real time when null.
        std::shared_ptr<Sleeper> sleeper;
    };

    static constexpr std::chrono::milliseconds startPollInterval{50};
    static constexpr std::chrono::milliseconds startTimeLimit{8000};

    static std::shared_ptr<CameraOverlayCompositor> make(FacecamStyle style, Dependencies dependencies);
    ~CameraOverlayCompositor() override;

    CameraOverlayCompositor(const CameraOverlayCompositor &) = delete;
    CameraOverlayCompositor &operator=(const CameraOverlayCompositor &) = delete;

    // Picks the camera, opens it and waits up to 8 s for it to run. Fails with "No camera
    // found.", with permissionDenied when the camera cannot be opened, or with "Camera failed
    // to start." (the camera is then stopped, so it does not come up later unseen).
    QCoro::Task<void> start() override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override { return m_isRunning; }

    void setStyle(const FacecamStyle &style) override;
    [[nodiscard]] FacecamStyle style() const;

    QImage makePipImage(const QSizeF &frameSize) override;

    [[nodiscard]] std::shared_ptr<platform::CameraCaptureSession> captureSession() const override { return m_session; }

    // The camera a session would use: the first front camera, else the desktop's default
    // among those offered, else the first offered; with none offered, the default one.
    static std::optional<platform::CameraDevice> preferredCameraDevice(const platform::CameraCaptureSession &session);

    // makePipImage() calls that found a camera picture, and whether a person mask is kept.
    [[nodiscard]] std::int64_t segmentationFrameCounter() const;
    [[nodiscard]] bool hasCachedSegmentationMask() const;

private:
    CameraOverlayCompositor(FacecamStyle style, Dependencies dependencies);

    QImage customBackground(const QString &path, const QSize &size);
    QImage background(const QImage &picture, const FacecamStyle &style);

    std::shared_ptr<platform::CameraCaptureSession> m_session;
    std::shared_ptr<PersonSegmenter> m_segmenter;
    std::shared_ptr<Sleeper> m_sleeper;
    std::shared_ptr<platform::LatestFrame> m_latestFrame = std::make_shared<platform::LatestFrame>();
    std::optional<int> m_frameHandler;

    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_isStopping{false};
    // The camera was asked to start and not told to stop since: whoever lets the compositor
    // go last stops it (also after a start that was overtaken), and only then.
    std::atomic<bool> m_cameraAsked{false};

    mutable std::mutex m_styleMutex;
    FacecamStyle m_style;

    // The writer thread's state: held while an overlay is made.
    mutable std::mutex m_renderMutex;
    std::int64_t m_segmentationFrameCounter = 0;
    std::optional<QImage> m_cachedSegmentationMask;
    // The custom background, decoded and fitted once rather than for every frame.
    struct PreparedBackground
    {
        QString path;
        QDateTime modified;
        qint64 bytes = -1;
        QSize size;
        QImage image;
    };
    std::optional<PreparedBackground> m_preparedBackground;
};

} // namespace kestrik
