#pragma once

#include "api/KestrikClient.h"
#include "features/capture/AttachmentUploadFailure.h"
#include "features/capture/AttachmentUploadQueue.h"
#include "features/capture/ForegroundSubmitPhase.h"
#include "features/capture/SubmitJobPayload.h"
#include "features/capture/SubmitJobResult.h"
#include "features/storage/ExternalStorageProvider.h"
#include "features/reminders/SubmissionNotifier.h"
#include "support/PointInTime.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrik {

// The service-facing steps of one submission job or upload retry, made for one run and
// dropped after it. No operation fails to its caller: failures come back as values.
class TaskSubmitter
{
public:
    struct PreUploadResult
    {
        SubmitJobPayload modifiedPayload; // links in the description, no attachments
        std::vector<AttachmentUploadFailure> failures;
    };

    TaskSubmitter(std::shared_ptr<KestrikClient> client, AttachmentUploadQueue &uploadQueue,
                  std::shared_ptr<SubmissionNotifier> notifier, std::function<PointInTime()> now);

    // Posts the task; on success schedules the payload's reminder when its time is still
    // ahead, under the name the service replied with. Once the service has created the
    // task the result is the created task, even when its reminder cannot be scheduled.
    QCoro::Task<SubmitJobResult> createTask(SubmitJobPayload payload);

    // Sends every file to the external store and writes the links of those that arrived
    // into the description. The returned payload never carries attachments.
    QCoro::Task<PreUploadResult> preUploadToExternal(SubmitJobPayload payload,
                                                     std::shared_ptr<ExternalStorageProvider> provider,
                                                     UploadProgress onProgress);

    // Sends the files to the task through the app-wide upload queue.
    QCoro::Task<std::vector<AttachmentUploadFailure>> uploadAttachments(QString taskID,
                                                                        std::vector<StagedAttachment> attachments,
                                                                        UploadProgress onProgress);

    // Sends the files to the external store again and posts their links as one comment on
    // the task. When the comment cannot be posted, the files whose links it carried are
    // failures too, with the comment's error text: the task did not get them.
    QCoro::Task<std::vector<AttachmentUploadFailure>> retryUploadsToExternal(QString taskID,
                                                                             std::vector<StagedAttachment> attachments,
                                                                             std::shared_ptr<ExternalStorageProvider> provider,
                                                                             PhaseCallback onPhase);

    // Sends the files to the task again through the upload queue.
    QCoro::Task<std::vector<AttachmentUploadFailure>> retryUploads(QString taskID,
                                                                   std::vector<StagedAttachment> attachments,
                                                                   PhaseCallback onPhase);

    [[nodiscard]] const std::shared_ptr<KestrikClient> &client() const noexcept { return m_client; }

private:
    struct ExternalUploads
    {
        std::vector<std::pair<StagedAttachment, QUrl>> stored; // in file order
        std::vector<AttachmentUploadFailure> failures;
    };
    static QCoro::Task<ExternalUploads> uploadToExternal(std::vector<StagedAttachment> attachments,
                                                         std::shared_ptr<ExternalStorageProvider> provider,
                                                         UploadProgress onProgress);

    std::shared_ptr<KestrikClient> m_client;
    AttachmentUploadQueue &m_uploadQueue;
    std::shared_ptr<SubmissionNotifier> m_notifier;
    std::function<PointInTime()> m_now;
};

} // namespace kestrik
