#pragma once

#include "api/KestrikClient.h"
#include "features/capture/AttachmentSender.h"
#include "features/capture/AttachmentUploadFailure.h"
#include "features/capture/AttachmentUploadQueue.h"
#include "features/capture/StagedAttachment.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace kestrik {

// Sends one batch of files to a task's attachment endpoint, one after the other: checks
// each against the service's size limit and for presence, then sends small non-video
// files from memory and everything else streamed from the file.
namespace AttachmentBatchUploader {

// Largest non-video file read whole into memory (5 MiB).
inline constexpr std::int64_t inMemoryLimit = 5'242'880;

// Tries every file once and gives the failures in file order. Reports (i, n) on the main
// thread before file i; nothing for an empty batch and nothing after the last file. A
// report that throws does not stop the file or the batch.
QCoro::Task<std::vector<AttachmentUploadFailure>> uploadAll(QString taskID, std::vector<StagedAttachment> attachments,
                                                            std::shared_ptr<KestrikClient> client,
                                                            UploadProgress onProgress);

// One file, through `sender`'s in-memory upload for a non-video of at most
// `inMemoryLimit` bytes (or of unknown size), else through its streamed upload. Throws
// the failure (KSError, AttachmentUploadError, FileError or a transport failure of the
// client).
QCoro::Task<void> upload(StagedAttachment attachment, QString taskID, AttachmentSender &sender);

} // namespace AttachmentBatchUploader
} // namespace kestrik
