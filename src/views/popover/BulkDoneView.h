#pragma once

#include "api/CreatedTask.h"
#include "features/capture/BulkFailure.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The result of a bulk job: the tasks it created (each opens on a click and has its own
// copy-link button), "Copy All Links", the lines that failed with their reasons and
// "Retry failed", and "Done".
class BulkDoneView : public QWidget
{
    Q_OBJECT
public:
    BulkDoneView(AppState &app, std::vector<CreatedTask> created, std::vector<BulkFailure> failures,
                 std::optional<QUuid> retryJobID, QWidget *parent = nullptr);

    void copyAllLinks();
    void copyTaskLink(const CreatedTask &task);

    [[nodiscard]] const std::optional<QString> &copiedTaskID() const { return m_copiedTaskID; }
    [[nodiscard]] bool copiedAll() const { return m_copiedAll; }

    // The scroll area of the created tasks; null when none was created.
    [[nodiscard]] QScrollArea *createdTaskList() const { return m_list; }
    // Per created task, in order: its title button and its copy button (null without a link).
    [[nodiscard]] QAbstractButton *titleButton(std::size_t index) const { return m_rows.at(index).title; }
    [[nodiscard]] QToolButton *copyButton(std::size_t index) const { return m_rows.at(index).copy; }
    // Null when not shown.
    [[nodiscard]] QPushButton *copyAllButton() const { return m_copyAll; }
    [[nodiscard]] QPushButton *retryFailedButton() const { return m_retryFailed; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

    // Gives the keyboard to "Done", as when the view appears.
    void takeKeyboard();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Row
    {
        QString taskID;
        QAbstractButton *title = nullptr;
        QToolButton *copy = nullptr;
    };

    QWidget *createdTaskRow(const CreatedTask &task, QWidget *parent);
    void scheduleCopyReset();
    void showMarks();

    AppState &m_app;
    std::vector<CreatedTask> m_created;
    std::vector<BulkFailure> m_failures;
    std::optional<QUuid> m_retryJobID;
    std::optional<QString> m_copiedTaskID;
    bool m_copiedAll = false;
    bool m_appeared = false;

    std::vector<Row> m_rows;
    QScrollArea *m_list = nullptr;
    QPushButton *m_copyAll = nullptr;
    QPushButton *m_retryFailed = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace kestrik::views
