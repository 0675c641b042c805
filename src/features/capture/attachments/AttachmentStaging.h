#pragma once

#include "features/capture/StagedAttachment.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace kestrik {

// The one entrance through which a file becomes an attachment of the draft, and the
// maker of the private copies a submission job owns while it runs.
//
// Every operation is synchronous, keeps no shared state and may run on any thread; a
// failure gives no result and says nothing. Files the user brings are referenced in
// place; only images held in memory, recordings and job copies are written, each as a
// private temporary file (see PrivateTempFiles). A copy that cannot be completed is
// removed again, so no partial file is left behind.
namespace AttachmentStaging {

// An image that exists only in memory (pasted, dropped, a screenshot), written as PNG
// under `suggestedName` (used as given) or "Pasted image <time>.png". Its size is left
// unknown.
std::optional<StagedAttachment> stage(const QImage &image, const std::optional<QString> &suggestedName = std::nullopt);

// What the clipboard holds: its local files in order (those that do not exist are
// skipped, and images are then not looked at), else its image.
QList<StagedAttachment> stage(const QMimeData &pasteboard);

// A file the user dropped or pasted, referenced in place with its size measured now.
std::optional<StagedAttachment> stage(const QUrl &fileURL);

// A finished recording, moved (or copied) into a private temporary file once its size
// passes the attachment size rule; the source stays where it is on any failure.
std::optional<StagedAttachment> stage(const QUrl &recordingAt, std::optional<double> duration, bool move);

// Whether `attachment` is a recording this staging moved or copied into the private folder:
// the app's own copy, which nothing else holds.
bool isStagedRecording(const StagedAttachment &attachment);

// A private copy of `attachment`'s file for a submission job, with a new id. None when the
// file is gone or cannot be copied; `failure`, when given, then says why in a sentence.
std::optional<StagedAttachment> pinForBackgroundJob(const StagedAttachment &attachment, QString *failure = nullptr);

// Whether a lower-cased extension names an image or a video; everything else is a
// document.
bool isImageExtension(const QString &extension);
bool isVideoExtension(const QString &extension);

} // namespace AttachmentStaging
} // namespace kestrik
