#pragma once

#include "features/capture/attachments/screenrecording/FacecamBackend.h"

#include <QObject>

namespace kestrik::platform {

// The facecam module's entry: cameras through Qt Multimedia, person segmentation through
// OpenCV.
class FacecamModule final : public QObject, public FacecamBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.kestrikbar.FacecamBackend/1")
    Q_INTERFACES(kestrik::FacecamBackend)

public:
    std::shared_ptr<CameraCaptureSession> makeCaptureSession() override;
    std::shared_ptr<PersonSegmenter> makePersonSegmenter() override;
};

} // namespace kestrik::platform
