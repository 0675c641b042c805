#pragma once

#include "features/capture/StagedAttachment.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace kestrik::DropHandling {

// The content the composer's drop target takes: file addresses, then images.
const QStringList &acceptedTypes();

// Whether a drag offers a kind of content the composer can take (file addresses or an
// image), judged by the formats it offers alone: asked on every move of a drag, it reads
// none of the drag's data, which another program may have to produce on demand.
bool accepts(const QMimeData &mimeData);

// One dropped item, read out of the drop's data on the main thread (the data belongs to
// the drag and goes away with the drop event): a local file, or image bytes still to be
// decoded, or a decoded in-process image, or nothing the composer can use.
struct DropItem
{
    std::optional<QUrl> fileURL;
    // The bytes of each image format the drop offered, in its order of preference; the
    // first that decodes is the image.
    std::vector<QByteArray> encodedImages;
    QImage image;

    [[nodiscard]] bool offersFile() const { return fileURL.has_value(); }
    [[nodiscard]] bool offersImage() const { return !encodedImages.empty() || !image.isNull(); }
};

// The items of a drop, in the drop's order: one per local file; when the drop carries no
// local file, its image; when it carries neither, one item that offers nothing; an empty
// drop has none. A file is never also taken as an image.
std::vector<DropItem> dropItems(const QMimeData &mimeData);

// Gathers one drop's staged attachments from the worker threads, in finishing order.
class AttachmentCollector
{
public:
    void append(StagedAttachment attachment)
    {
        const QMutexLocker locker(&m_lock);
        m_items.append(std::move(attachment));
    }

    [[nodiscard]] QList<StagedAttachment> items() const
    {
        const QMutexLocker locker(&m_lock);
        return m_items;
    }

private:
    QList<StagedAttachment> m_items;
    mutable QMutex m_lock;
};

using Completion = std::function<void(QList<StagedAttachment>)>;

// Stages a drop: each item on a worker thread, all at once (a file is referenced in place,
// an image written to a private PNG named like a pasted one); what failed is left out. The
// whole list reaches `completion` once, on the main thread, after this returns, unless
// `context` is gone by then. False for an empty drop, and the completion is then never
// called. Main thread.
bool handle(const QMimeData &mimeData, Completion completion, QObject *context = nullptr);

// The same for items already read out of a drop.
bool handle(std::vector<DropItem> items, Completion completion, QObject *context = nullptr);

} // namespace kestrik::DropHandling
