// The desktop roads of a screenshot or a pasted file while a task is sent: it waits for the
// next task, or joins the failed one, and a template's screenshot waits for its list.

#include "app/ScreenshotRoad.h"

#include "support/SystemColors.h"

#include <QDBusConnection>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrik::test {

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
