#pragma once

#include <QString>

namespace kestrik {

// The content type a store is told for a file, by the last extension of its name in lower
// case (png, jpg/jpeg, gif, webp, mov, mp4/m4v, txt, pdf); application/octet-stream for
// any other or none.
QString fileContentType(const QString &filename);

} // namespace kestrik
