/*
 * Collects path segments unescaped and escapes them only in encoded(), so a slash inside a fixed
 * piece splits it, while one inside an identifier marks the path invalid.
 */
#include "api/ApiPath.h"

#include <QUrl>

namespace kestrik {

ApiPath::ApiPath(QString fixed)
{
    add(fixed);
}

ApiPath &ApiPath::add(const QString &fixed)
{
    // Empty pieces are dropped, so "/v//l/" adds just "v" and "l".
    const auto pieces = fixed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        m_segments.push_back(piece);
    }
    return *this;
}

bool ApiPath::isValidIdentifier(const QString &identifier)
{
    return !identifier.isEmpty() && identifier != QStringLiteral(".") && identifier != QStringLiteral("..")
        && !identifier.contains(QLatin1Char('/'));
}

ApiPath &ApiPath::id(const QString &identifier)
{
    // Once false, m_valid stays false; the bad identifier is still appended, so segments() shows
    // it.
    m_valid = m_valid && isValidIdentifier(identifier);
    m_segments.push_back(identifier);
    return *this;
}

QString ApiPath::encoded() const
{
    QStringList parts;
    parts.reserve(m_segments.size());
    for (const QString &segment : m_segments) {
        parts.push_back(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace kestrik
