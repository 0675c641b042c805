/*
 * Hands out a new Qt camera session or OpenCV segmenter on each call, so callers share one only by
 * passing its pointer on.
 */
#include "platform/facecam/FacecamModule.h"

#include "platform/facecam/OpenCvPersonSegmenter.h"
#include "platform/facecam/QtCameraSession.h"

namespace kestrik::platform {

std::shared_ptr<CameraCaptureSession> FacecamModule::makeCaptureSession()
{
    return QtCameraSession::make();
}

std::shared_ptr<PersonSegmenter> FacecamModule::makePersonSegmenter()
{
    return std::make_shared<OpenCvPersonSegmenter>();
}

} // namespace kestrik::platform
