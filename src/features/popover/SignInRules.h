#pragma once

#include <QString>
#include <QUrl>

namespace kestrik::SignInRules {

// Connect is offered once the field holds something other than spaces and tabs and no
// attempt is running. Line breaks count as content here; connectToken() drops them.
bool isConnectEnabled(const QString &token, bool isBusy);

// The text sent for sign-in: the field without white space or line breaks at either end;
// empty means there is nothing to send.
QString connectToken(const QString &fieldText);

// "Personal API token (ks_…)", with the service's token prefix.
QString tokenPlaceholder();

// The prefix of a personal token followed by "…": the prompt of a token field that has a
// title of its own.
QString tokenPrompt();

// Where the user finds a token: the web application's "/settings/apps".
QUrl tokenHelpAddress();

} // namespace kestrik::SignInRules
