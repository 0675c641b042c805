// The attachment strip under the offscreen platform: what each thumbnail shows, taking a
// file out, and saving a copy through the real save dialog and warning.

#include "app/AppStateHarness.h"
#include "testsupport/ModalAnswer.h"
#include "views/attachments/AttachmentStripView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Types `path` into the dialog's file name field and saves, as a person would.
void saveAs(QFileDialog *dialog, const QString &path)
{
    // The line edit with this object name belongs to Qt's own widget dialog, so a native platform
    // dialog would fail the assertion. ASSERT_NE leaves just this helper; the calling test goes
    // on.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    // accept() is protected in QFileDialog but public in QDialog, so the cast makes the call
    // compile. The call is still virtual and runs QFileDialog's own version, with its question
    // about replacing an existing file.
    static_cast<QDialog *>(dialog)->accept(); // as the Save button does
}

// A file that can't be opened gives a marker instead of an empty array, so a missing file is told
// apart from an empty one, and spinUntil can poll a target that doesn't exist yet.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Members are destroyed in reverse order: the strip goes first, then the folder with the test
// files, then the harness whose state the strip was built on. Keep the strip declared after the
// harness.
struct Strip : ::testing::Test
{
    AppStateHarness h;
    QTemporaryDir files;
    std::unique_ptr<views::AttachmentStripView> strip;

    void SetUp() override
    {
        // The user's Downloads folder, where the save dialog opens.
        QDir().mkpath(QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0));
        strip = std::make_unique<views::AttachmentStripView>(*h.state);
        strip->resize(400, strip->height());
        strip->show();
    }

    // Writes the bytes to a real file in the temporary folder. Size and duration are what the
    // caller claims, not what is on disk: "movie" is five bytes, yet a test stages it as
    // 12,400,000. The file is flushed when `out` goes out of scope, before the caller uses the
    // result.
    StagedAttachment staged(const QString &name, const QByteArray &content, bool image = false, bool video = false,
                            std::optional<std::int64_t> size = std::nullopt, std::optional<double> duration = std::nullopt)
    {
        const QString path = files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return StagedAttachment{QUuid::createUuid(), QUrl::fromLocalFile(path), name, image, video, size, duration, false};
    }

    // The name on disk is the caller's, while the display name is fixed to "Pasted image.png", so
    // a test can tell which of the two is shown.
    StagedAttachment redPicture(const QString &name)
    {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(QColor(220, 0, 0));
        const QString path = files.filePath(name);
        image.save(path, "PNG");
        return StagedAttachment{QUuid::createUuid(), QUrl::fromLocalFile(path), QStringLiteral("Pasted image.png"), true,
                                false, std::nullopt, std::nullopt, false};
    }

    // Gives the visible thumbnails from left to right. Tests call this again after each change to
    // the draft instead of keeping old pointers, which may no longer be in the strip.
    QList<QWidget *> thumbnails() const
    {
        QList<QWidget *> out;
        for (QWidget *w : strip->widget()->findChildren<QWidget *>(QStringLiteral("attachmentThumbnail"))) {
            if (w->isVisible()) {
                out.push_back(w);
            }
        }
        // findChildren follows the object tree, not the layout, so the position decides the order.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        return out;
    }

    // Labels that hold a pixmap are skipped, but a label with empty text still adds an empty
    // string. A picture therefore gives an empty list, and a placeholder without text gives a list
    // of one.
    static QStringList texts(QWidget *thumbnail)
    {
        QStringList out;
        for (QLabel *label : thumbnail->findChildren<QLabel *>()) {
            if (label->pixmap().isNull()) {
                out << label->text();
            }
        }
        return out;
    }

    // Opens the thumbnail's menu and chooses `item`.
    static void choose(QWidget *thumbnail, const QString &item)
    {
        // sendEvent delivers the event before it returns, so the menu can be looked up right after
        // it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), thumbnail->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(thumbnail, &event);
        auto *menu = thumbnail->findChild<QMenu *>();
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (QAction *action : menu->actions()) {
            items << action->text();
        }
        // The whole menu is checked before anything is chosen, so an added, missing or reordered
        // entry fails in each test that uses it.
        ASSERT_EQ(items, (QStringList{QStringLiteral("Save to Disk…"), QStringLiteral("Remove")}));
        for (QAction *action : menu->actions()) {
            if (action->text() == item) {
                // trigger() doesn't close a menu by itself, so the popup is closed first and isn't
                // left open over the dialog that saving brings up.
                menu->close();
                action->trigger();
            }
        }
    }
};

} // namespace

TEST_F(Strip, EachFileShowsItsPictureOrAPlaceholder)
{
    h.state->draft().setAttachments({
        redPicture(QStringLiteral("kestrikbar-0A1B-Pasted image.png")),
        staged(QStringLiteral("broken.png"), "not a picture", true),
        staged(QStringLiteral("Screen Recording.mov"), "movie", false, true, 12'400'000, 65.4),
        staged(QStringLiteral("clip.mp4"), "movie", false, true, 3'000'000),
        staged(QStringLiteral("report.final.pdf"), "pdf"),
        staged(QStringLiteral("README"), "text"),
    });
    QApplication::processEvents();
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("6 attachments"));
    const QList<QWidget *> shown = thumbnails();
    ASSERT_EQ(shown.size(), 6);

    QStringList tips;
    for (QWidget *thumbnail : shown) {
        tips << thumbnail->toolTip();
        EXPECT_EQ(thumbnail->size(), QSize(56, 56));
    }
    // Tool tips come in the draft's order and use display names: the first is "Pasted image.png",
    // although its file has a longer name.
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Pasted image.png"), QStringLiteral("broken.png"),
                                 QStringLiteral("Screen Recording.mov"), QStringLiteral("clip.mp4"),
                                 QStringLiteral("report.final.pdf"), QStringLiteral("README")}));

    // The sample point is taken from the grabbed image's own size, so it holds at any device pixel
    // ratio. At a ratio of 1 it is (14, 28) in the 56 by 56 square.
    const QImage picture = shown[0]->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 4, picture.height() / 2), QColor(220, 0, 0)) << "the picture fills the square";
    EXPECT_TRUE(texts(shown[0]).isEmpty());
    // Flagged as an image but not decodable, this one falls back to its extension in capitals.
    EXPECT_EQ(texts(shown[1]), QStringList{QStringLiteral("PNG")});
    // 65.4 seconds reads as 1:05. Sizes use decimal megabytes: 12,400,000 bytes is 12.4 MB, where
    // units of 1,048,576 would give about 11.8.
    EXPECT_EQ(texts(shown[2]), (QStringList{QStringLiteral("1:05"), QStringLiteral("12.4 MB")}));
    // Without a duration there is no label for it, and a whole number of megabytes has no ".0".
    EXPECT_EQ(texts(shown[3]), QStringList{QStringLiteral("3 MB")});
    // Just the last suffix counts: "report.final.pdf" gives PDF.
    EXPECT_EQ(texts(shown[4]), QStringList{QStringLiteral("PDF")});
    EXPECT_EQ(texts(shown[5]), QStringList{QString()});
}

TEST_F(Strip, RemovingTakesOnlyThatFileOutAndLeavesItOnDisk)
{
    const StagedAttachment a = staged(QStringLiteral("a.png"), "a");
    const StagedAttachment b = staged(QStringLiteral("b.txt"), "b");
    h.state->draft().setAttachments({a, b});
    QApplication::processEvents();
    int changes = 0;
    // Connected after the draft is filled, so that first change isn't counted and one click must
    // bring the count to exactly 1.
    QObject::connect(&h.state->draft(), &TaskDraft::attachmentsChanged, [&] { ++changes; });

    auto *remove = thumbnails().at(0)->findChild<QAbstractButton *>(QStringLiteral("removeAttachment"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove a.png"));
    remove->click();
    EXPECT_EQ(h.state->draft().attachments(), TaskDraft::Attachments{b});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));

    QApplication::processEvents();
    ASSERT_EQ(thumbnails().size(), 1);
    // An ASSERT inside choose() returns from choose() alone; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(choose(thumbnails().at(0), QStringLiteral("Remove")));
    EXPECT_TRUE(h.state->draft().attachments().empty());
    EXPECT_TRUE(QFile::exists(b.fileURL.toLocalFile()));
}

TEST_F(Strip, SaveToDiskCopiesTheFileAndReplacesAnExistingOne)
{
    StagedAttachment a = staged(QStringLiteral("kestrikbar-job-1-a.png"), "new bytes");
    // Renamed after staging, so the path keeps the longer name and the dialog's proposal shows
    // which one it took.
    a.filename = QStringLiteral("a.png");
    h.state->draft().setAttachments({a});
    QApplication::processEvents();
    const QString target = files.filePath(QStringLiteral("saved.png"));
    QFile::remove(target);
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
    }

    QString proposedName;
    QString proposedFolder;
    bool confirmed = false;
    // The answer has to be set up before choose() brings up the dialog. The replace question is
    // prepared inside it, ahead of saveAs(), because accept() asks before it returns.
    answerNextModal<QFileDialog>([&](QFileDialog *dialog) {
        proposedName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        proposedFolder = dialog->directory().absolutePath();
        // Saving over an existing file asks first.
        answerNextModal<QMessageBox>([&](QMessageBox *ask) {
            confirmed = true;
            ask->button(QMessageBox::Yes)->click();
        });
        saveAs(dialog, target);
    });
    ASSERT_NO_FATAL_FAILURE(choose(thumbnails().at(0), QStringLiteral("Save to Disk…")));
    // The copy need not be finished when choose() returns, so the test waits for the new bytes; on
    // a timeout the message shows what the target holds.
    ASSERT_TRUE(spinUntil([&] { return contents(target) == "new bytes"; })) << contents(target).toStdString();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(proposedName.toStdString(), "a.png") << "the display name, not the temporary file's";
    EXPECT_EQ(proposedFolder.toStdString(),
              QDir(QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0)).absolutePath().toStdString());
    EXPECT_EQ(contents(a.fileURL.toLocalFile()), "new bytes");
    // The two files are the attachment and saved.png.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files).size(), 2) << "no temporary copy left behind";

    // Cancelling writes nothing.
    QFile::remove(target);
    // Without this flag the test would also pass if no dialog had ever appeared, since the target
    // would be absent then too.
    bool asked = false;
    answerNextModal<QFileDialog>([&](QFileDialog *dialog) {
        asked = true;
        dialog->reject();
    });
    ASSERT_NO_FATAL_FAILURE(choose(thumbnails().at(0), QStringLiteral("Save to Disk…")));
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    QApplication::processEvents();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(Strip, AFailedCopyWarnsAndKeepsTheFileItWouldHaveReplaced)
{
    // The file is deleted once its thumbnail exists, so the menu can still be used but the copy
    // has no source to read.
    const StagedAttachment gone = staged(QStringLiteral("gone.png"), "x");
    h.state->draft().setAttachments({gone});
    QApplication::processEvents();
    QFile::remove(gone.fileURL.toLocalFile());
    const QString target = files.filePath(QStringLiteral("keep.png"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("precious");
    }

    QString warning;
    QString details;
    answerNextModal<QFileDialog>([&](QFileDialog *dialog) {
        answerNextModal<QMessageBox>([&](QMessageBox *ask) {
            // First the replace question, then the warning.
            ask->button(QMessageBox::Yes)->click();
            // Both boxes are of the same type, so this answer is set up only after the replace
            // question has been answered; set up earlier, it could be taken for that question.
            answerNextModal<QMessageBox>([&](QMessageBox *alert) {
                warning = alert->text();
                details = alert->informativeText();
                alert->accept();
            });
        });
        saveAs(dialog, target);
    });
    ASSERT_NO_FATAL_FAILURE(choose(thumbnails().at(0), QStringLiteral("Save to Disk…")));
    // Text and details are set in the same handler, so both are there once the wait ends.
    ASSERT_TRUE(spinUntil([&] { return !warning.isEmpty(); }));
    EXPECT_EQ(warning, QStringLiteral("Couldn't save file"));
    // The details name the source that couldn't be read.
    EXPECT_TRUE(details.contains(gone.fileURL.toLocalFile())) << details.toStdString();
    EXPECT_EQ(contents(target), "precious");
}

TEST_F(Strip, TheDialogOutlivesTheStripThatOpenedIt)
{
    const StagedAttachment a = staged(QStringLiteral("a.txt"), "bytes");
    h.state->draft().setAttachments({a});
    QApplication::processEvents();
    const QString target = files.filePath(QStringLiteral("copy.txt"));
    answerNextModal<QFileDialog>([&](QFileDialog *dialog) {
        // While the dialog is open the draft moves on and the popover's strip goes.
        h.state->draft().setAttachments({});
        // Destroys the strip, with the thumbnail whose menu led here, while the dialog is open.
        // The dialog is used again below, so it must not belong to the strip, and the save must
        // not need the strip or the draft's entry.
        strip.reset();
        QApplication::processEvents();
        saveAs(dialog, target);
    });
    ASSERT_NO_FATAL_FAILURE(choose(thumbnails().at(0), QStringLiteral("Save to Disk…")));
    EXPECT_TRUE(spinUntil([&] { return contents(target) == "bytes"; }));
}
