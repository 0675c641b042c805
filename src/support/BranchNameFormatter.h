#pragma once

#include <QString>

#include <optional>

namespace kestrik::BranchNameFormatter {

inline constexpr const char *taskIdPlaceholder = ":taskId:";
inline constexpr const char *taskNamePlaceholder = ":taskName:";
inline constexpr const char *usernamePlaceholder = ":username:";
inline constexpr const char *defaultTemplate = ":taskId:_:taskName:_:username:";
inline constexpr int maximumLength = 60;

// The id by which the service's Git integration links a branch to its task: the custom id
// when there is a non-empty one, otherwise "KS-" and the task id.
QString linkableTaskID(const QString &taskID, const std::optional<QString> &customTaskID);

// Fills `branchTemplate` (empty or blank means the default template) with the task and user,
// keeping only A–Z a–z 0–9 - _ . / and shaping the result into a name Git accepts for a
// branch, at most 60 characters. Never empty: when nothing usable is left the result is the
// linkable task id as it is.
QString branchName(const QString &taskID, const QString &taskName, const std::optional<QString> &customTaskID,
                   const std::optional<QString> &username, const QString &branchTemplate);

} // namespace kestrik::BranchNameFormatter
