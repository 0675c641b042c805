/*
 * Holds the rules and texts for signing in with a personal token; the texts take the token prefix
 * from appinfo.
 */
#include "features/popover/SignInRules.h"

#include "support/TextTrimming.h"
#include "support/WebAddress.h"

#include "kestrik/AppInfo.h"

namespace kestrik::SignInRules {

bool isConnectEnabled(const QString &token, bool isBusy)
{
    // A lone line break enables Connect, yet connectToken() reduces it to nothing, so the caller
    // has to check its result.
    return !isBusy && !trimWhitespaces(token).isEmpty();
}

QString connectToken(const QString &fieldText)
{
    return trimWhitespacesAndNewlines(fieldText);
}

QString tokenPlaceholder()
{
    return QStringLiteral("Personal API token (%1…)").arg(QString::fromUtf8(appinfo::personalTokenPrefix));
}

QString tokenPrompt()
{
    return QString::fromUtf8(appinfo::personalTokenPrefix) + QStringLiteral("…");
}

QUrl tokenHelpAddress()
{
    return WebAddress::join(WebAddress::webApp(), {QStringLiteral("settings"), QStringLiteral("apps")});
}

} // namespace kestrik::SignInRules
