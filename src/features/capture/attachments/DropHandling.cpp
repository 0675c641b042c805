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
    } else if (!item.encodedImage.isEmpty()) {
        const QImage image = QImage::fromData(item.encodedImage);
        if (!image.isNull()) {
            staged = AttachmentStaging::stage(image);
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
    for (const DropItem &item : dropItems(mimeData)) {
        if (item.offersFile() || item.offersImage()) {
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
    for (const QString &format : mimeData.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            image.encodedImage = mimeData.data(format);
            if (!image.encodedImage.isEmpty()) {
                break;
            }
        }
    }
    if (image.encodedImage.isEmpty() && mimeData.hasImage()) {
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
