#pragma once

#include "platform/ScreenshotCapture.h"

#include <QImage>

namespace kestrik::platform {

// A screenshot tool for tests: writes the image it was given into a fresh private file, or
// gives nothing when it has no image (a cancelled selection). Counts its captures.
class FakeScreenshotCapture : public ScreenshotCapture
{
public:
    void setNextImage(QImage image) { m_image = std::move(image); }
    [[nodiscard]] int captureCount() const { return m_captures; }

    QCoro::Task<std::optional<QUrl>> capture() override
    {
        ++m_captures;
        const std::optional<QString> destination = newDestination();
        if (!destination) {
            co_return std::nullopt;
        }
        const bool written = !m_image.isNull() && m_image.save(*destination, "PNG");
        co_return finish(written, *destination);
    }

private:
    QImage m_image;
    int m_captures = 0;
};

} // namespace kestrik::platform
