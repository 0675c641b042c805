#pragma once

#include "platform/ScreenshotCapture.h"

#include <memory>

namespace kestrik::platform {

// The desktop's Screenshot portal (org.freedesktop.portal.Screenshot), interactive: the
// desktop shows its own picker. The portal keeps its picture where the desktop puts
// screenshots; a copy goes into the private temporary file, so the caller's file is ours
// to delete. When the portal has no screenshot service behind it (the call fails, or the
// request ends other than by the user's choice), `fallback` takes the screenshot instead.
class PortalScreenshotCapture : public ScreenshotCapture
{
public:
    explicit PortalScreenshotCapture(std::unique_ptr<ScreenshotCapture> fallback);
    ~PortalScreenshotCapture() override;

    QCoro::Task<std::optional<QUrl>> capture() override;

    // Whether the session bus has (or can start) the desktop portal.
    static bool isOffered();

    // The request object the portal will use for `handleToken`, from our unique bus name:
    // known before the call, so the answer cannot be missed.
    static QString requestPath(const QString &uniqueName, const QString &handleToken);

private:
    std::unique_ptr<ScreenshotCapture> m_fallback;
};

} // namespace kestrik::platform
