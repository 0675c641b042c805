/*
 * Runs one Qt camera at a time and passes its frames on as mirrored pictures. configure() replaces
 * the camera, startRunning() starts it, and Qt's signals then report back: activity into an atomic
 * flag, errors into a text behind a mutex, frames through the sink to the handler list. The sink
 * and the list outlive each camera, so receivers stay registered when the camera is changed.
 */
#include "platform/facecam/QtCameraSession.h"

#include "platform/facecam/VideoFramePicture.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QThread>

#include <cmath>
#include <limits>

namespace kestrik::platform {

namespace {

CameraDevice toDevice(const QCameraDevice &device)
{
    CameraDevice::Position position = CameraDevice::Position::unspecified;
    if (device.position() == QCameraDevice::FrontFace) {
        position = CameraDevice::Position::front;
    } else if (device.position() == QCameraDevice::BackFace) {
        position = CameraDevice::Position::back;
    }
    return {device.id(), device.description(), position};
}

} // namespace

std::shared_ptr<CameraCaptureSession> QtCameraSession::make()
{
    // QObjects of the camera belong to the main thread: the last owner may be the
    // recording's writer thread, so the session is deleted from the event loop.
    return std::shared_ptr<QtCameraSession>(new QtCameraSession, [](QtCameraSession *session) {
        // On the session's own thread it is deleted at once; elsewhere deleteLater() only posts
        // the deletion, which needs that thread's event loop to run.
        if (QThread::currentThread() == session->thread()) {
            delete session;
        } else {
            session->deleteLater();
        }
    });
}

QtCameraSession::QtCameraSession()
{
    m_capture.setVideoSink(&m_sink);
    // Emitted on the camera's streaming thread: convert there, not on the main thread.
    connect(&m_sink, &QVideoSink::videoFrameChanged, this,
            [handlers = m_handlers](const QVideoFrame &frame) {
                // Without receivers the frame is dropped before the costly conversion.
                if (handlers->isEmpty()) {
                    return;
                }
                const QImage picture = pictureFromVideoFrame(frame);
                // A frame that could not be converted is skipped, so receivers get no null picture
                // from here.
                if (!picture.isNull()) {
                    handlers->deliver(picture.mirrored(true, false));
                }
            },
            Qt::DirectConnection);
}

QtCameraSession::~QtCameraSession()
{
    // The camera is stopped and detached while the capture session and sink still exist; only then
    // is the sink taken off.
    releaseCamera();
    m_capture.setVideoSink(nullptr);
}

QList<CameraDevice> QtCameraSession::availableCameras() const
{
    QList<CameraDevice> devices;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &input : inputs) {
        devices.append(toDevice(input));
    }
    return devices;
}

std::optional<CameraDevice> QtCameraSession::defaultCamera() const
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    return toDevice(device);
}

std::optional<QString> QtCameraSession::configure(const CameraDevice &camera)
{
    // The earlier camera goes first, even if the new one turns out to be missing: after a failure
    // the session has no camera, and startRunning() does nothing.
    releaseCamera();
    QCameraDevice chosen;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &input : inputs) {
        // CameraDevice carries only the identifier, so the Qt device is looked up again among
        // those connected now.
        if (input.id() == camera.id) {
            chosen = input;
        }
    }
    if (chosen.isNull()) {
        return QStringLiteral("The camera is no longer connected.");
    }
    m_camera = std::make_unique<QCamera>(chosen);
    // With no usable format listed, preferredFormat() returns a null one and the camera keeps its
    // own choice.
    if (const QCameraFormat format = preferredFormat(chosen.videoFormats()); !format.isNull()) {
        m_camera->setCameraFormat(format);
    }
    connect(m_camera.get(), &QCamera::activeChanged, this, [this](bool active) { m_isActive = active; });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError) {
            setFailure(text);
        }
    });
    m_capture.setCamera(m_camera.get());
    return std::nullopt;
}

void QtCameraSession::startRunning()
{
    if (!m_camera) {
        return;
    }
    {
        // Cleared before start(), not after it, so an error raised while starting is kept. The
        // lock ends before the call because setFailure() takes the same mutex and may run inside
        // start().
        const std::lock_guard lock(m_failureMutex);
        m_failure.reset();
    }
    m_camera->start();
}

void QtCameraSession::stopRunning()
{
    // From another thread the stop is only queued: the camera may still deliver, and isRunning()
    // may still be true, when this returns.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { stopRunning(); }, Qt::QueuedConnection);
        return;
    }
    if (m_camera) {
        m_camera->stop();
    }
    m_isActive = false;
}

std::optional<QString> QtCameraSession::failure() const
{
    const std::lock_guard lock(m_failureMutex);
    return m_failure;
}

void QtCameraSession::setFailure(const QString &text)
{
    const std::lock_guard lock(m_failureMutex);
    // An error without a text still gets one, so failure() never reports it as an empty message.
    m_failure = text.isEmpty() ? QStringLiteral("The camera reported an error.") : text;
}

void QtCameraSession::releaseCamera()
{
    if (!m_camera) {
        return;
    }
    // Stopped, then detached, then destroyed, so the capture session never refers to a deleted
    // camera.
    m_camera->stop();
    m_capture.setCamera(nullptr);
    m_camera.reset();
    m_isActive = false;
}

// The lowest score wins: 0 is an uncompressed 640 × 480 at 24 or more frames a second. The same
// size as JPEG scores 0.5 and still beats an uncompressed 1280 × 720, three times the area, at ln
// 3 ≈ 1.1; at 15 frames a second it scores 2 and loses to both.
QCameraFormat QtCameraSession::preferredFormat(const QList<QCameraFormat> &formats)
{
    constexpr double wantedArea = 640.0 * 480.0;
    QCameraFormat best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const QCameraFormat &format : formats) {
        const QSize size = format.resolution();
        if (size.isEmpty()) {
            continue;
        }
        // Distance in area, as a ratio, so 320 × 240 and 1280 × 960 count alike.
        double score = std::abs(std::log(size.width() * static_cast<double>(size.height()) / wantedArea));
        if (format.maxFrameRate() < 24) {
            score += 2;
        }
        if (format.pixelFormat() == QVideoFrameFormat::Format_Jpeg) {
            score += 0.5;
        }
        // Strictly less, so the first of several equal formats is kept.
        if (score < bestScore) {
            bestScore = score;
            best = format;
        }
    }
    return best;
}

} // namespace kestrik::platform
