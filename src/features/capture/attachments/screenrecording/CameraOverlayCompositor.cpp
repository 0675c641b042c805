/*
 * Runs the camera for a recording's facecam and draws each overlay from its newest picture. The
 * session's frame handler stores pictures in m_latestFrame; makePipImage() takes one from there,
 * scales and mirrors it, puts a background behind the person if the style asks for it, and rounds
 * the corners. start() polls the session until the camera runs, and until then makePipImage()
 * gives a null image. The style and the render caches have separate mutexes that are not held
 * together, so setStyle() does not wait for an overlay being drawn.
 */
#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"

#include "features/capture/attachments/screenrecording/FacecamRenderer.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace kestrik {

using platform::CameraCaptureSession;
using platform::CameraDevice;

namespace {

QString cameraUnavailableText()
{
    return QStringLiteral("Couldn't open the camera. Check that it is connected and not in use.");
}

} // namespace

// The constructor is private, which rules out std::make_shared; start() needs a shared owner for
// its shared_from_this().
std::shared_ptr<CameraOverlayCompositor> CameraOverlayCompositor::make(FacecamStyle style, Dependencies dependencies)
{
    return std::shared_ptr<CameraOverlayCompositor>(
        new CameraOverlayCompositor(std::move(style), std::move(dependencies)));
}

CameraOverlayCompositor::CameraOverlayCompositor(FacecamStyle style, Dependencies dependencies)
    : m_session(std::move(dependencies.session))
    , m_segmenter(std::move(dependencies.segmenter))
    , m_sleeper(dependencies.sleeper ? std::move(dependencies.sleeper) : Sleeper::system())
    , m_style(std::move(style))
{
}

CameraOverlayCompositor::~CameraOverlayCompositor()
{
    if (m_frameHandler) {
        m_session->removeFrameHandler(*m_frameHandler);
    }
    // Also after a start that failed or was overtaken: the camera never stays on without
    // its owner.
    if (m_session && m_cameraAsked) {
        // A stop() during the wait in start() returns early because m_isRunning is still false.
        // The flag is then still set, so the camera is stopped here once start() has let go of the
        // compositor.
        m_session->stopRunning();
    }
}

std::optional<CameraDevice> CameraOverlayCompositor::preferredCameraDevice(const CameraCaptureSession &session)
{
    const QList<CameraDevice> offered = session.availableCameras();
    if (offered.isEmpty()) {
        return session.defaultCamera();
    }
    const auto front = std::find_if(offered.begin(), offered.end(),
                                    [](const CameraDevice &d) { return d.position == CameraDevice::Position::front; });
    if (front != offered.end()) {
        return *front;
    }
    if (const std::optional<CameraDevice> preferred = session.defaultCamera(); preferred && offered.contains(*preferred)) {
        return preferred;
    }
    return offered.first();
}

QCoro::Task<void> CameraOverlayCompositor::start()
{
    if (m_isRunning) {
        co_return;
    }
    // Held until the camera runs or the start fails: the waits below resume into it.
    const std::shared_ptr<CameraOverlayCompositor> self = shared_from_this();
    CameraCaptureSession &session = *m_session;

    const std::optional<CameraDevice> camera = preferredCameraDevice(session);
    if (!camera) {
        throw ScreenRecordingError::writerFailed(QStringLiteral("No camera found."));
    }
    // configure() gives a value when it fails, so a true result here means the camera was not
    // opened.
    if (session.configure(*camera)) {
        throw ScreenRecordingError::permissionDenied(cameraUnavailableText());
    }
    // Registered once, so a start repeated after a failure does not add a second handler. The
    // handler holds the frame store rather than this object, so a picture delivered late does not
    // reach into a destroyed compositor.
    if (!m_frameHandler) {
        m_frameHandler = session.addFrameHandler(
            [latest = m_latestFrame](const QImage &picture) { latest->store(picture); });
    }
    m_isStopping = false;
    m_cameraAsked = true;
    session.startRunning();

    // Adds up the sleeps asked for, not the time measured: 8000 ms in steps of 50 ms allows 160
    // sleeps. The camera's state is looked at once more after the last sleep, before the limit is
    // applied.
    std::chrono::milliseconds waited{0};
    while (!session.isRunning()) {
        if (session.failure()) {
            m_cameraAsked = false;
            session.stopRunning();
            throw ScreenRecordingError::permissionDenied(cameraUnavailableText());
        }
        if (waited >= startTimeLimit) {
            // The camera might still come up later, with nobody to show it to.
            m_cameraAsked = false;
            session.stopRunning();
            throw ScreenRecordingError::writerFailed(QStringLiteral("Camera failed to start."));
        }
        co_await m_sleeper->sleep(startPollInterval, CancellationToken::none());
        waited += startPollInterval;
    }
    m_isRunning = true;
}

void CameraOverlayCompositor::stop()
{
    // The exchange lets one caller do the teardown; a repeated stop finds false and returns.
    if (!m_isRunning.exchange(false)) {
        return;
    }
    m_isStopping = true;
    m_cameraAsked = false;
    m_session->stopRunning();
    m_latestFrame->clear();
    // Waits for an overlay being drawn on the writer thread, which uses both caches under this
    // mutex.
    const std::lock_guard lock(m_renderMutex);
    m_cachedSegmentationMask.reset();
    m_preparedBackground.reset();
}

void CameraOverlayCompositor::setStyle(const FacecamStyle &style)
{
    const std::lock_guard lock(m_styleMutex);
    m_style = style;
}

FacecamStyle CameraOverlayCompositor::style() const
{
    const std::lock_guard lock(m_styleMutex);
    return m_style;
}

std::int64_t CameraOverlayCompositor::segmentationFrameCounter() const
{
    const std::lock_guard lock(m_renderMutex);
    return m_segmentationFrameCounter;
}

bool CameraOverlayCompositor::hasCachedSegmentationMask() const
{
    const std::lock_guard lock(m_renderMutex);
    return m_cachedSegmentationMask.has_value();
}

QImage CameraOverlayCompositor::makePipImage(const QSizeF &frameSize)
{
    if (!m_isRunning || m_isStopping) {
        return {};
    }
    // One copy serves the whole overlay, so a style set meanwhile takes effect with the next one.
    const FacecamStyle style = this->style();
    if (!style.isVisible) {
        return {};
    }
    const QImage frame = m_latestFrame->take();
    if (frame.isNull()) {
        return {};
    }
    // A 1920 × 1080 frame with a sizeFraction of 0.25 gives a side of 270. The check below is
    // written as a negation so that it also turns away NaN, and its upper bound keeps the cast to
    // int in range.
    const double side = std::min(frameSize.width(), frameSize.height()) * style.sizeFraction;
    // A style from a hand-edited settings file may ask for nothing or for more than the frame.
    if (!(side >= 1) || side > std::max(frameSize.width(), frameSize.height())) {
        return {};
    }

    const std::lock_guard lock(m_renderMutex);
    ++m_segmentationFrameCounter;
    // Counting starts at 1, so pictures 1, 4, 7 and so on get a new mask, as does one that finds
    // no mask kept.
    const bool maskDue = m_segmentationFrameCounter % 3 == 1 || !m_cachedSegmentationMask;
    const bool replacesBackground = style.backgroundKind != FacecamBackgroundKind::none;
    if (maskDue && replacesBackground) {
        m_cachedSegmentationMask.reset();
    }

    // Mirrored back and squeezed into the square of whole pixels that holds the overlay.
    const int pixels = static_cast<int>(std::ceil(side));
    const QSize square(pixels, pixels);
    QImage picture = frame.scaled(square, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .mirrored(true, false)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        return {};
    }

    if (replacesBackground && m_segmenter) {
        std::optional<QImage> mask = m_cachedSegmentationMask;
        // When no mask can be made, the picture keeps its own background and nothing is cached, so
        // the next picture tries again instead of waiting for its turn.
        if (!mask) {
            mask = FacecamRenderer::generatePersonMask(*m_segmenter, frame, square);
        } else if (mask->size() != square) {
            // The overlay's size changed since the mask was made. Smooth scaling may return
            // another pixel format, hence the conversion back to Alpha8.
            mask = mask->scaled(square, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_Alpha8);
        }
        if (mask) {
            picture = FacecamRenderer::applyBackground(picture, *mask, background(picture, style));
            // Keeps the mask at its new size, so the following pictures need no further scaling.
            m_cachedSegmentationMask = std::move(mask);
        }
    }

    // The corner radius is a share of half the side: 1 gives a circle, 0 a plain square, and 0.5
    // on a side of 270 gives 67.5 pixels.
    return FacecamRenderer::applyRoundedMask(picture, QRectF(0, 0, side, side), side * 0.5 * style.cornerRadius);
}

QImage CameraOverlayCompositor::background(const QImage &picture, const FacecamStyle &style)
{
    if (style.backgroundKind == FacecamBackgroundKind::customImage && style.customImagePath) {
        const QImage image = customBackground(*style.customImagePath, picture.size());
        // An image that cannot be read leaves the camera picture as its own background, so the
        // overlay is still drawn.
        return image.isNull() ? picture : image;
    }
    return FacecamRenderer::backgroundImage(picture, style);
}

// Called with m_renderMutex held, which guards m_preparedBackground.
QImage CameraOverlayCompositor::customBackground(const QString &path, const QSize &size)
{
    // Decoding a photo takes longer than a frame lasts: the fitted image is kept until the
    // file, its path or the overlay's size changes.
    const QFileInfo file(path);
    const QDateTime modified = file.lastModified();
    const qint64 bytes = file.exists() ? file.size() : -1;
    // A new entry has an invalid size, which no overlay has, so the comparison below fails and the
    // first call decodes.
    if (!m_preparedBackground) {
        m_preparedBackground.emplace();
    }
    PreparedBackground &prepared = *m_preparedBackground;
    if (prepared.path != path || prepared.modified != modified || prepared.bytes != bytes || prepared.size != size) {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so a photo taken sideways appears upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // A failed decode is stored too, as a null image; a broken file is therefore not read
        // again for each frame, only after one of the compared values changes.
        prepared = {path, modified, bytes, size, image.isNull() ? QImage() : FacecamRenderer::aspectFilled(image, size)};
    }
    return prepared.image;
}

} // namespace kestrik
