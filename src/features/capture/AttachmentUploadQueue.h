#pragma once

#include "api/KestrikClient.h"
#include "features/capture/AttachmentUploadFailure.h"
#include "features/capture/StagedAttachment.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kestrik {

// Progress of a file batch: the 1-based file about to go, and the number of files.
using UploadProgress = std::function<void(int current, int total)>;

// The app-wide serial queue of uploads to the service's attachment endpoint. One task's
// batch of files is uploaded at a time, batches in the order they arrived; each caller is
// resumed with its batch's failures before the next batch starts, so uploads of jobs that
// run side by side never interleave. Main thread only.
class AttachmentUploadQueue : public QObject
{
    Q_OBJECT
public:
    explicit AttachmentUploadQueue(QObject *parent = nullptr);
    ~AttachmentUploadQueue() override;

    // The one queue of the process.
    static AttachmentUploadQueue &shared();

    // Uploads `attachments` to task `taskID` once the batches before it are done, and gives
    // the files that could not be uploaded, in file order. Never fails.
    QCoro::Task<std::vector<AttachmentUploadFailure>> enqueue(QString taskID, std::vector<StagedAttachment> attachments,
                                                              std::shared_ptr<KestrikClient> client,
                                                              UploadProgress onProgress);

    [[nodiscard]] bool isProcessing() const noexcept { return m_isProcessing; }
    [[nodiscard]] std::size_t pendingCount() const noexcept { return m_pending.size(); }

private:
    struct PendingUpload;
    struct Awaiter;

    void startProcessingIfNeeded();
    void finishProcessing();
    QCoro::Task<void> process(std::shared_ptr<PendingUpload> batch);

    std::deque<std::shared_ptr<PendingUpload>> m_pending;
    bool m_isProcessing = false;
};

} // namespace kestrik
