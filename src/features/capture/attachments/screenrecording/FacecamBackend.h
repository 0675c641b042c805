#pragma once

#include "features/capture/attachments/screenrecording/PersonSegmenter.h"
#include "platform/camera/CameraCaptureSession.h"

#include <QObject>

#include <memory>

namespace kestrik {

// The camera and person segmentation behind the facecam. The real one lives in a module
// that is loaded when the facecam is first switched on (see FacecamBackendLoader), so
// neither the camera libraries nor the segmentation model are loaded at the app's start.
class FacecamBackend
{
public:
    virtual ~FacecamBackend() = default;

    // A new camera session without a camera chosen. Main thread.
    virtual std::shared_ptr<platform::CameraCaptureSession> makeCaptureSession() = 0;
    // A segmenter of the module's person model. Any thread.
    virtual std::shared_ptr<PersonSegmenter> makePersonSegmenter() = 0;
};

} // namespace kestrik

#define KestrikFacecamBackend_iid "app.kestrikbar.FacecamBackend/1"
Q_DECLARE_INTERFACE(kestrik::FacecamBackend, KestrikFacecamBackend_iid)
