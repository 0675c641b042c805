#pragma once

#include "api/KSTaskSummary.h"
#include "features/myday/MyDayRowFace.h"
#include "support/PointInTime.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace kestrik::views {

class ActionChip;
class MyDayRowContext;

// One task of the Tasks tab: its status dot, its name on at most two lines (after an arrow
// for a subtask), a line with its list and due moment (red once past), and an action bar:
// "Copy link", "Copy Git branch name", "Remind me", "Change status" and "More actions"
// ("Mark complete", "Move due date…", "Open in Kestrik"). Indented 18 per level of depth,
// with a separator under it from where its content starts.
//
// An action that changes the task in the service disables the whole bar until the service
// has answered; a failure's text goes to the context, a success redraws the badge. A
// completed task leaves the list, and its row with it, while the request still finishes
// its steps: those never touch a row that is gone. A copy shows a check mark for a moment.
// The statuses of the task's list are loaded when the row comes on screen, so the status
// menu is ready when opened.
//
// The row lays out its parts itself, so that a list can know its height without making it
// (heightFor()).
class MyDayRow : public QWidget
{
    Q_OBJECT
public:
    MyDayRow(std::shared_ptr<MyDayRowContext> context, KSTaskSummary task, int depth, QWidget *parent = nullptr);
    ~MyDayRow() override;

    // Shows another value of the task, or the same at another depth, keeping the row's state.
    void setTask(const KSTaskSummary &task, int depth);
    // Tells the task anew as the clock has it now: its due text and colour change with the
    // time. Redraws only what changed.
    void refreshFace();
    [[nodiscard]] const KSTaskSummary &task() const { return m_task; }
    [[nodiscard]] int depth() const { return m_depth; }
    [[nodiscard]] const MyDayRowFace &face() const { return m_face; }

    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    [[nodiscard]] bool copiedLink() const { return m_copiedLink; }
    [[nodiscard]] bool copiedBranch() const { return m_copiedBranch; }
    // Something of the row is still going on: an action, or a copy's check mark.
    [[nodiscard]] bool isBusy() const { return m_isWorking || m_copiedLink || m_copiedBranch; }

    [[nodiscard]] ActionChip *copyLinkButton() const { return m_copyLink; }
    [[nodiscard]] ActionChip *copyBranchButton() const { return m_copyBranch; }
    [[nodiscard]] ActionChip *remindButton() const { return m_remind; }
    [[nodiscard]] ActionChip *statusButton() const { return m_status; }
    [[nodiscard]] ActionChip *moreButton() const { return m_more; }
    // The menus, made now if they were not yet opened.
    QMenu *remindMenu();
    QMenu *statusMenu();
    QMenu *moreMenu();
    QMenu *dueDateMenu();
    // The bar's controls in keyboard order.
    [[nodiscard]] std::vector<QWidget *> controls() const;

    void copyLink();
    void copyBranchName();

    // The row's height at `width` for `task` at `depth`, separator included.
    static int heightFor(const KSTaskSummary &task, int depth, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Operation;

    void refreshBar();
    void placeBar();
    void setWorking(bool working);
    void setCopiedLink(bool copied);
    void setCopiedBranch(bool copied);
    void preloadStatuses();
    QMenu *makeRemindMenu();
    QMenu *makeStatusMenu();
    QMenu *makeMoreMenu();
    void fillStatusMenu();
    void scheduleReminder(const PointInTime &fireDate);
    void openInBrowser();
    void perform(const Operation &operation);

    std::shared_ptr<MyDayRowContext> m_context;
    KSTaskSummary m_task;
    int m_depth;
    MyDayRowFace m_face;
    bool m_isWorking = false;
    bool m_copiedLink = false;
    bool m_copiedBranch = false;

    ActionChip *m_copyLink;
    ActionChip *m_copyBranch;
    ActionChip *m_remind;
    ActionChip *m_status;
    ActionChip *m_more;
    QMenu *m_remindMenu = nullptr;
    QMenu *m_statusMenu = nullptr;
    QMenu *m_moreMenu = nullptr;
    QMenu *m_dueDateMenu = nullptr;
};

} // namespace kestrik::views
