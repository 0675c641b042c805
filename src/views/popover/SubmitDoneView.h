#pragma once

#include "api/CreatedTask.h"
#include "features/capture/AttachmentUploadFailure.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The result of a task that was created: its name, whether its files arrived, and the
// ways on from there (retry the failed uploads, copy the link or a Git branch name, open
// the task, or leave the result for a new task).
class SubmitDoneView : public QWidget
{
    Q_OBJECT
public:
    SubmitDoneView(AppState &app, CreatedTask task, std::vector<AttachmentUploadFailure> failedUploads,
                   std::optional<QUuid> retryJobID, QWidget *parent = nullptr);

    void copyLink(const QString &link);
    void copyBranchName();

    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] bool copiedBranch() const { return m_copiedBranch; }

    // The buttons in their row, left to right (each null when not shown).
    [[nodiscard]] QPushButton *retryUploadsButton() const { return m_retryUploads; }
    [[nodiscard]] QPushButton *copyLinkButton() const { return m_copyLink; }
    [[nodiscard]] QPushButton *branchButton() const { return m_branch; }
    [[nodiscard]] QPushButton *openButton() const { return m_open; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

    // Gives the keyboard to "Done", as when the view appears.
    void takeKeyboard();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setCopied(bool value);
    void setCopiedBranch(bool value);
    void open();

    AppState &m_app;
    CreatedTask m_task;
    std::vector<AttachmentUploadFailure> m_failedUploads;
    std::optional<QUuid> m_retryJobID;
    bool m_copied = false;
    bool m_copiedBranch = false;
    bool m_appeared = false;

    QPushButton *m_retryUploads = nullptr;
    QPushButton *m_copyLink = nullptr;
    QPushButton *m_branch = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace kestrik::views
