#include "features/capture/attachments/DropHandling.h"

#include "features/capture/attachments/AttachmentStaging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace kestrik::DropHandling {

namespace {
// The state one drop shares between its workers and its delivery.
struct PendingDrop
{
    AttachmentCollector collector;
    std::atomic<int> outstanding{0};
    Completion completion;
    // Only read on the main thread; a drop whose view is gone delivers nothing.
    QPointer<QObject> context;
    bool hasContext = false;
};

void deliver(const std::shared_ptr<PendingDrop> &drop)
{
    // Posted to the application object, which outlives every drop; the view is checked
    // on arrival.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [drop] {
            if (drop->hasContext && !drop->context) {
                return;
            }
            drop->completion(drop->collector.items());
        },
        Qt::QueuedConnection);
}

void stage(const DropItem &item, AttachmentCollector &collector)
{
    std::optional<StagedAttachment> staged;
    if (item.offersFile()) {
        staged = AttachmentStaging::stage(*item.fileURL);
    } else if (!item.image.isNull()) {
        staged = AttachmentStaging::stage(item.image);
    } else {
        for (const QByteArray &encoded : item.encodedImages) {
            const QImage image = QImage::fromData(encoded);
            if (!image.isNull()) {
                staged = AttachmentStaging::stage(image);
                break;
            }
        }
    }
    if (staged) {
        collector.append(std::move(*staged));
    }
}
} // namespace

const QStringList &acceptedTypes()
{
    static const QStringList types{QStringLiteral("text/uri-list"), QStringLiteral("image/*")};
    return types;
}

bool accepts(const QMimeData &mimeData)
{
    // Whether an offered address is a local file is only known from the data, at the drop;
    // a drop of web addresses then adds nothing.
    for (const QString &format : mimeData.formats()) {
        if (format == QLatin1String("text/uri-list") || format.startsWith(QLatin1String("image/"))
            || format == QLatin1String("application/x-qt-image")) {
            return true;
        }
    }
    return false;
}

std::vector<DropItem> dropItems(const QMimeData &mimeData)
{
    std::vector<DropItem> items;
    if (mimeData.formats().isEmpty()) {
        return items;
    }
    for (const QUrl &url : mimeData.urls()) {
        if (url.isLocalFile()) {
            items.push_back(DropItem{url, {}, {}});
        }
    }
    if (!items.empty()) {
        return items;
    }
    DropItem image;
    // Every image format: the first may not decode (a format no plug-in reads, or broken
    // bytes) where a later one does. Decoding waits for the worker thread.
    for (const QString &format : mimeData.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            QByteArray encoded = mimeData.data(format);
            if (!encoded.isEmpty()) {
                image.encodedImages.push_back(std::move(encoded));
            }
        }
    }
    if (image.encodedImages.empty() && mimeData.hasImage()) {
        image.image = qvariant_cast<QImage>(mimeData.imageData());
    }
    items.push_back(std::move(image));
    return items;
}

bool handle(const QMimeData &mimeData, Completion completion, QObject *context)
{
    return handle(dropItems(mimeData), std::move(completion), context);
}

bool handle(std::vector<DropItem> items, Completion completion, QObject *context)
{
    if (items.empty()) {
        return false;
    }
    auto drop = std::make_shared<PendingDrop>();
    drop->completion = std::move(completion);
    drop->context = context;
    drop->hasContext = context != nullptr;

    std::vector<DropItem> usable;
    for (DropItem &item : items) {
        if (item.offersFile() || item.offersImage()) {
            usable.push_back(std::move(item));
        }
    }
    if (usable.empty()) {
        deliver(drop);
        return true;
    }
    // Counted before any worker starts, so an early finisher cannot deliver too soon.
    drop->outstanding = static_cast<int>(usable.size());
    for (DropItem &item : usable) {
        QThreadPool::globalInstance()->start([drop, item = std::move(item)] {
            stage(item, drop->collector);
            if (drop->outstanding.fetch_sub(1) == 1) {
                deliver(drop);
            }
        });
    }
    return true;
}

} // namespace kestrik::DropHandling
