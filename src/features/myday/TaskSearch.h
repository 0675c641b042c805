#pragma once

#include "api/KSTaskSummary.h"

#include <QString>
#include <QStringList>

namespace kestrik {

// The words of a search query: white space and line breaks trimmed at both ends, folded
// for search (case and accents), split at every white-space character. None for a blank
// query.
QStringList taskSearchTokens(const QString &query);

// Whether every token occurs in the task's searchable text: its name, id, list name,
// status name and assignees (user name, else e-mail, else "User " and the id), folded the
// same way. The custom task id and the address are not searched.
bool taskMatchesSearch(const KSTaskSummary &task, const QStringList &tokens);

// The task's searchable text, folded: what taskMatchesSearch() looks in. A list searched
// key after key keeps these, so each keystroke only looks for the tokens.
QString taskSearchText(const KSTaskSummary &task);
// Whether every token occurs in a text made by taskSearchText().
bool searchTextMatches(const QString &searchText, const QStringList &tokens);

} // namespace kestrik
