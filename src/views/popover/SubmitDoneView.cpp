/*
 * Shows the result of a created task: its name, how its uploads went and a row of buttons. The
 * constructor builds all of it from the values handed in, and which buttons exist depends on the
 * task's address and on the failed uploads. Afterwards only the two state lines and the labels of
 * the copy buttons change. Retry, open and done act on the submission through AppState, while the
 * copy buttons leave the result on show and switch to "Copied" until their reset runs.
 */
#include "views/popover/SubmitDoneView.h"

#include "app/AppState.h"
#include "support/BranchNameFormatter.h"
#include "views/WebLinkOpener.h"
#include "views/popover/CappedLabel.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/ResultViewParts.h"
#include "views/style/PopoverColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {
// The resting look of the two copy buttons, which they return to when "Copied" is over.
const QString linkLabel = QStringLiteral("Copy Link");
const QString linkSymbol = QStringLiteral("link");
const QString branchLabel = QStringLiteral("Branch");
const QString branchSymbol = QStringLiteral("arrow.triangle.branch");

// One entry of the list used when two or more uploads failed: the file name with its message
// beneath. A single failure is written as one line of text instead.
QWidget *failureEntry(const AttachmentUploadFailure &failure, QWidget *parent)
{
    auto *entry = new QWidget(parent);
    auto *column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *name = new CappedLabel(failure.attachment.filename, 1, entry);
    name->setFont(textFont(TextStyle::callout, QFont::Medium));
    column->addWidget(name);
    auto *message = new CappedLabel(failure.message, 2, entry);
    message->setFont(textFont(TextStyle::caption));
    message->setColor(PopoverColors::secondary(entry->palette()));
    column->addWidget(message);
    return entry;
}
} // namespace

// The task and the failures are moved into the members, so the body must read m_task and
// m_failedUploads: the parameters no longer hold the values.
SubmitDoneView::SubmitDoneView(AppState &app, CreatedTask task, std::vector<AttachmentUploadFailure> failedUploads,
                               std::optional<QUuid> retryJobID, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_task(std::move(task))
    , m_failedUploads(std::move(failedUploads))
    , m_retryJobID(retryJobID)
{
    setObjectName(QStringLiteral("submitDone"));
    setMinimumHeight(180);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // This stretch and the one added last share the spare height, which keeps the content centred
    // when it is shorter than the view.
    column->addStretch(1);

    // Also true for a task that had no attachments, since only failures are counted.
    const bool allArrived = m_failedUploads.empty();
    column->addWidget(ResultViewParts::symbol(allArrived ? QStringLiteral("checkmark.circle.fill")
                                                         : QStringLiteral("exclamationmark.triangle.fill"),
                                              34, allArrived ? PopoverColors::green() : PopoverColors::orange(), this),
                      0, Qt::AlignHCenter);

    auto *name = new CappedLabel(m_task.name, 2, this);
    name->setObjectName(QStringLiteral("taskName"));
    name->setFont(textFont(TextStyle::headline));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);

    if (allArrived) {
        auto *status = ResultViewParts::secondaryText(QStringLiteral("Task created"), TextStyle::callout, this);
        status->setObjectName(QStringLiteral("status"));
        column->addWidget(status, 0, Qt::AlignHCenter);
    } else if (m_failedUploads.size() == 1) {
        const AttachmentUploadFailure &failure = m_failedUploads.front();
        // File name and message are joined into one wrapped line, such as "plan.pdf: Too large"
        // for a failure of plan.pdf with the message "Too large".
        auto *status = ResultViewParts::secondaryText(failure.attachment.filename + QStringLiteral(": ") + failure.message,
                                                      TextStyle::callout, this);
        status->setObjectName(QStringLiteral("status"));
        status->setAlignment(Qt::AlignCenter);
        status->setWordWrap(true);
        column->addWidget(status);
    } else {
        auto *failures = new QVBoxLayout;
        failures->setSpacing(6);
        // At least two failures get here, so the plural fits every count.
        auto *count = ResultViewParts::secondaryText(
            QString::number(m_failedUploads.size()) + QStringLiteral(" attachments failed to upload"),
            TextStyle::callout, this);
        count->setObjectName(QStringLiteral("status"));
        failures->addWidget(count);
        for (const AttachmentUploadFailure &failure : m_failedUploads) {
            failures->addWidget(failureEntry(failure, this));
        }
        column->addLayout(failures);
    }

    // Both lines hide themselves while they have nothing to say, and a hidden widget takes no room
    // in the layout.
    column->addWidget(ResultViewParts::templateListLine(m_app, this));
    column->addWidget(ResultViewParts::keptCapturesLine(m_app, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Failures without a job id offer no retry. The click handler dereferences the id untested and
    // relies on this condition.
    if (!m_failedUploads.empty() && m_retryJobID) {
        m_retryUploads = ResultViewParts::button(QStringLiteral("Retry uploads"), this);
        connect(m_retryUploads, &QPushButton::clicked, this, [this] { m_app.retryForegroundSubmit(*m_retryJobID); });
        if (m_task.url) {
            // Five buttons do not fit the popover's width: the retry leads on a row of its own.
            column->addWidget(m_retryUploads, 0, Qt::AlignHCenter);
        } else {
            buttons->addWidget(m_retryUploads);
        }
    }
    // Without an address the copy, branch and open buttons are not made. The handlers of "Copy
    // Link" and "Open in Kestrik" dereference the address untested, which holds because their
    // buttons exist only here.
    if (m_task.url) {
        // Made without text: setCopied(false) below writes the label and the symbol. The same goes
        // for the branch button and setCopiedBranch(false).
        m_copyLink = ResultViewParts::button(QString(), this);
        m_copyLink->setAccessibleName(QStringLiteral("Copy task link"));
        connect(m_copyLink, &QPushButton::clicked, this, [this] { copyLink(*m_task.url); });
        buttons->addWidget(m_copyLink);

        m_branch = ResultViewParts::button(QString(), this);
        m_branch->setToolTip(QStringLiteral("Copy Git branch name"));
        m_branch->setAccessibleName(QStringLiteral("Copy Git branch name"));
        connect(m_branch, &QPushButton::clicked, this, &SubmitDoneView::copyBranchName);
        buttons->addWidget(m_branch);

        m_open = ResultViewParts::prominentButton(QStringLiteral("Open in Kestrik"), this);
        connect(m_open, &QPushButton::clicked, this, &SubmitDoneView::open);
        buttons->addWidget(m_open);
        setCopied(false);
        setCopiedBranch(false);
    }
    m_done = ResultViewParts::button(QStringLiteral("Done"), this);
    // The result is over: the next task starts from an empty composer.
    connect(m_done, &QPushButton::clicked, this, [this] { m_app.dismissForegroundSubmit(); });
    // "Done" is no default button (that look is the prominent one's), so Return on it is
    // handled apart.
    ResultViewParts::pressOnReturn(m_done);
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

void SubmitDoneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard leaves with the composer: it lands on "Done", the one button whose press
    // loses nothing, since keys meant for a new task may still come (Space presses a
    // focused button). Return ends the result there and Shift+Tab walks the row.
    if (!m_appeared) {
        // Later shows, as when the popover is opened again, leave the focus where the user had
        // taken it.
        m_appeared = true;
        takeKeyboard();
    }
}

// Also called by SignedInPopoverView when the keyboard has to come back to the content. "Done" is
// made in every case, so there is always a button to take it.
void SubmitDoneView::takeKeyboard()
{
    m_done->setFocus(Qt::OtherFocusReason);
}

void SubmitDoneView::copyLink(const QString &link)
{
    CopyFeedback::copyText(link);
    setCopied(true);
    CopyFeedback::scheduleReset(this, [this] { setCopied(false); });
}

// The user and the branch name format are read at each press, so a changed setting counts at once.
// With nobody signed in, the formatter gets no user name.
void SubmitDoneView::copyBranchName()
{
    std::optional<QString> username;
    if (const auto &user = m_app.authState().user()) {
        username = user->displayName();
    }
    CopyFeedback::copyText(BranchNameFormatter::branchName(m_task.id, m_task.name, m_task.customTaskID, username,
                                                           m_app.settings().settings().branchNameFormat));
    setCopiedBranch(true);
    // Link and branch keep separate states and resets, so copying one leaves the other button's
    // label alone.
    CopyFeedback::scheduleReset(this, [this] { setCopiedBranch(false); });
}

void SubmitDoneView::setCopied(bool value)
{
    m_copied = value;
    // The button is missing for a task without an address; the value is still recorded then.
    if (m_copyLink != nullptr) {
        ResultViewParts::showCopyState(m_copyLink, value, linkLabel, linkSymbol);
    }
}

void SubmitDoneView::setCopiedBranch(bool value)
{
    m_copiedBranch = value;
    if (m_branch != nullptr) {
        ResultViewParts::showCopyState(m_branch, value, branchLabel, branchSymbol);
    }
}

// Strict parsing makes a malformed address an invalid QUrl instead of having Qt repair it.
void SubmitDoneView::open()
{
    // Only web addresses reach the browser; the result ends either way.
    WebLinkOpener::open(QUrl(*m_task.url, QUrl::StrictMode));
    // Last on purpose: the change of state can make the popover replace this view, which
    // swapWidget() hides at once and deletes later, so the handler can still return.
    m_app.dismissForegroundSubmit();
}

} // namespace kestrik::views
