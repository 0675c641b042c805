/*
 * Follows a drop from its mime data to the list of staged attachments handed to a completion.
 * handle answers at once whether it takes the drop, loads in the background, and delivers later
 * through the main thread's event loop, so the tests must process events before they can see a
 * result. accepts is the cheap question asked during a drag and goes by formats alone. The two can
 * differ: plain text is turned down by accepts, while handle takes it and delivers an empty list.
 */
#include "features/capture/attachments/DropHandling.h"

#include "testsupport/CountingMimeData.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kestrik;

namespace {
// Records what a completion received, how often it ran and on which thread, so that a test can
// tell a missing delivery from an empty one.
struct Delivery
{
    int calls = 0;
    QList<StagedAttachment> attachments;
    QThread *thread = nullptr;
};

DropHandling::Completion recordInto(Delivery &delivery)
{
    // The completion holds a reference, so the Delivery has to outlive any call that may still be
    // on its way. The tests wait for the delivery or drain the pool and the event queue before it
    // goes out of scope.
    return [&delivery](QList<StagedAttachment> attachments) {
        ++delivery.calls;
        delivery.attachments = std::move(attachments);
        delivery.thread = QThread::currentThread();
    };
}

QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QImage smallImage()
{
    // The uneven 5 × 3 size makes the picture recognisable after it has been encoded, staged and
    // read back.
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
} // namespace

TEST(DropHandling, AnEmptyDropIsRefusedAndNothingIsDelivered)
{
    Delivery delivery;
    QMimeData empty;
    EXPECT_FALSE(DropHandling::handle(empty, recordInto(delivery)));
    // Gives a delivery that was wrongly queued the chance to arrive; without this the count would
    // be 0 either way.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 0);
}

TEST(DropHandling, DeliversOnceOnTheMainThreadAfterReturning)
{
    test::ScopedUserFolders folders;
    const QString a = writeFile(folders.root(), QStringLiteral("a.txt"), "alpha");
    const QString b = writeFile(folders.root(), QStringLiteral("b.pdf"), "bravo!");
    const QString gone = folders.root() + QStringLiteral("/gone.txt");

    struct Case
    {
        const char *what;
        std::function<void(QMimeData &)> fill;
        QStringList names; // sorted: loads finish in any order
        bool image;
    };
    // With no names and image false, the completion must still run once, with an empty list, so
    // that the caller learns that loading has ended.
    const std::vector<Case> cases{
        {"text only: accepted, nothing staged", [](QMimeData &m) { m.setText(QStringLiteral("hello")); }, {}, false},
        {"two files and one that no longer exists",
         [&](QMimeData &m) {
             // The missing file is dropped by itself and does not hold back the other two.
             m.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(gone), QUrl::fromLocalFile(b)});
         },
         {QStringLiteral("a.txt"), QStringLiteral("b.pdf")},
         false},
        {"a file that also carries an image: the file, in place",
         [&](QMimeData &m) {
             m.setUrls({QUrl::fromLocalFile(a)});
             m.setImageData(smallImage());
         },
         {QStringLiteral("a.txt")},
         false},
        {"an image alone: a pasted-image PNG", [](QMimeData &m) { m.setImageData(smallImage()); }, {}, true},
        {"encoded image bytes",
         [](QMimeData &m) { m.setData(QStringLiteral("image/png"), encoded(smallImage(), "PNG")); },
         {},
         true},
        {"an undecodable first image format before a decodable one",
         [](QMimeData &m) {
             // Two formats fail in different ways before one works: an unknown type, then bytes
             // that only begin like a PNG. Loading has to carry on past both to the BMP.
             m.setData(QStringLiteral("image/x-unknown"), "not an image at all");
             m.setData(QStringLiteral("image/png"), "\x89PNG broken");
             m.setData(QStringLiteral("image/bmp"), encoded(smallImage(), "BMP"));
         },
         {},
         true},
        {"a web address only: accepted, nothing staged",
         [](QMimeData &m) { m.setUrls({QUrl(QStringLiteral("https://example.com/x"))}); },
         {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Delivery delivery;
        QMimeData mime;
        c.fill(mime);
        EXPECT_TRUE(DropHandling::handle(mime, recordInto(delivery)));
        // No events have been processed since handle was called, so a count other than 0 would
        // mean that the completion ran inside the call.
        EXPECT_EQ(delivery.calls, 0) << "delivered before handle returned";
        ASSERT_TRUE(test::spinUntil([&] { return delivery.calls > 0; }));
        // One more round of events lets a second delivery show itself before the count is compared
        // with 1.
        QCoreApplication::processEvents();
        EXPECT_EQ(delivery.calls, 1);
        EXPECT_EQ(delivery.thread, QCoreApplication::instance()->thread());
        if (c.image) {
            ASSERT_EQ(delivery.attachments.size(), 1);
            const StagedAttachment &image = delivery.attachments.front();
            EXPECT_TRUE(image.isImage);
            EXPECT_TRUE(image.filename.startsWith(QStringLiteral("Pasted image"))) << image.filename.toStdString();
            EXPECT_EQ(QImage(image.fileURL.toLocalFile()).size(), QSize(5, 3));
            // The pasted image was written out as a new file, so it is removed here. Its name
            // holds the time of staging, which is why only its beginning is checked and the
            // comparison of names is skipped.
            QFile::remove(image.fileURL.toLocalFile());
            continue;
        }
        QStringList names;
        for (const StagedAttachment &attachment : delivery.attachments) {
            names << attachment.filename;
            // Files are referenced where they are, never copied.
            EXPECT_TRUE(attachment.fileURL.toLocalFile().startsWith(folders.root()));
        }
        names.sort();
        EXPECT_EQ(names, c.names);
    }
}

TEST(DropHandling, AViewGoneBeforeDeliveryGetsNothing)
{
    test::ScopedUserFolders folders;
    const QString a = writeFile(folders.root(), QStringLiteral("a.txt"), "alpha");
    Delivery delivery;
    auto view = std::make_unique<QObject>();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a)});
    // The third argument ties the delivery to the life of an object; a bare QObject stands in for
    // the view.
    EXPECT_TRUE(DropHandling::handle(mime, recordInto(delivery), view.get()));
    // Destroyed before any events are processed, so the delivery cannot have run yet, however fast
    // the worker was.
    view.reset();
    // Let the worker finish and its delivery arrive.
    QThreadPool::globalInstance()->waitForDone();
    // This has to follow waitForDone: by then the worker has posted whatever it will post, so a
    // count of 0 means dropped and not merely late.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 0);
}

TEST(DropHandling, AcceptsFilesAndImagesByTheirFormatsWithoutReadingThem)
{
    struct Case
    {
        const char *what;
        std::function<void(QMimeData &)> fill;
        bool accepted;
    };
    // Neither "/tmp/x" nor the text "jpeg bytes" has to be real, since the answer rests on which
    // formats are offered and not on what they hold.
    const std::vector<Case> cases{
        {"text", [](QMimeData &m) { m.setText(QStringLiteral("x")); }, false},
        {"a file", [](QMimeData &m) { m.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))}); }, true},
        {"an in-process image", [](QMimeData &m) { m.setImageData(smallImage()); }, true},
        {"encoded image bytes", [](QMimeData &m) { m.setData(QStringLiteral("image/jpeg"), "jpeg bytes"); }, true},
        {"html", [](QMimeData &m) { m.setHtml(QStringLiteral("<b>x</b>")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::CountingMimeData mime;
        c.fill(mime);
        // A drag asks on every move of the pointer.
        for (int move = 0; move < 20; ++move) {
            EXPECT_EQ(DropHandling::accepts(mime), c.accepted);
        }
        // Fetching data during a drag can mean a round trip to the program it came from. Twenty
        // questions must therefore cost no read at all.
        EXPECT_EQ(mime.reads(), 0);
    }
    EXPECT_EQ(DropHandling::acceptedTypes(), (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("image/*")}));
}
