#pragma once

#include "api/ApiPath.h"
#include "api/HttpSession.h"
#include "api/KestrikClient.h"
#include "api/TaskAttachment.h"
#include "support/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestrik {

// Attaches files to an existing task by posting them as multipart form data, one file per
// request, on the client's upload session. Each upload makes up to five attempts and
// waits between them as UploadRetryPolicy says.
//
// The uploader may be a temporary: a running upload keeps its client alive by itself.
class AttachmentUploader
{
public:
    explicit AttachmentUploader(std::shared_ptr<KestrikClient> client);

    // Sends bytes held in memory (small files). A transport failure ends as
    // KSError::network.
    QCoro::Task<TaskAttachment> upload(ApiPath path, QByteArray fileData, QString filename,
                                       CancellationToken token = CancellationToken::none()) const;

    // Streams the file at `filePath`: each attempt first writes its multipart body to a
    // private temporary file off the main thread, sends that file and removes it, however
    // the attempt ends. The file is sent by the upload session's sendStreamed() (libcurl, the
    // session's time-outs, no redirects followed). A transport failure ends as the
    // TransportError itself; a file that cannot be read ends as FileError, at once.
    QCoro::Task<TaskAttachment> uploadFromFile(ApiPath path, QString filePath, QString filename,
                                               CancellationToken token = CancellationToken::none()) const;

    // The attachment of a reply, or the KSError it means. Differs from the JSON requests'
    // mapping: an empty or id-less success is an error, and a 429 is passed to the
    // attempts loop instead of being waited on here.
    static TaskAttachment decodeUploadResponse(const HttpResponse &response);

private:
    std::shared_ptr<KestrikClient> m_client;
};

} // namespace kestrik
