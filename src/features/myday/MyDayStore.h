#pragma once

#include "api/KSTaskSummary.h"
#include "features/myday/TaskQueryFilters.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The user's open tasks shown in the Tasks tab, and the due count of the status item's
// badge. The task list itself lives here so every store behaves alike when the central
// state empties it on an account change; fetching is the concrete store's.
//
// `tasks` announces only real changes. Main thread only.
class MyDayStore : public QObject
{
    Q_OBJECT
public:
    using Tasks = std::vector<KSTaskSummary>;

    Q_PROPERTY(Tasks tasks READ tasks WRITE setTasks NOTIFY tasksChanged)

    explicit MyDayStore(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] const Tasks &tasks() const { return m_tasks; }
    void setTasks(const Tasks &value)
    {
        if (value == m_tasks) {
            return;
        }
        m_tasks = value;
        Q_EMIT tasksChanged();
    }

    // Tasks due by the end of today, overdue ones included.
    [[nodiscard]] virtual int dueCount() const = 0;

    // Loads every page of the workspace's matching tasks and replaces the list; with no
    // workspace it empties the list. Never fails to its caller.
    virtual QCoro::Task<void> refresh(std::optional<QString> teamID, TaskQueryFilters filters) = 0;

Q_SIGNALS:
    void tasksChanged();

private:
    Tasks m_tasks;
};

} // namespace kestrik
