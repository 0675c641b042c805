/*
 * Finds tasks by folding query and task text alike and testing for plain substrings.
 * taskSearchTokens() prepares the query once, taskSearchText() prepares each task, and
 * searchTextMatches() compares the two.
 */
#include "features/myday/TaskSearch.h"

#include "api/UserDisplayName.h"
#include "support/TextFolding.h"
#include "support/TextTrimming.h"

namespace kestrik {

namespace {

QString searchableText(const KSTaskSummary &task)
{
    QStringList assignees;
    for (const KSUser &user : task.assignees.value_or(std::vector<KSUser>{})) {
        assignees << userDisplayName(user.username, user.email, user.id);
    }
    const QString listName = task.list && task.list->name ? *task.list->name : QString();
    const QString statusName = task.status ? task.status->status : QString();
    // Tokens hold no white space, so the line breaks keep a token from matching across two fields.
    return QStringList{task.name, task.id, listName, statusName, assignees.join(QLatin1Char(' '))}.join(
        QLatin1Char('\n'));
}

} // namespace

QStringList taskSearchTokens(const QString &query)
{
    const QString folded = foldedForSearch(trimWhitespacesAndNewlines(query));
    QStringList tokens;
    QString current;
    for (const QChar c : folded) {
        if (c.isSpace()) {
            // Skips the empty word between neighbouring spaces: "Fix  login" gives two tokens, not
            // three.
            if (!current.isEmpty()) {
                tokens << current;
                current.clear();
            }
            continue;
        }
        current += c;
    }
    // The last word has no space after it to close it.
    if (!current.isEmpty()) {
        tokens << current;
    }
    return tokens;
}

QString taskSearchText(const KSTaskSummary &task)
{
    return foldedForSearch(searchableText(task));
}

bool searchTextMatches(const QString &searchText, const QStringList &tokens)
{
    // Words may occur in any order and inside longer words; with no tokens, each text matches.
    for (const QString &token : tokens) {
        if (!searchText.contains(token)) {
            return false;
        }
    }
    return true;
}

bool taskMatchesSearch(const KSTaskSummary &task, const QStringList &tokens)
{
    return searchTextMatches(taskSearchText(task), tokens);
}

} // namespace kestrik
