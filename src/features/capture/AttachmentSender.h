#pragma once

#include "api/ApiPath.h"
#include "api/KestrikClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestrik {

// The two ways one file reaches a task's attachment endpoint: its bytes held in memory,
// or streamed from the file so that it is never held in memory whole. Each throws the
// upload's failure.
class AttachmentSender
{
public:
    virtual ~AttachmentSender() = default;

    virtual QCoro::Task<void> upload(ApiPath path, QByteArray fileData, QString filename) = 0;
    virtual QCoro::Task<void> uploadFromFile(ApiPath path, QString filePath, QString filename) = 0;
};

// The service client's own two upload operations, with their attempts and waits.
class ClientAttachmentSender final : public AttachmentSender
{
public:
    explicit ClientAttachmentSender(std::shared_ptr<KestrikClient> client);

    QCoro::Task<void> upload(ApiPath path, QByteArray fileData, QString filename) override;
    QCoro::Task<void> uploadFromFile(ApiPath path, QString filePath, QString filename) override;

private:
    std::shared_ptr<KestrikClient> m_client;
};

} // namespace kestrik
