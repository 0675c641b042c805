// The desktop roads of a screenshot or a pasted file while a task is sent: it waits for the
// next task, or joins the failed one, and a template's screenshot waits for its list.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/FakeScreenshotPortal.h"

#include "support/SystemColors.h"

#include <QDBusConnection>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrik::test {

// A screenshot taken while a submission stays on show waits for the next task: the
// shortcut's picture comes from the desktop's screenshot portal (played on the session bus,
// as a user who picks a region at once), and the submission on show keeps its draft.
class ScreenshotWhileSubmittingRoad : public RoadOfOneTaskSignedIn
{
protected:
    ScreenshotWhileSubmittingRoad()
    {
        m_launchSettings.insert(QStringLiteral("screenshotHotKeyPreset"), QStringLiteral("optionShiftN"));
    }

    void beforeLaunch() override
    {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(pictureColor);
        const QString file = m_home.filePath(QStringLiteral("Screenshot from the portal.png"));
        ASSERT_TRUE(picture.save(file, "PNG"));
        m_portal = std::make_unique<FakeScreenshotPortal>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-screenshot-portal")));
        ASSERT_TRUE(m_portal->start()) << "the session bus has a screenshot portal already";
        m_portal->picture = file;
    }

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onAnything([](const RecordedRequest &request) {
            if (request.method == "POST" && QString::fromStdString(request.path).endsWith(QLatin1String("/attachment"))) {
                return FakeReply::json(R"({"id":"a1","title":"upload"})");
            }
            return FakeReply::json(R"({"err":"Not found","ECODE":"X_404"})", 404);
        });
    }

    // The screenshot shortcut: the popover closes, the portal is asked, and the popover
    // opens again with what the screenshot went to.
    void takeScreenshot(const QString &step)
    {
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
        shot(step);
    }

    // The attachments sent to the task created last under `name`.
    std::vector<RecordedRequest> uploadsOf(const QString &name)
    {
        const QString id = m_service->idOf(name);
        return id.isEmpty() ? std::vector<RecordedRequest>{}
                            : fake().requestsTo("POST", "task/" + id.toStdString() + "/attachment");
    }

    // Whether an upload carries the portal's picture, as its one file: a PNG of its size and
    // colour.
    static bool carriesThePicture(const RecordedRequest &upload)
    {
        if (upload.multipartFiles.size() != 1) {
            return false;
        }
        const QImage image = QImage::fromData(QByteArray::fromStdString(upload.multipartFiles.front().second), "PNG");
        return image.size() == QSize(120, 90) && image.pixelColor(60, 45) == pictureColor;
    }

    // Waits for the attachment of the task `name` and checks it is the picture, sent once.
    void expectThePictureSentOnceWith(const QString &name)
    {
        ASSERT_TRUE(spinUntil([&] { return !uploadsOf(name).empty(); }, stepLimit)) << "no attachment sent";
        ASSERT_EQ(uploadsOf(name).size(), 1u);
        EXPECT_TRUE(carriesThePicture(uploadsOf(name).front()));
    }

    QString pictureFileToCopy() { return savePictureToCopy(QStringLiteral("Leak photo.png"), pictureColor); }

    // The composer's name field, clicked.
    void clickTheNameField() { ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Task name"), QStringLiteral("text"))); }

    inline static const QColor pictureColor{0x1E, 0xB4, 0x5A};
    std::unique_ptr<FakeScreenshotPortal> m_portal;
};

// Taken while a slow creation runs: "Create New Task" sends the job on and brings a
// composer that holds the screenshot, and it goes with the task created from there, not
// with the one that was running.
TEST_F(ScreenshotWhileSubmittingRoad, TakenWhileATaskIsCreatedItComesWithTheNextTask)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    type(taskName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("kept-while-creating")));
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the screenshot shows over the running job";

    // The progress view has the keyboard on "Create New Task".
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the screenshot";
    shot(QStringLiteral("next-task-with-the-screenshot"));
    const QString nextTask = QStringLiteral("Photos of the leak");
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    type(nextTask);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    m_service->createGate().open();

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    shot(QStringLiteral("next-task-created"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{taskName, nextTask}));
    EXPECT_TRUE(uploadsOf(taskName).empty()) << "the screenshot went to the task that was running";
}

// Taken behind a failure: "Back to editing" brings back the failed task's own text with the
// screenshot added, and sending it again creates that task with the screenshot.
TEST_F(ScreenshotWhileSubmittingRoad, TakenBehindAFailureItJoinsTheFailedTaskBackToEditing)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    // The service refuses this name the first time.
    type(flakyName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    const QColor red = SystemColors::red();
    ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
    ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("kept-behind-a-failure")));
    ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";

    // "Retry", then "Back to editing".
    const std::vector<QRect> buttons = buttonRowAtTheFoot();
    ASSERT_EQ(buttons.size(), 2u) << "no row of two buttons under the failure";
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Back to editing"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the screenshot";
    shot(QStringLiteral("back-to-editing-with-the-screenshot"));
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "nothing sent: the failed task's name did not come back";

    ASSERT_TRUE(spinUntil([&] { return !uploadsOf(flakyName).empty(); }, stepLimit)) << "no attachment sent";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created-with-the-screenshot"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName})) << "the failed task's text was lost";
    ASSERT_EQ(uploadsOf(flakyName).size(), 1u);
    EXPECT_TRUE(carriesThePicture(uploadsOf(flakyName).front()));
}

// A file pasted (Ctrl+V, copied in a file manager) while a slow creation runs waits for the
// next task like a screenshot: typing on sends the job on and begins the next task, whose
// composer holds the file, and it goes with that task once, not with the one running.
TEST_F(ScreenshotWhileSubmittingRoad, AFilePastedWhileATaskIsCreatedComesWithTheNextTask)
{
    const QString copied = pictureFileToCopy();
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    type(taskName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    offerFileOnClipboard(copied);
    key(QStringLiteral("ctrl+v"));
    settle();
    shot(QStringLiteral("pasted-while-creating"));
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the file shows over the running job";

    const QString nextTask = QStringLiteral("Photos of the leak");
    type(nextTask);
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the pasted file";
    shot(QStringLiteral("next-task-with-the-pasted-file"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    m_service->createGate().open();

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    shot(QStringLiteral("next-task-created-with-the-pasted-file"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{taskName, nextTask}));
    EXPECT_TRUE(uploadsOf(taskName).empty()) << "the file went to the task that was running";
}

// A file pasted behind a failure waits for the next task too: typing on sets the failure
// aside to the banner and begins the next task, whose composer holds the file, and it goes
// with that task once.
TEST_F(ScreenshotWhileSubmittingRoad, AFilePastedBehindAFailureComesWithTheTaskTypedNext)
{
    const QString copied = pictureFileToCopy();
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    // The service refuses this name the first time.
    type(flakyName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    const QColor red = SystemColors::red();
    ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
    offerFileOnClipboard(copied);
    key(QStringLiteral("ctrl+v"));
    settle();
    shot(QStringLiteral("pasted-behind-a-failure"));
    ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the file shows over the failure";

    const QString nextTask = QStringLiteral("Photos of the leak");
    type(nextTask);
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the pasted file";
    shot(QStringLiteral("typed-on-with-the-pasted-file"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, nextTask}));
}

// The screenshot shortcut with a template pinned to a list of a workspace the app has not
// browsed yet, whose lists the service is slow to give: the popover comes back at once with
// the screenshot and the template's name, and a task sent from there waits for the
// template's list.
class ScreenshotTemplateLookUpRoad : public ScreenshotWhileSubmittingRoad
{
protected:
    ScreenshotTemplateLookUpRoad()
    {
        const QString id = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
        m_launchSettings.insert(
            QStringLiteral("templates"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), QStringLiteral("Site report")},
                                   {QStringLiteral("listID"), QStringLiteral("902")},
                                   {QStringLiteral("listPath"), QStringLiteral("Inspections › Site visits")},
                                   {QStringLiteral("taskName"), templateTaskName},
                                   {QStringLiteral("status"), QStringLiteral("reading")},
                                   {QStringLiteral("tags"), QJsonArray{QStringLiteral("urgent")}}}});
        m_launchSettings.insert(QStringLiteral("screenshotTemplateID"), id);
    }

    void scriptService() override
    {
        ScreenshotWhileSubmittingRoad::scriptService();
        // A second workspace, whose spaces come only once the test lets them.
        fake().on("GET", "team",
                  FakeReply::json(R"({"teams":[{"id":"301","name":"Baker Property","color":"#40bc86"},)"
                                  R"({"id":"302","name":"Baker Inspections","color":"#4194f6"}]})"));
        m_spaces.close();
        fake().onHandler("GET", "team/302/space", [this](const RecordedRequest &) {
            m_spaces.pass();
            return FakeReply::json(R"({"spaces":[{"id":"502","name":"Inspections","archived":false,"statuses":[)"
                                   R"({"status":"to do","type":"open"},{"status":"reading","type":"custom"}]}]})");
        });
        fake().on("GET", "space/502/folder", FakeReply::json(R"({"folders":[]})"));
        fake().on("GET", "space/502/list",
                  FakeReply::json(R"({"lists":[{"id":"902","name":"Site visits","archived":false}]})"));
        fake().on("GET", "list/902/member", FakeReply::json(R"({"members":[]})"));
        fake().on("GET", "list/902/field", FakeReply::json(R"({"fields":[]})"));
        fake().on("GET", "space/502/tag", FakeReply::json(R"({"tags":[{"name":"urgent"}]})"));
        fake().onHandler("POST", "list/902/task", [](const RecordedRequest &request) {
            QJsonObject task{{QStringLiteral("id"), QStringLiteral("86e2s902")},
                             {QStringLiteral("name"), RoadService::bodyOf(request).value(QStringLiteral("name"))},
                             {QStringLiteral("url"), RoadService::taskURL(QStringLiteral("86e2s902"))}};
            return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
        });
    }

    void TearDown() override
    {
        m_spaces.open();
        ScreenshotWhileSubmittingRoad::TearDown();
    }

    // The screenshot shortcut from a closed popover, as at any moment of the day: the popover
    // comes back with the screenshot while the template's list is looked up, and the task's
    // name is typed on after the template's.
    void takeTheScreenshotAndType(const QString &typed)
    {
        ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1))
            << "the stored account was not signed in";
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_TRUE(waitForRequests("GET", "team/302/space", 1)) << "the template's list was not looked up";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover while the template's list is looked up";
        ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the screenshot";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        shot(QStringLiteral("screenshot-while-the-list-is-looked-up"));
        ASSERT_NO_FATAL_FAILURE(clickTheNameField());
        key(QStringLiteral("End"));
        type(typed);
    }

    // Lets the second workspace's spaces go and waits until the app has its lists.
    void letTheListsCome()
    {
        m_spaces.open();
        ASSERT_TRUE(waitForRequests("GET", "space/502/list", 1) && waitForRequests("GET", "space/502/folder", 1))
            << "the template's list was not looked up";
    }

    // Whether the open popover shows a line of text as wide as `text` in the font of the
    // progress view's line: some run of rows with something drawn on them spans that width.
    bool popoverShowsALineAsWideAs(const QString &text) const
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(std::max(7.0, font.pointSizeF() * 12.0 / 13.0));
        const int width = QFontMetrics(font).tightBoundingRect(text).width();
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return false;
        }
        const QImage screen = lookAtScreen();
        const QRect area = popover->adjusted(4, 4, -4, -4).intersected(screen.rect());
        int left = -1;
        int right = -1;
        for (int y = area.top(); y <= area.bottom() + 1; ++y) {
            int rowLeft = -1;
            int rowRight = -1;
            if (y <= area.bottom()) {
                const QColor background = screen.pixelColor(popover->left() + 2, y);
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (differ(screen.pixelColor(x, y), background)) {
                        rowLeft = rowLeft < 0 ? x : rowLeft;
                        rowRight = x;
                    }
                }
            }
            if (rowLeft >= 0) {
                left = left < 0 ? rowLeft : std::min(left, rowLeft);
                right = std::max(right, rowRight);
            } else if (left >= 0) {
                // Antialiased edges may fall short by a column on either side.
                if (std::abs(right - left + 1 - width) <= 3) {
                    return true;
                }
                left = right = -1;
            }
        }
        return false;
    }

    // What the service was asked to create in the template's list.
    std::vector<RecordedRequest> createdInTheTemplatesList() { return fake().requestsTo("POST", "list/902/task"); }

    inline static const QString templateTaskName = QStringLiteral("Site report: ");
    inline static const QString findingTheList = QStringLiteral("Finding the template's list…");
    ReplyGate m_spaces;
};

// Sent while the template's list is looked up, the task waits, and the popover says so;
// nothing goes to the list the header shows. Once the list is found the task goes there,
// once, with the template's status and tags and the screenshot, and the header follows.
TEST_F(ScreenshotTemplateLookUpRoad, ATaskSentWhileTheListIsLookedUpWaitsAndGoesToTheTemplatesList)
{
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(QStringLiteral("broken gate")));
    const QString sent = templateTaskName + QStringLiteral("broken gate");
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsALineAsWideAs(findingTheList); }, stepLimit))
        << "the popover does not say the template's list is being found";
    shot(QStringLiteral("waiting-for-the-templates-list"));
    EXPECT_FALSE(popoverShowsMark(greenMark)) << "a result while the list is looked up";
    EXPECT_TRUE(fake().requestsTo("POST", "list/901/task").empty()) << "sent to the list the header shows";
    EXPECT_TRUE(createdInTheTemplatesList().empty());

    ASSERT_NO_FATAL_FAILURE(letTheListsCome());
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created-in-the-templates-list"));
    ASSERT_EQ(createdInTheTemplatesList().size(), 1U);
    const QJsonObject body = RoadService::bodyOf(createdInTheTemplatesList().front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), sent);
    EXPECT_EQ(body.value(QStringLiteral("status")).toString(), QStringLiteral("reading"));
    EXPECT_EQ(body.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("urgent")});
    EXPECT_TRUE(fake().requestsTo("POST", "list/901/task").empty()) << "sent to the list the header shows too";
    ASSERT_TRUE(spinUntil([&] { return !fake().requestsTo("POST", "task/86e2s902/attachment").empty(); }, stepLimit))
        << "the screenshot did not go with the task";
    ASSERT_EQ(fake().requestsTo("POST", "task/86e2s902/attachment").size(), 1U);
    EXPECT_TRUE(carriesThePicture(fake().requestsTo("POST", "task/86e2s902/attachment").front()));
}

// Sent to the background ("Create New Task") while it waits, the task still goes to the
// template's list once it is found; the composer it left for has moved on, so the late list
// changes neither its header nor the next task typed meanwhile, which goes where the header
// says, without the template's values.
TEST_F(ScreenshotTemplateLookUpRoad, ATaskThatWaitsInTheBackgroundLeavesTheHeaderAndTheNextTaskAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(QStringLiteral("broken gate")));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsALineAsWideAs(findingTheList); }, stepLimit))
        << "the popover does not say the template's list is being found";
    // The progress view has the keyboard on "Create New Task"; the composer comes back empty,
    // with the keyboard in its name.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil([&] { return !thumbnailOnScreenOf(pictureColor) && !popoverShowsALineAsWideAs(findingTheList); },
                          stepLimit))
        << "the composer did not come back empty";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    const QString next = QStringLiteral("Order more tape");
    type(next);

    ASSERT_NO_FATAL_FAILURE(letTheListsCome());
    ASSERT_TRUE(spinUntil([&] { return !createdInTheTemplatesList().empty(); }, stepLimit))
        << "the task that waited was not sent";
    const QJsonObject waited = RoadService::bodyOf(createdInTheTemplatesList().front());
    EXPECT_EQ(waited.value(QStringLiteral("name")).toString(), templateTaskName + QStringLiteral("broken gate"));
    EXPECT_EQ(waited.value(QStringLiteral("status")).toString(), QStringLiteral("reading"));
    ASSERT_TRUE(spinUntil([&] { return fake().inFlight() == 0; }, stepLimit));
    settle();
    shot(QStringLiteral("next-task-after-the-lists-came"));

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return !fake().requestsTo("POST", "list/901/task").empty()
                                       || createdInTheTemplatesList().size() > 1; },
                          stepLimit))
        << "the next task was not sent";
    EXPECT_EQ(createdInTheTemplatesList().size(), 1U) << "the next task went to the template's list";
    ASSERT_EQ(m_service->createdNames(), QStringList{next});
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/901/task").back());
    EXPECT_TRUE(body.value(QStringLiteral("tags")).toArray().isEmpty()) << "the template's tags came to the next task";
    EXPECT_NE(body.value(QStringLiteral("status")).toString(), QStringLiteral("reading"))
        << "the template's status came to the next task";
    EXPECT_TRUE(uploadsOf(next).empty()) << "the screenshot came again";
}

} // namespace kestrik::test
