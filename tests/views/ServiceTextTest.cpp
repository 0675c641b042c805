// Text that comes from the service, or a name the user gave, is shown as the characters it
// holds in every label and tool tip: no markup is applied, and no image it names is read.

#include "app/AppStateHarness.h"
#include "testsupport/ModalAnswer.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/attachments/AttachmentExporter.h"
#include "views/attachments/AttachmentStripView.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/TaskComposerView.h"
#include "views/settings/AccountSettingsView.h"
#include "views/templates/EditTemplateSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Markup that would show "x" in bold and an image read from "probe.png" in the working
// folder. A file name may hold it too: it has no "/".
const QString hostile = QStringLiteral("<b>x</b><img src='probe.png'>");

// Tells whether anything opened the probe image since it was last asked.
class OpenWatch
{
public:
    // The watch is on the file itself, so the file must exist by now. IN_NONBLOCK lets the reading
    // loop end when no event is left, where it would otherwise wait for the next one.
    explicit OpenWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0) {
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
        }
    }
    ~OpenWatch()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

    // Empties the queue of events, so an opening is reported once and the next call starts afresh.
    // The contents need no parsing: one path is watched, and an event of either kind means it was
    // touched. Pending Qt events run first, so that file reads they cause are counted too.
    bool openedSinceLastAsked()
    {
        QApplication::processEvents();
        bool opened = false;
        char events[4096];
        while (read(m_fd, events, sizeof events) > 0) {
            opened = true;
        }
        return opened;
    }

private:
    int m_fd;
};

// The characters a label puts on screen.
QString shownText(const QLabel &label)
{
    // Follows QLabel's own rule: under AutoText, mightBeRichText decides whether the text is
    // markup. The test string comes back whole from a plain text label but without its tags from
    // one that applies them.
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

// The tool tip a pointer resting on `widget` brings up.
QLabel *shownToolTip(QWidget *widget)
{
    // Sends the event directly, with no wait for the hover delay. Qt shows tool tips in a private
    // QLabel subclass, which can be found by its class name alone; the cast relies on that base.
    // Gives null when no tip is visible.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), widget->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(widget, &help);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            return static_cast<QLabel *>(window);
        }
    }
    return nullptr;
}

// What a place hands back for inspection. For a tool tip, `owner` is the view and the label
// belongs to Qt. A null label means the text never came up, and the test stops there.
struct Shown
{
    std::shared_ptr<QWidget> owner; // keeps the view alive while its label is looked at
    QLabel *label = nullptr;
};

// One case of the test: `name` marks its failures, and `show` brings the text up in a new harness.
// `folder` is the working folder, which holds the probe image.
struct Place
{
    const char *name;
    std::function<Shown(AppStateHarness &, const QString &folder)> show;
};

// Replaces the name alone after staging, so the file on disk keeps its ordinary name and `fileURL`
// is left as it was.
StagedAttachment fileNamedHostile(const QString &folder)
{
    StagedAttachment file = stagedFile(folder, QStringLiteral("upload.bin"));
    file.filename = hostile;
    return file;
}

// Each entry brings the string in by the route its place uses, such as a service reply, the
// settings or the draft, and returns the label that shows it. The lambdas run inside the test, not
// when this table is built. A new place is covered by adding an entry here.
const std::vector<Place> places = {
    {"the sign-in error",
     [](AppStateHarness &h, const QString &) {
         // The markup is written out in the JSON and must match `hostile` character for character,
         // since the test searches for that string.
         h.fake.on("GET", "user", FakeReply::json(R"({"err":"<b>x</b><img src='probe.png'>"})", 401));
         auto view = std::make_shared<OnboardingView>(*h.state);
         view->show();
         bool finished = false;
         QObject::connect(view.get(), &OnboardingView::attemptFinished, [&finished] { finished = true; });
         view->tokenField()->setText(QStringLiteral("ks_hostile"));
         view->connectToken();
         EXPECT_TRUE(spinUntil([&] { return finished; }));
         return Shown{view, view->errorLabel()};
     }},
    {"the settings window's sign-in error",
     [](AppStateHarness &h, const QString &) {
         h.fake.on("GET", "user", FakeReply::json(R"({"err":"<b>x</b><img src='probe.png'>"})", 401));
         auto view = std::make_shared<AccountSettingsView>(*h.state);
         view->show();
         view->tokenField()->setText(QStringLiteral("ks_hostile"));
         view->connectToken();
         // Asks for the error as well as for an idle view, because a view that has not begun its
         // attempt is idle too.
         EXPECT_TRUE(spinUntil([&] { return !view->isBusy() && view->errorMessage().has_value(); }));
         return Shown{view, view->errorLabel()};
     }},
    {"the picker's workspace title",
     [](AppStateHarness &h, const QString &) {
         h.fake.on("GET", "team", FakeReply::json(R"({"teams":[{"id":"w1","name":"<b>x</b><img src='probe.png'>"}]})"));
         h.signIn(QStringLiteral("ks_alpha"));
         auto view = std::make_shared<LocationPickerView>(*h.state, [] {}, [] {});
         view->show();
         EXPECT_TRUE(spinUntil([&] { return view->workspaceTitle()->text() == hostile; }));
         return Shown{view, view->workspaceTitle()};
     }},
    {"the picker's error line",
     [](AppStateHarness &h, const QString &) {
         h.signIn(QStringLiteral("ks_alpha"));
         // Set after signing in, so that the sign-in does not meet this failing reply.
         h.fake.on("GET", "team/w1/space", serviceError("<b>x</b><img src='probe.png'>", 500));
         auto view = std::make_shared<LocationPickerView>(*h.state, [] {}, [] {});
         view->show();
         view->refreshButton()->click();
         EXPECT_TRUE(spinUntil([&] { return view->errorLabel()->isVisible(); }));
         return Shown{view, view->errorLabel()};
     }},
    {"the picker's search that finds nothing",
     [](AppStateHarness &h, const QString &) {
         h.signIn(QStringLiteral("ks_alpha"));
         auto view = std::make_shared<LocationPickerView>(*h.state, [] {}, [] {});
         view->show();
         h.settle();
         // The string is the user's own search here, which the label for an empty result is
         // expected to repeat.
         view->searchField()->setText(hostile);
         EXPECT_TRUE(spinUntil([&] { return view->emptyLabel()->isVisible(); }));
         return Shown{view, view->emptyLabel()};
     }},
    {"the account button's tool tip",
     [](AppStateHarness &h, const QString &) {
         // Writes the account straight into the settings, so the name needs no sign-in and no
         // service reply. The active ID has to match the account's.
         h.state->settings().mutate([](AppSettings &settings) {
             StoredAccount account;
             account.id = 1;
             account.displayName = hostile;
             settings.accounts = {account};
             settings.activeAccountID = 1;
         });
         auto view = std::make_shared<AccountSwitcherMenu>(*h.state, [] {});
         view->show();
         return Shown{view, shownToolTip(view.get())};
     }},
    {"an attachment's tool tip",
     [](AppStateHarness &h, const QString &folder) {
         h.state->draft().setAttachments({fileNamedHostile(folder)});
         auto view = std::make_shared<AttachmentStripView>(*h.state);
         view->show();
         QApplication::processEvents();
         QWidget *thumbnail = view->findChild<QWidget *>(QStringLiteral("attachmentThumbnail"));
         EXPECT_NE(thumbnail, nullptr);
         // Without a thumbnail the label is null, so shownToolTip() is not called on a null
         // widget.
         return Shown{view, thumbnail ? shownToolTip(thumbnail) : nullptr};
     }},
    {"a created task's tool tip",
     [](AppStateHarness &h, const QString &) {
         CreatedTask task;
         task.id = QStringLiteral("t1");
         task.name = hostile;
         auto view = std::make_shared<BulkDoneView>(*h.state, std::vector<CreatedTask>{task},
                                                    std::vector<BulkFailure>{}, std::nullopt);
         view->show();
         QApplication::processEvents();
         return Shown{view, shownToolTip(view->titleButton(0))};
     }},
    {"a template's pinned list's tool tip",
     [](AppStateHarness &h, const QString &) {
         TaskTemplate pinned;
         // The template's own name is harmless, so `listPath` is the one source of the markup in
         // the tool tip.
         pinned.name = QStringLiteral("Pinned");
         pinned.listPath = hostile;
         auto view = std::make_shared<EditTemplateSheet>(*h.state, pinned);
         view->show();
         QApplication::processEvents();
         return Shown{view, shownToolTip(view->listButton())};
     }},
    {"the composer's reason nothing was sent",
     [](AppStateHarness &h, const QString &folder) {
         h.signIn(QStringLiteral("ks_alpha"));
         h.select(QStringLiteral("w1"), QStringLiteral("L1"));
         auto view = std::make_shared<TaskComposerView>(*h.state);
         view->show();
         const StagedAttachment file = fileNamedHostile(folder);
         h.state->draft().setName(QStringLiteral("Task"));
         h.state->draft().setAttachments({file});
         // Removed after staging and before submitting: the draft now lists a file that is gone,
         // and the error is expected to name it.
         QFile::remove(file.fileURL.toLocalFile());
         h.state->submitDraft();
         QApplication::processEvents();
         return Shown{view, view->submitErrorLabel()};
     }},
    {"the warning of a copy that could not be saved",
     [](AppStateHarness &, const QString &folder) {
         // The file to copy is gone: the warning names it.
         const QString source = QDir(folder).filePath(hostile);
         Shown shown;
         // Both answers are arranged before they are needed: the file dialog's before save() is
         // called, and the warning's before the file dialog is accepted, as the copy is attempted
         // after that.
         answerNextModal<QFileDialog>([&](QFileDialog *dialog) {
             answerNextModal<QMessageBox>([&](QMessageBox *alert) {
                 // The object name QMessageBox gives the label of its informative text. If it is
                 // not found, `shown` stays empty and the test fails on the null label.
                 auto *details = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
                 if (details) {
                     // Draws the real label while the box still exists, so an image read by it
                     // reaches the watch. Its text and format are then copied to a label that
                     // outlives the box.
                     details->grab();
                     shown.owner = std::make_shared<QLabel>();
                     static_cast<QLabel *>(shown.owner.get())->setTextFormat(details->textFormat());
                     static_cast<QLabel *>(shown.owner.get())->setText(details->text());
                     shown.label = static_cast<QLabel *>(shown.owner.get());
                 }
                 alert->accept();
             });
             auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
             name->setText(QDir(folder).filePath(QStringLiteral("copy.bin")));
             // QFileDialog makes accept() protected, so it is called through the base class; being
             // virtual, the file dialog's own version still runs.
             static_cast<QDialog *>(dialog)->accept();
         });
         AttachmentExporter::save(QUrl::fromLocalFile(source), QStringLiteral("copy.bin"));
         return shown;
     }},
};

} // namespace

TEST(ServiceText, EveryPlaceShowsTheCharactersAndReadsNoFileItNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString probe = folder.filePath(QStringLiteral("probe.png"));
    {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(probe));
    }
    // A relative image address is read from the working folder.
    const QString oldFolder = QDir::currentPath();
    QDir::setCurrent(folder.path());
    // Made after the picture is saved, so that writing it does not count as an opening.
    OpenWatch watch(probe);
    ASSERT_TRUE(watch.valid());

    // The watch notices a label that takes the text as markup.
    {
        QLabel markup(hostile);
        markup.grab();
        // Asking also clears the events of this trial, so the first place starts with none
        // waiting.
        ASSERT_TRUE(watch.openedSinceLastAsked()) << "a label drawing the markup reads the image";
        ASSERT_NE(shownText(markup), hostile);
    }

    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        // Declared before `shown`, so the view that `shown` keeps alive is destroyed before the
        // harness whose state it uses.
        AppStateHarness h;
        const Shown shown = place.show(h, folder.path());
        ASSERT_NE(shown.label, nullptr);
        // Renders the label even if it is not on screen, which makes it load an image it takes
        // from markup. The watch is asked after this.
        shown.label->grab();
        EXPECT_FALSE(watch.openedSinceLastAsked()) << "the image it names was read";
        // Looks for the string inside the text, since a place may put words of its own around it.
        EXPECT_TRUE(shownText(*shown.label).contains(hostile)) << shownText(*shown.label).toStdString();
        // shownToolTip() takes whichever tip is visible, so this one is dismissed before the next
        // place.
        QToolTip::hideText();
    }
    QDir::setCurrent(oldFolder);
}
