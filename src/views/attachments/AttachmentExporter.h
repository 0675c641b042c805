#pragma once

#include <QString>
#include <QUrl>

namespace kestrik::views {

// Saves a copy of a file where the user chooses: a modal save dialog that opens in the
// Downloads folder with `suggestedName`. Returns when the user is done with it, and with
// the warning shown when the copy fails. A file already at the chosen place is replaced
// only by a complete copy.
namespace AttachmentExporter {

void save(const QUrl &fileURL, const QString &suggestedName);

} // namespace AttachmentExporter
} // namespace kestrik::views
