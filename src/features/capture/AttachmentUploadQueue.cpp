#include "features/capture/AttachmentUploadQueue.h"

#include "features/capture/AttachmentBatchUploader.h"
#include "support/ErrorText.h"

#include <QScopeGuard>

namespace kestrik {

// One waiting batch, and the caller suspended until its failures are known.
struct AttachmentUploadQueue::PendingUpload
{
    QString taskID;
    std::vector<StagedAttachment> attachments;
    std::shared_ptr<KestrikClient> client;
    UploadProgress onProgress;
    std::coroutine_handle<> continuation;
    std::vector<AttachmentUploadFailure> failures;
};

// Suspends the caller, files its batch and starts the queue when it is idle.
struct AttachmentUploadQueue::Awaiter
{
    AttachmentUploadQueue *queue;
    std::shared_ptr<PendingUpload> batch;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        batch->continuation = handle;
        queue->m_pending.push_back(batch);
        queue->startProcessingIfNeeded();
    }
    std::vector<AttachmentUploadFailure> await_resume() { return std::move(batch->failures); }
};

AttachmentUploadQueue::AttachmentUploadQueue(QObject *parent)
    : QObject(parent)
{
}

AttachmentUploadQueue::~AttachmentUploadQueue() = default;

AttachmentUploadQueue &AttachmentUploadQueue::shared()
{
    static AttachmentUploadQueue *queue = new AttachmentUploadQueue(); // lives as long as the process
    return *queue;
}

QCoro::Task<std::vector<AttachmentUploadFailure>> AttachmentUploadQueue::enqueue(QString taskID,
                                                                                 std::vector<StagedAttachment> attachments,
                                                                                 std::shared_ptr<KestrikClient> client,
                                                                                 UploadProgress onProgress)
{
    auto batch = std::make_shared<PendingUpload>();
    batch->taskID = std::move(taskID);
    batch->attachments = std::move(attachments);
    batch->client = std::move(client);
    batch->onProgress = std::move(onProgress);
    // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
    Awaiter awaiter{this, std::move(batch)};
    std::vector<AttachmentUploadFailure> failures = co_await awaiter;
    co_return failures;
}

void AttachmentUploadQueue::startProcessingIfNeeded()
{
    if (m_isProcessing || m_pending.empty()) {
        return;
    }
    m_isProcessing = true;
    auto batch = std::move(m_pending.front());
    m_pending.pop_front();
    process(std::move(batch)); // runs on by itself; it resumes the caller when done
}

QCoro::Task<void> AttachmentUploadQueue::process(std::shared_ptr<PendingUpload> batch)
{
    // Whatever happens to this batch, its caller is resumed and the queue moves on: a batch
    // that never ended would hold back every upload of the process.
    const auto next = qScopeGuard([this] { finishProcessing(); });
    std::exception_ptr error;
    try {
        batch->failures = co_await AttachmentBatchUploader::uploadAll(batch->taskID, batch->attachments, batch->client,
                                                                      batch->onProgress);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Which files arrived is unknown: all of them stay failed, so that a retry sends them.
        batch->failures = AttachmentUploadFailure::forEach(batch->attachments, errorText(error));
    }
    // The caller goes on first, up to its next suspension, so it has its failures before
    // the next batch's first progress report.
    batch->continuation.resume();
}

void AttachmentUploadQueue::finishProcessing()
{
    m_isProcessing = false;
    startProcessingIfNeeded();
}

} // namespace kestrik
