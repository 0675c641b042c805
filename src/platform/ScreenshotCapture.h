#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrik::platform {

// An interactive screenshot: the user picks a region (or cancels), and the picture lands in
// a private temporary file "kestrikbar-shot-<UUID>.png". Gives that file, a non-empty PNG,
// or nothing when the user cancelled or the tool failed; never throws. The caller owns
// the file and deletes it when done. Main thread; it never blocks while the user picks.
class ScreenshotCapture
{
public:
    virtual ~ScreenshotCapture() = default;
    virtual QCoro::Task<std::optional<QUrl>> capture() = 0;

    // A fresh destination in the private temporary folder; none when that folder cannot be
    // made safe.
    static std::optional<QString> newDestination();

    // The end of every capture: the file when `succeeded` and it is a non-empty PNG;
    // otherwise the file is removed (whatever the tool left there) and nothing is given.
    static std::optional<QUrl> finish(bool succeeded, const QString &destination);
};

// The desktop's Screenshot portal when the session bus offers one, else maim's region
// selection (slop).
std::unique_ptr<ScreenshotCapture> makeScreenshotCapture();

} // namespace kestrik::platform
