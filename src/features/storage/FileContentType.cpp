/*
 * Maps a file name to a content type through a fixed table, by the name's extension alone; the
 * file itself is never opened.
 */
#include "features/storage/FileContentType.h"

#include <QHash>

namespace kestrik {

QString fileContentType(const QString &filename)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},      {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},      {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},       {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
    };
    // Only what follows the last dot counts: "clip.old.MOV" gives "mov", while "a.tar.gz" gives
    // "gz", which is not in the table. A name ending in a dot has an empty extension and gets the
    // default too.
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return QStringLiteral("application/octet-stream");
    }
    return types.value(filename.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace kestrik
