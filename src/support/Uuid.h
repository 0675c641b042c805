#pragma once

#include <QString>
#include <QUuid>

namespace kestrik {

// A new random UUID in upper-case canonical text (no braces), as stored and named
// throughout the program.
inline QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace kestrik
