/*
 * Holds what the capture tools share: newDestination() names a fresh file, the tool writes to it,
 * and finish() hands it over or deletes it. makeScreenshotCapture() picks the tool once, when
 * called, so a portal that appears later is not noticed by the object it returned.
 */
#include "platform/ScreenshotCapture.h"

#include "platform/MaimScreenshotCapture.h"
#include "platform/PortalScreenshotCapture.h"
#include "support/PrivateTempFiles.h"
#include "support/Uuid.h"

#include <QFile>
#include <QFileInfo>

namespace kestrik::platform {

namespace {
bool isNonEmptyPng(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).size() < 1 || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // A file shorter than the signature reads back fewer bytes and so fails the comparison.
    return file.read(signature.size()) == signature;
}
} // namespace

std::optional<QString> ScreenshotCapture::newDestination()
{
    try {
        return PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-shot-") + newUuidString() + QStringLiteral(".png"));
    } catch (const TempFileError &) {
        // Only a temporary-file error becomes an empty result; other exceptions pass through.
        return std::nullopt;
    }
}

std::optional<QUrl> ScreenshotCapture::finish(bool succeeded, const QString &destination)
{
    if (succeeded && isNonEmptyPng(destination)) {
        return QUrl::fromLocalFile(destination);
    }
    // Reached after a cancel as well, when there may be no file; remove() then just returns false.
    QFile::remove(destination);
    return std::nullopt;
}

std::unique_ptr<ScreenshotCapture> makeScreenshotCapture()
{
    auto fallback = std::make_unique<MaimScreenshotCapture>();
    if (PortalScreenshotCapture::isOffered()) {
        return std::make_unique<PortalScreenshotCapture>(std::move(fallback));
    }
    return fallback;
}

} // namespace kestrik::platform
