/*
 * Doubles each ampersand: "R&D" becomes "R&&D", which Qt draws as "R&D".
 */
#include "views/MenuText.h"

namespace kestrik::views {

QString literalMenuText(const QString &name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace kestrik::views
