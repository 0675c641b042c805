/*
 * Carries out the network steps of a submission: creating the task, sending its files and retrying
 * files that failed. Files go either to the service through the upload queue or to an external
 * store, one after another; in the second case the task gets links, in its description when the
 * upload comes before creation, in a comment when it is a retry. Errors from creation, store
 * uploads and posting the comment are caught and returned as results with user text. The
 * coroutines take their arguments by value, so these live on while a call is suspended.
 */
#include "features/capture/TaskSubmitter.h"

#include "api/AttachmentUploadError.h"
#include "api/KestrikEndpoints.h"
#include "features/capture/attachments/AttachmentLinkFormatter.h"
#include "support/ErrorText.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrik {

namespace {
// A URL that is not a local file gives an empty path and counts as missing, and so does a
// directory.
bool fileExists(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return !path.isEmpty() && QFileInfo(path).isFile();
}
} // namespace

// An empty clock is replaced by the real one, because calling an empty std::function would throw.
TaskSubmitter::TaskSubmitter(std::shared_ptr<KestrikClient> client, AttachmentUploadQueue &uploadQueue,
                             std::shared_ptr<SubmissionNotifier> notifier, std::function<PointInTime()> now)
    : m_client(std::move(client))
    , m_uploadQueue(uploadQueue)
    , m_notifier(std::move(notifier))
    , m_now(now ? std::move(now) : std::function<PointInTime()>(PointInTime::now))
{
}

QCoro::Task<SubmitJobResult> TaskSubmitter::createTask(SubmitJobPayload payload)
{
    // The exception is kept and turned into text after the try block, so a failed creation comes
    // back as a result without a task.
    std::exception_ptr error;
    std::optional<CreatedTask> created;
    try {
        created = co_await endpoints::createTask(m_client, payload.listID, payload.request);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_return SubmitJobResult{std::nullopt, {}, errorText(error)};
    }
    // A retried job can run long after it was frozen: a reminder whose time has passed
    // would fire at once, so it is left out.
    if (payload.reminderFireDate && m_notifier && *payload.reminderFireDate > m_now()) {
        // The creation error has already returned above, so the created task is present here. The
        // notifier is optional, and a fire date equal to now is left out as well.
        try {
            m_notifier->scheduleReminder(created->name, created->url, *payload.reminderFireDate);
        } catch (...) {
            // The task exists whatever becomes of its reminder: reporting the creation as
            // failed would offer a retry that creates it a second time.
        }
    }
    co_return SubmitJobResult{std::move(created), {}, std::nullopt};
}

// Tries every file in order and puts each into exactly one of two lists, stored with its address
// or failed with a reason; one failure does not stop the rest.
QCoro::Task<TaskSubmitter::ExternalUploads> TaskSubmitter::uploadToExternal(
    std::vector<StagedAttachment> attachments, std::shared_ptr<ExternalStorageProvider> provider,
    UploadProgress onProgress)
{
    ExternalUploads out;
    const int total = static_cast<int>(attachments.size());
    for (int i = 0; i < total; ++i) {
        const StagedAttachment &attachment = attachments[static_cast<std::size_t>(i)];
        // Reported before the file is checked, so missing files count too: three files give 1 of
        // 3, 2 of 3 and 3 of 3 even when the second is gone.
        if (onProgress) {
            onProgress(i + 1, total);
        }
        // Checked just before this file's own turn, since it may disappear while earlier ones
        // upload.
        if (!fileExists(attachment.fileURL)) {
            out.failures.push_back(
                AttachmentUploadFailure{QUuid::createUuid(), attachment, AttachmentUploadError::fileMissing().errorDescription()});
            continue;
        }
        std::exception_ptr error;
        QUrl address;
        try {
            address = co_await provider->upload(attachment.fileURL, attachment.filename);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            out.failures.push_back(AttachmentUploadFailure{QUuid::createUuid(), attachment, errorText(error)});
        } else {
            out.stored.emplace_back(attachment, std::move(address));
        }
    }
    co_return out;
}

// Must run before the task is created, because the links become part of the description in the
// request.
QCoro::Task<TaskSubmitter::PreUploadResult> TaskSubmitter::preUploadToExternal(
    SubmitJobPayload payload, std::shared_ptr<ExternalStorageProvider> provider, UploadProgress onProgress)
{
    // The attachments are passed as a copy; the payload itself is moved into the result only after
    // the uploads have ended.
    ExternalUploads uploads = co_await uploadToExternal(payload.attachments, std::move(provider), std::move(onProgress));
    PreUploadResult result{std::move(payload), std::move(uploads.failures)};
    // With nothing stored the description stays exactly as it was, possibly unset.
    if (!uploads.stored.empty()) {
        std::vector<AttachmentLink> links;
        for (const auto &[attachment, address] : uploads.stored) {
            links.push_back(AttachmentLink{attachment.filename, address});
        }
        result.modifiedPayload.request.markdownDescription =
            AttachmentLinkFormatter::appendLinks(result.modifiedPayload.request.markdownDescription, links);
    }
    // No file of this job goes to the service afterwards, not even a failed one: the
    // failures are retried as a whole later.
    result.modifiedPayload.attachments.clear();
    co_return result;
}

// Hands the files to the queue together with the client and returns the failures it reports.
QCoro::Task<std::vector<AttachmentUploadFailure>> TaskSubmitter::uploadAttachments(
    QString taskID, std::vector<StagedAttachment> attachments, UploadProgress onProgress)
{
    co_return co_await m_uploadQueue.enqueue(std::move(taskID), std::move(attachments), m_client, std::move(onProgress));
}

// The task already exists, so its description is not touched: the links of all files stored in
// this run go out in one comment.
QCoro::Task<std::vector<AttachmentUploadFailure>> TaskSubmitter::retryUploadsToExternal(
    QString taskID, std::vector<StagedAttachment> attachments, std::shared_ptr<ExternalStorageProvider> provider,
    PhaseCallback onPhase)
{
    UploadProgress progress;
    // Without a phase callback the progress function stays empty, which the upload loop checks
    // before calling it.
    if (onPhase) {
        progress = [onPhase](int current, int total) { onPhase(ForegroundSubmitPhase::uploading(current, total)); };
    }
    // Kept because the list is moved into the upload below, while the error path still needs every
    // file in its original order.
    const std::vector<StagedAttachment> ordered = attachments;
    ExternalUploads uploads = co_await uploadToExternal(std::move(attachments), std::move(provider), progress);
    // No file was stored, so there is no link to post and no comment is made.
    if (uploads.stored.empty()) {
        co_return uploads.failures;
    }
    std::vector<AttachmentLink> links;
    for (const auto &[attachment, address] : uploads.stored) {
        links.push_back(AttachmentLink{attachment.filename, address});
    }
    std::exception_ptr error;
    try {
        // Named, not a temporary inside the co_await: GCC 12 may destroy such a temporary twice.
        CommentRequest comment{AttachmentLinkFormatter::appendLinks(std::nullopt, links)};
        co_await endpoints::postComment(m_client, taskID, std::move(comment));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The files reached the store, but the task never got their links: for the user
        // they did not arrive, so they stay failed and are kept for another retry.
        const QString message = errorText(error);
        std::vector<AttachmentUploadFailure> failures;
        // With files A, B and C, where B failed to upload and the comment failed too, the result
        // is A with the comment's error, B with its own upload error and C with the comment's
        // error.
        for (const StagedAttachment &attachment : ordered) {
            const auto earlier = std::find_if(uploads.failures.begin(), uploads.failures.end(),
                                              [&](const auto &f) { return f.attachment.id == attachment.id; });
            if (earlier != uploads.failures.end()) {
                failures.push_back(*earlier);
            } else {
                failures.push_back(AttachmentUploadFailure{QUuid::createUuid(), attachment, message});
            }
        }
        co_return failures;
    }
    // The comment was posted, so only files that never reached the store remain failed.
    co_return uploads.failures;
}

// The counterpart for files that go to the service itself: it only translates progress into phases
// and leaves the work to uploadAttachments.
QCoro::Task<std::vector<AttachmentUploadFailure>> TaskSubmitter::retryUploads(
    QString taskID, std::vector<StagedAttachment> attachments, PhaseCallback onPhase)
{
    UploadProgress progress;
    if (onPhase) {
        progress = [onPhase](int current, int total) { onPhase(ForegroundSubmitPhase::uploading(current, total)); };
    }
    co_return co_await uploadAttachments(std::move(taskID), std::move(attachments), std::move(progress));
}

} // namespace kestrik
