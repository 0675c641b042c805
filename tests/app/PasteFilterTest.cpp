/*
 * Sends Ctrl+V and its variants to the popover of a real AppDelegate and checks whether the press
 * becomes staged attachments in the draft or goes on to the text field. A test opens the popover,
 * fills the clipboard and presses, then compares two records: the attachments in the harness's
 * state and the presses noted by the field. A table pairs kinds of clipboard with held modifiers.
 * The single tests after it cover where a pasted image is written, a draft that already has an
 * attachment, a file that is gone, and a closed popover.
 */
#include "app/AppDelegate.h"
#include "app/AppStateHarness.h"
#include "platform/FakeStatusItem.h"
#include "views/PopoverWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// A text field that notes the presses of V that reach it (the modifier keys pressed before
// it are not noted), so a test can tell a swallowed press from one that was passed on but
// typed nothing.
class PressRecordingField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Key and modifiers together, so a test can also check that a press passed on kept its
    // modifiers.
    QList<QKeyCombination> presses;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_V) {
            presses.append(event->keyCombination());
        }
        // The base class still handles the press, so text() shows what a plain QLineEdit would
        // make of it.
        QLineEdit::keyPressEvent(event);
    }
};

// Filled because a new QImage starts with undefined pixels. The 8 by 8 size is what a test below
// reads back from the written file.
QImage redSquare()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// The real shell around a popover whose content is one text field, with the paste watcher
// installed on the popover's window as at launch.
struct PasteFixture : ::testing::Test
{
    // Declared before the delegate, which is built on *h.state: members are destroyed in reverse
    // order, so the state outlives the delegate.
    AppStateHarness h;
    std::unique_ptr<AppDelegate> delegate;
    // Not owned here: its parent widget deletes it. It stays null until makePopoverContent has
    // run, which SetUp takes as the sign that the content is built.
    PressRecordingField *field = nullptr;
    QString files;

    void SetUp() override
    {
        files = h.folders.root() + QStringLiteral("/files");
        QDir().mkpath(files);
        AppDelegateServices services;
        services.statusItem = std::make_unique<platform::FakeStatusItem>();
        services.makePopoverContent = [this](QWidget *parent) {
            auto *content = new QWidget(parent);
            content->setFixedSize(300, 120);
            auto *column = new QVBoxLayout(content);
            field = new PressRecordingField(content);
            column->addWidget(field);
            return content;
        };
        // Reports success and opens nothing, so a test cannot bring up a browser.
        services.openURL = [](const QUrl &) { return true; };
        delegate = std::make_unique<AppDelegate>(*h.state, std::move(services));
        delegate->applicationDidFinishLaunching();
        // The popover's content is built once the launch is back in the event loop.
        ASSERT_TRUE(spinUntil([this] { return field != nullptr; }));
        // The clipboard belongs to the whole process, not to the fixture, so it is emptied before
        // and after each test to keep one test's data out of the next.
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        if (delegate) {
            delegate->closePopover();
        }
        // Events posted by the close are handled while the delegate still exists, before it is
        // reset.
        QApplication::processEvents();
        delegate.reset();
        QGuiApplication::clipboard()->clear();
    }

    void openPopover()
    {
        delegate->showPopover();
        QApplication::processEvents();
        ASSERT_TRUE(delegate->isPopoverShown());
        field->setFocus(Qt::OtherFocusReason);
        // focusWidget() is the popover's own focus child, so this check does not depend on the
        // desktop making the window active.
        ASSERT_EQ(delegate->popover().focusWidget(), field);
    }

    // Makes a real file, because a URL whose file is missing stages nothing. The QFile closes as
    // the function returns, so the content is on disk before the URL is used.
    QUrl fileAt(const QString &name)
    {
        const QString path = files + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return QUrl::fromLocalFile(path);
    }

    // Presses the keys the way the desktop delivers them: to the popover's window, which
    // hands them on to its focused field.
    void press(Qt::KeyboardModifiers modifiers)
    {
        // windowHandle() is null until the popover has a native window, so openPopover() must have
        // run at least once before a press.
        QWindow *window = delegate->popover().windowHandle();
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, Qt::Key_V, modifiers);
        QApplication::processEvents();
    }

    [[nodiscard]] QStringList attachmentNames() const
    {
        QStringList names;
        for (const StagedAttachment &attachment : h.state->draft().attachments()) {
            names << attachment.filename;
        }
        return names;
    }
};

struct PasteCase
{
    const char *name;
    // Fills the clipboard; the fixture's folder of files is where copied files live.
    std::function<QMimeData *(PasteFixture &)> clipboard;
    Qt::KeyboardModifiers modifiers;
    // Wildcard patterns of the staged file names, in order; empty when nothing is staged.
    QStringList staged;
    // Which of the staged ones are images.
    QList<bool> images;
    // What the field holds afterwards.
    QString typed;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const PasteCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds the parameter in a separate type, so that the TEST_F tests can use PasteFixture without
// one.
struct PasteTable : PasteFixture, ::testing::WithParamInterface<PasteCase>
{
};

} // namespace

TEST_P(PasteTable, StagesFilesAndLoneImagesAndPassesEverythingElseOn)
{
    const PasteCase &c = GetParam();
    openPopover();
    // The builder runs only now because its files need the folder made by SetUp. The clipboard
    // takes ownership of the mime data, which is why the builders return a bare new and nothing
    // here deletes it.
    QGuiApplication::clipboard()->setMimeData(c.clipboard(*this));

    press(c.modifiers);

    const TaskDraft::Attachments &attachments = h.state->draft().attachments();
    // Fatal on a mismatch, since the loop below indexes the attachments by the row's count.
    ASSERT_EQ(attachments.size(), static_cast<std::size_t>(c.staged.size()))
        << attachmentNames().join(u',').toStdString();
    for (qsizetype i = 0; i < c.staged.size(); ++i) {
        const StagedAttachment &attachment = attachments[static_cast<std::size_t>(i)];
        // The converted pattern is anchored at both ends and its dots are literal, so "report.pdf"
        // does not match "report.pdf.png".
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(c.staged[i]));
        EXPECT_TRUE(pattern.match(attachment.filename).hasMatch()) << attachment.filename.toStdString();
        // Indexed in step with the staged names, so a row must give both lists the same length.
        EXPECT_EQ(attachment.isImage, c.images[i]) << attachment.filename.toStdString();
        ASSERT_TRUE(attachment.fileURL.isLocalFile());
        EXPECT_TRUE(QFile::exists(attachment.fileURL.toLocalFile())) << attachment.fileURL.toString().toStdString();
    }
    const bool swallowed = !c.staged.isEmpty();
    // A staged paste leaves the field untouched: it never even sees the press.
    EXPECT_EQ(field->presses.isEmpty(), swallowed);
    if (!swallowed) {
        // Exactly one press also rules out a double delivery, and the fatal check keeps front()
        // off an empty list.
        ASSERT_EQ(field->presses.size(), 1);
        EXPECT_EQ(field->presses.front(), QKeyCombination(c.modifiers, Qt::Key_V));
    }
    EXPECT_EQ(field->text(), c.typed);
    EXPECT_TRUE(delegate->isPopoverShown());
}

// The last argument ends each test's name with the row's name, as in ".../CopiedFile", so row
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Clipboards, PasteTable,
    ::testing::Values(
        PasteCase{"CopiedFile",
                  [](PasteFixture &f) {
                      auto *mime = new QMimeData;
                      mime->setUrls({f.fileAt(QStringLiteral("report.pdf"))});
                      return mime;
                  },
                  Qt::ControlModifier, {QStringLiteral("report.pdf")}, {false}, QString()},
        PasteCase{"SeveralFilesInTheirOrder",
                  [](PasteFixture &f) {
                      auto *mime = new QMimeData;
                      // shot.png holds only the text "content" and still has to count as an image,
                      // so the flag cannot depend on decoding the file.
                      mime->setUrls({f.fileAt(QStringLiteral("notes.txt")), f.fileAt(QStringLiteral("shot.png"))});
                      return mime;
                  },
                  Qt::ControlModifier, {QStringLiteral("notes.txt"), QStringLiteral("shot.png")}, {false, true},
                  QString()},
        PasteCase{"FileWithItsPathAsText",
                  [](PasteFixture &f) {
                      auto *mime = new QMimeData;
                      const QUrl url = f.fileAt(QStringLiteral("log.txt"));
                      mime->setUrls({url});
                      // Text is offered beside the file, yet the file decides: it is staged and
                      // the path is not typed.
                      mime->setText(url.toLocalFile());
                      return mime;
                  },
                  Qt::ControlModifier, {QStringLiteral("log.txt")}, {false}, QString()},
        PasteCase{"ImageAlone",
                  [](PasteFixture &) {
                      auto *mime = new QMimeData;
                      mime->setImageData(redSquare());
                      return mime;
                  },
                  Qt::ControlModifier, {QStringLiteral("Pasted image *.png")}, {true}, QString()},
        PasteCase{"PlainText",
                  [](PasteFixture &) {
                      auto *mime = new QMimeData;
                      mime->setText(QStringLiteral("hello"));
                      return mime;
                  },
                  Qt::ControlModifier, {}, {}, QStringLiteral("hello")},
        PasteCase{"TextWithAnImage",
                  [](PasteFixture &) {
                      auto *mime = new QMimeData;
                      mime->setText(QStringLiteral("caption"));
                      // Here the text decides: the image is not staged, and the field pastes
                      // "caption".
                      mime->setImageData(redSquare());
                      return mime;
                  },
                  Qt::ControlModifier, {}, {}, QStringLiteral("caption")},
        PasteCase{"FileWithShiftHeld",
                  [](PasteFixture &f) {
                      auto *mime = new QMimeData;
                      // The same clipboard as CopiedFile, so Shift alone makes the difference
                      // between staging and passing the press on.
                      mime->setUrls({f.fileAt(QStringLiteral("report.pdf"))});
                      return mime;
                  },
                  Qt::ControlModifier | Qt::ShiftModifier, {}, {}, QString()},
        PasteCase{"ImageWithAltHeld",
                  [](PasteFixture &) {
                      auto *mime = new QMimeData;
                      mime->setImageData(redSquare());
                      return mime;
                  },
                  // To a text field Ctrl+Alt is AltGr: it types the letter, not the clipboard.
                  Qt::ControlModifier | Qt::AltModifier, {}, {}, QStringLiteral("v")}),
    [](const ::testing::TestParamInfo<PasteCase> &info) { return std::string(info.param.name); });

TEST_F(PasteFixture, APastedImageIsWrittenToThePrivateTemporaryFolder)
{
    openPopover();
    auto *mime = new QMimeData;
    mime->setImageData(redSquare());
    QGuiApplication::clipboard()->setMimeData(mime);

    press(Qt::ControlModifier);

    const TaskDraft::Attachments &attachments = h.state->draft().attachments();
    ASSERT_EQ(attachments.size(), 1U);
    const QString path = attachments.front().fileURL.toLocalFile();
    // The slash keeps out a sibling folder whose name merely begins the same: "/a/tmp" would
    // otherwise also accept "/a/tmp2/x.png".
    EXPECT_TRUE(path.startsWith(h.folders.tempDir() + QLatin1Char('/'))) << path.toStdString();
    // Loading the file back shows that it is a readable image. A failed load gives a null image of
    // size 0 by 0, which fails the next check.
    const QImage written(path);
    EXPECT_EQ(written.size(), QSize(8, 8));
}

TEST_F(PasteFixture, APasteAddsToTheAttachmentsAlreadyInTheDraft)
{
    const StagedAttachment earlier = stagedFile(files, QStringLiteral("earlier.txt"));
    h.state->draft().appendAttachments({earlier});
    openPopover();
    auto *mime = new QMimeData;
    mime->setUrls({fileAt(QStringLiteral("later.txt"))});
    QGuiApplication::clipboard()->setMimeData(mime);

    press(Qt::ControlModifier);
    press(Qt::ControlModifier);

    // Each press stages the clipboard again: the same file twice is two attachments.
    EXPECT_EQ(attachmentNames(), (QStringList{"earlier.txt", "later.txt", "later.txt"}));
    // Compares the whole attachment, not just its name: pasting must leave the earlier one
    // unchanged and in first place.
    EXPECT_EQ(h.state->draft().attachments().front(), earlier);
    EXPECT_TRUE(field->presses.isEmpty());
}

TEST_F(PasteFixture, AFileThatIsGoneStagesNothingAndThePressGoesOn)
{
    openPopover();
    auto *mime = new QMimeData;
    // No file is ever made at this path, and the clipboard accepts the URL all the same, so the
    // missing file is noticed only at the press.
    mime->setUrls({QUrl::fromLocalFile(files + QStringLiteral("/vanished.pdf"))});
    QGuiApplication::clipboard()->setMimeData(mime);

    press(Qt::ControlModifier);

    EXPECT_TRUE(h.state->draft().attachments().empty());
    ASSERT_EQ(field->presses.size(), 1);
    EXPECT_EQ(field->presses.front(), QKeyCombination(Qt::ControlModifier, Qt::Key_V));
}

TEST_F(PasteFixture, AClosedPopoverStagesNothing)
{
    openPopover();
    // Opened first and then closed, so that press() has a native window to send the key to.
    delegate->closePopover();
    QApplication::processEvents();
    ASSERT_FALSE(delegate->isPopoverShown());
    auto *mime = new QMimeData;
    mime->setUrls({fileAt(QStringLiteral("report.pdf"))});
    QGuiApplication::clipboard()->setMimeData(mime);

    press(Qt::ControlModifier);

    EXPECT_TRUE(h.state->draft().attachments().empty());

    // Opened again, the same clipboard is staged.
    openPopover();
    press(Qt::ControlModifier);
    // A single entry also shows that the press made while closed was not kept and staged later.
    EXPECT_EQ(attachmentNames(), QStringList{"report.pdf"});
}
