/*
 * Uploads a task's attachments one after another and collects the failed ones with their error
 * text. uploadAll() awaits upload() for each through one sender, so the order follows the list and
 * a failed upload does not stop the next. upload() checks size and presence first, then hands the
 * sender either the bytes read into memory or the file's path.
 */
#include "features/capture/AttachmentBatchUploader.h"

#include "api/AttachmentUploadError.h"
#include "api/KSError.h"
#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "support/ErrorText.h"
#include "support/FileError.h"
#include "support/IsolatedCallback.h"

#include <QFile>
#include <QFileInfo>

namespace kestrik::AttachmentBatchUploader {

QCoro::Task<std::vector<AttachmentUploadFailure>> uploadAll(QString taskID, std::vector<StagedAttachment> attachments,
                                                            std::shared_ptr<KestrikClient> client,
                                                            UploadProgress onProgress)
{
    std::vector<AttachmentUploadFailure> failures;
    const UploadProgress progress = isolatedCallback(std::move(onProgress));
    ClientAttachmentSender sender(std::move(client));
    const int total = static_cast<int>(attachments.size());
    for (int i = 0; i < total; ++i) {
        const StagedAttachment &attachment = attachments[static_cast<std::size_t>(i)];
        // Reported before the upload starts and counted from 1: three attachments give 1 of 3, 2
        // of 3, 3 of 3, failed ones included.
        if (progress) {
            progress(i + 1, total);
        }
        std::exception_ptr error;
        try {
            co_await upload(attachment, taskID, sender);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            failures.push_back(AttachmentUploadFailure{QUuid::createUuid(), attachment, errorText(error)});
        }
    }
    co_return failures;
}

// The attachment and task id are taken by value, so the coroutine owns them while suspended. The
// sender is only referenced and must outlive the task, as it does while uploadAll() awaits it.
QCoro::Task<void> upload(StagedAttachment attachment, QString taskID, AttachmentSender &sender)
{
    std::optional<std::int64_t> size = attachment.fileSizeBytes;
    if (!size) {
        size = AttachmentSizeLimits::fileSize(attachment.fileURL);
    }
    // A size that is still unknown passes this check, and a file that is not a video is then read
    // into memory below.
    if (size && *size > AttachmentSizeLimits::hardLimit) {
        throw KSError::server(std::nullopt,
                              QStringLiteral("Attachment exceeds Kestrik's size limit (")
                                  + AttachmentSizeLimits::formattedSize(*size) + QStringLiteral(")."),
                              std::nullopt);
    }
    const QString localPath = attachment.fileURL.toLocalFile();
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile()) {
        throw AttachmentUploadError::fileMissing();
    }
    ApiPath path = ApiPath(QStringLiteral("task")).id(taskID).add(QStringLiteral("attachment"));
    if (!attachment.isVideo && (!size || *size <= inMemoryLimit)) {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw FileError(FileError::Operation::Open, localPath, file.errorString());
        }
        // readAll() has no way to report a failure itself, so error() tells a failed read from an
        // empty file.
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            throw FileError(FileError::Operation::Read, localPath, file.errorString());
        }
        co_await sender.upload(std::move(path), std::move(bytes), attachment.filename);
    } else {
        // Every video, and any file too large to hold in memory: a recording is never read whole.
        co_await sender.uploadFromFile(std::move(path), localPath, attachment.filename);
    }
}

} // namespace kestrik::AttachmentBatchUploader
