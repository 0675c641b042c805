#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace kestrik {

// One file waiting for upload with a task. Lives in memory only: the draft, the frozen
// jobs, the failed jobs kept for retry and the upload failures hold it.
struct StagedAttachment
{
    QUuid id;
    QUrl fileURL; // a local file
    QString filename; // shown in the attachment strip and used as the upload's file name
    bool isImage = false;
    bool isVideo = false;
    std::optional<std::int64_t> fileSizeBytes;
    std::optional<double> durationSeconds; // length of a recording
    // Written by the app itself (an image from memory: pasted, dropped, a screenshot; a
    // recording moved in): no copy of it lies outside the app's private folder.
    bool isAppsOwn = false;

    bool operator==(const StagedAttachment &) const = default;
};

} // namespace kestrik
