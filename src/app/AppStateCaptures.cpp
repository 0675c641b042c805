// Screenshots, finished recordings and pasted files on their way into the draft, and those
// kept for the next task while a submission stays on show.

#include "app/AppState.h"

#include "features/capture/attachments/AttachmentStaging.h"
#include "support/PrivateTempFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kestrik {

namespace {

QStringList stagedRecordingsOf(const TaskDraft::Attachments &attachments)
{
    QStringList paths;
    for (const StagedAttachment &attachment : attachments) {
        if (AttachmentStaging::isStagedRecording(attachment)) {
            paths << attachment.fileURL.toLocalFile();
        }
    }
    return paths;
}

bool holds(const std::vector<DraftCapture> &captures, const QString &path)
{
    return std::any_of(captures.begin(), captures.end(), [&](const DraftCapture &capture) {
        return capture.attachment.fileURL.toLocalFile() == path;
    });
}

TaskDraft::Attachments attachmentsOf(const std::vector<DraftCapture> &captures)
{
    TaskDraft::Attachments attachments;
    for (const DraftCapture &capture : captures) {
        attachments.push_back(capture.attachment);
    }
    return attachments;
}

} // namespace

QCoro::Task<void> AppState::takeCapture(DraftCapture capture)
{
    const bool startsNewTask = capture.startsNewTask;
    // In line with what may wait already, so that a result giving way below hands them
    // over together, in order.
    m_keptCaptures.push_back(std::move(capture));
    Q_EMIT keptCapturesChanged();
    if (startsNewTask) {
        // The new task is shown on the "Create" tab, where a finished result with nothing
        // left to retry ends as "Done" does.
        setActiveTab(PopoverTab::compose);
        dismissFinishedSubmit();
    }
    co_await handOverKeptCaptures();
}

QCoro::Task<void> AppState::handOverKeptCaptures()
{
    if (m_foregroundSubmit || m_keptCaptures.empty()) {
        co_return;
    }
    const std::vector<DraftCapture> kept = takeKeptCaptures();
    const TaskDraft::Attachments attachments = attachmentsOf(kept);
    // The last one that begins a new task.
    const auto opening = std::find_if(kept.rbegin(), kept.rend(),
                                      [](const DraftCapture &capture) { return capture.startsNewTask; });
    if (opening == kept.rend()) {
        m_draft->appendAttachments(attachments);
        co_return;
    }
    // Each one that begins a new task would have started it afresh: the last one's
    // template is the one that stays.
    QPointer<AppState> self(this);
    const AppSettings settings = m_settings->settings();
    const auto found = std::find_if(settings.templates.begin(), settings.templates.end(), [&](const TaskTemplate &t) {
        return opening->templateID && t.id == *opening->templateID;
    });
    if (found == settings.templates.end()) {
        ++m_draftTurns;
        m_draft->reset(settings.defaultReminderLeadMinutes);
        m_draft->setAttachments(attachments);
        co_return;
    }
    // Applying the template starts the fresh draft and fills it at once; the captures join
    // it right then, not once its list has been looked up: a task sent meanwhile takes them
    // along, and nothing is put into a draft that has moved on by then (sent, or emptied by
    // an account change).
    QCoro::Task<void> applying = applyTemplate(*found);
    m_draft->setAttachments(attachments);
    m_capturesAwaitingList = kept;
    co_await std::move(applying);
    if (self && m_capturesAwaitingList == kept) {
        m_capturesAwaitingList.clear();
    }
}

std::vector<DraftCapture> AppState::takeKeptCaptures()
{
    std::vector<DraftCapture> kept = std::exchange(m_keptCaptures, {});
    if (!kept.empty()) {
        Q_EMIT keptCapturesChanged();
    }
    return kept;
}

void AppState::discardKeptCaptures()
{
    QString privateFolder;
    try {
        privateFolder = PrivateTempFiles::directory();
    } catch (const TempFileError &) {
        // Nothing of ours can be there.
    }
    std::vector<DraftCapture> dropped = takeKeptCaptures();
    // Those a template's list look-up still waits on are dropped with the draft they went
    // into; a draft kept behind a submission on show still holds them.
    const TaskDraft::Attachments &inDraft = m_draft->attachments();
    for (DraftCapture &capture : std::exchange(m_capturesAwaitingList, {})) {
        if (std::find(inDraft.begin(), inDraft.end(), capture.attachment) == inDraft.end()) {
            dropped.push_back(std::move(capture));
        }
    }
    for (const DraftCapture &capture : dropped) {
        const QString path = capture.attachment.fileURL.toLocalFile();
        if (!privateFolder.isEmpty() && QFileInfo(path).absolutePath() == privateFolder) {
            QFile::remove(path);
        }
    }
}

void AppState::letGoOfRecordingsLeftBehind()
{
    const QStringList inDraft = stagedRecordingsOf(m_draft->attachments());
    for (const QString &path : std::exchange(m_draftRecordings, inDraft)) {
        if (!inDraft.contains(path) && !holds(m_keptCaptures, path) && !holds(m_capturesAwaitingList, path)) {
            QFile::remove(path);
        }
    }
}

QStringList AppState::recordingsTakenBySubmission() const
{
    if (!m_foregroundSubmit || m_isBulkMode) {
        return {};
    }
    if (const auto *failed = m_foregroundSubmit->phase.as<ForegroundSubmitPhase::Failed>();
        failed && !failed->retryJobID) {
        return {};
    }
    return m_draftRecordings;
}

void AppState::backToEditing()
{
    if (m_foregroundSubmit) {
        if (const auto *failed = m_foregroundSubmit->phase.as<ForegroundSubmitPhase::Failed>();
            failed && failed->retryJobID) {
            m_submitQueue->discardFailed(*failed->retryJobID);
        }
    }
    setForegroundSubmit(std::nullopt);
    // They were kept for the next task, which is this one again: they are added to it, and
    // nothing of what was sent is replaced.
    m_draft->appendAttachments(attachmentsOf(takeKeptCaptures()));
}

void AppState::takePastedFiles(const TaskDraft::Attachments &files)
{
    if (!m_foregroundSubmit) {
        m_draft->appendAttachments(files);
        return;
    }
    // The draft behind the submission still holds what was sent, and every way on to the
    // next task starts that one afresh: the files wait for it with the captures.
    if (files.empty()) {
        return;
    }
    for (const StagedAttachment &file : files) {
        m_keptCaptures.push_back(DraftCapture{file, DraftCapture::Kind::file, false, std::nullopt});
    }
    Q_EMIT keptCapturesChanged();
}

} // namespace kestrik
