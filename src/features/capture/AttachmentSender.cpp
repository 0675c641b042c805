/*
 * Passes both kinds of upload on to an AttachmentUploader built for the one call over the shared
 * client; a failure it throws goes through the co_await to the caller.
 */
#include "features/capture/AttachmentSender.h"

#include "api/AttachmentUploader.h"

namespace kestrik {

ClientAttachmentSender::ClientAttachmentSender(std::shared_ptr<KestrikClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<void> ClientAttachmentSender::upload(ApiPath path, QByteArray fileData, QString filename)
{
    // The service's reply (the attachment record) is not needed: arriving is enough.
    const AttachmentUploader uploader(m_client);
    // The uploader is a local of this coroutine, so it lives until the awaited upload has ended.
    co_await uploader.upload(std::move(path), std::move(fileData), std::move(filename));
}

QCoro::Task<void> ClientAttachmentSender::uploadFromFile(ApiPath path, QString filePath, QString filename)
{
    const AttachmentUploader uploader(m_client);
    co_await uploader.uploadFromFile(std::move(path), std::move(filePath), std::move(filename));
}

} // namespace kestrik
