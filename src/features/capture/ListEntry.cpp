/*
 * Joins the space, the optional folder and the list name into one readable path.
 */
#include "features/capture/ListEntry.h"

namespace kestrik {

QString ListEntry::displayPath() const
{
    static const QString separator = QStringLiteral(" › ");
    QString path = spaceName;
    if (folderName) {
        path += separator + *folderName;
    }
    return path + separator + list.name;
}

} // namespace kestrik
