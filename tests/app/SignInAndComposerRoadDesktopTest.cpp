// The desktop roads of signing in and the composer: the whole road of one task and three in
// bulk from a pasted token, the list picker, the chips' popovers, the keys typed after a
// result, and a keyring locked at the start.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/KeyringCollection.h"

#include "kestrik/AppInfo.h"
#include "support/WallTime.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace kestrik::test {

TEST_F(RoadOfOneTask, OneTaskThenThreeInBulkWithARetry)
{
    // The desktop's notification service, which the reminder asked for on the way needs.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    ASSERT_NO_FATAL_FAILURE(composeAndCreate());
    ASSERT_NO_FATAL_FAILURE(copyLinkAndFinish(RoadService::taskURL(QStringLiteral("86e20001"))));
    ASSERT_NO_FATAL_FAILURE(createInBulk());
    ASSERT_NO_FATAL_FAILURE(retryFailedAndFinish());

    // What the service saw: every request with the pasted token, the one task (sent again a
    // second after the rate limit turned it away) with its description and the chips'
    // values, the three lines in order, then only the line that failed.
    const std::vector<RecordedRequest> requests = fake().requests();
    ASSERT_FALSE(requests.empty());
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Authorization").value_or("(none)"), token.toStdString())
            << request.method << " " << request.path;
    }
    EXPECT_EQ(m_service->createdNames(),
              (QStringList{taskName, taskName, bulkNames.at(0), bulkNames.at(1), bulkNames.at(2), flakyName}));
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    ASSERT_EQ(creations.size(), 6u);
    EXPECT_EQ(creations[0].body, creations[1].body) << "the same request, sent again";
    ASSERT_TRUE(m_service->rateLimitedAt());
    // A second after the 429 left the fake (a little less, for the clocks' grain).
    EXPECT_GE(creations[1].receivedAt - *m_service->rateLimitedAt(), 950ms) << "Retry-After was not waited out";
    const QJsonObject first = RoadService::bodyOf(creations.front());
    EXPECT_EQ(first.value(QStringLiteral("markdown_description")).toString(), taskDescription);
    // The chips' values, as the service takes them: the status as the list names it, user
    // ids, milliseconds of tomorrow 09:00 on this machine's clock with its time of day, the
    // priority's number and the tag names in order.
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("in progress"));
    EXPECT_EQ(first.value(QStringLiteral("assignees")).toArray(), (QJsonArray{7001, 7002}));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 dueDate = first.value(QStringLiteral("due_date")).toInteger();
    EXPECT_TRUE(dueDate == momentAtHour(9, 1, m_dueBefore, zone).toMSecsSinceEpoch()
                || dueDate == momentAtHour(9, 1, m_dueAfter, zone).toMSecsSinceEpoch())
        << dueDate;
    EXPECT_EQ(first.value(QStringLiteral("due_date_time")), QJsonValue(true));
    EXPECT_EQ(first.value(QStringLiteral("priority")), QJsonValue(2));
    EXPECT_EQ(first.value(QStringLiteral("tags")).toArray(), (QJsonArray{QStringLiteral("leak"), QStringLiteral("plumbing")}));
    for (std::size_t i = 2; i < creations.size(); ++i) {
        EXPECT_FALSE(RoadService::bodyOf(creations[i]).contains(QStringLiteral("markdown_description")));
    }
    for (const RecordedRequest &creation : creations) {
        EXPECT_EQ(creation.header("Content-Type").value_or(""), "application/json");
    }
}

TEST_F(RoadOfOneTaskSignedIn, ThePickerFitsAndScrollsToItsLastList)
{
    // The stored token is checked at launch, with no one at the keyboard, and the last
    // list reopened with its chips.
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    click(m_icon->center());
    const QRect popover = waitForPopover(QSize(380, 150));
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    shot(QStringLiteral("signed-in-at-launch"));

    ASSERT_NO_FATAL_FAILURE(press(listPath, QStringLiteral("push button")));
    // The popover grows to hold the picker, which is 400 high.
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 400; }, stepLimit))
        << "the popover did not grow for the picker";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("picker"));

    // From the search field into the rows, and down to the last one with the keyboard.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("End"));
    shot(QStringLiteral("picker-last-list"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForRequests("GET", QStringLiteral("list/95%1").arg(manyLists).toStdString(), 1))
        << "the last list was not the one chosen";
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() < 400; }, stepLimit));
    shot(QStringLiteral("last-list-chosen"));
}

// Keys meant for a new task never press a button of the last result, whichever way the
// popover comes back to it: closed on a created task's result, it is opened again with the
// compose shortcut, the tray icon or the tray menu's "New Task", or it stays open on the
// result. The words typed after a click where the name field is become the next task's
// name, and nothing goes to the browser.
TEST_F(RoadOfOneTaskSignedIn, TypingAfterAResultGoesIntoTheNextTask)
{
    const QRect composer = openPopoverWhenSignedIn();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    // Where the name field stands in the popover, for the click on the result left open.
    std::optional<QRect> nameField;
    ASSERT_NO_FATAL_FAILURE(waitUntilPressable(QStringLiteral("Task name"), QStringLiteral("text"),
                                               WindowState::active, &nameField));
    const QPoint nameFieldInPopover = nameField->center() - composer.topLeft();
    type(taskName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created"));

    struct Road
    {
        const char *what;
        // Opens the popover again once it has closed on the result; none: it stays open.
        std::function<void()> reopen;
        QString words;
    };
    const std::vector<Road> roads{
        {"the compose shortcut", [] { key(QStringLiteral("alt+shift+space")); }, QStringLiteral("a b")},
        {"the tray icon", [this] { click(m_icon->center()); }, QStringLiteral("c d")},
        {"the tray menu's New Task", [this] { chooseInTrayMenu(QStringLiteral("New Task")); },
         QStringLiteral("e f")},
        {"the result left open", {}, QStringLiteral("g h")},
    };
    QStringList expected{taskName};
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        const QString step =
            QString::fromLatin1(road.what).remove(QLatin1Char('\'')).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (road.reopen) {
            key(QStringLiteral("Escape"));
            ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
            road.reopen();
            ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
            ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        }
        const std::optional<QRect> popover = settledPopoverGeometry();
        ASSERT_TRUE(popover);
        shot(step + QStringLiteral("-opened"));
        if (road.reopen) {
            ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Task name"), QStringLiteral("text")));
        } else {
            // The result stands where the name field was.
            click(popover->topLeft() + nameFieldInPopover);
        }
        type(road.words);
        shot(step + QStringLiteral("-typed"));
        key(QStringLiteral("ctrl+Return"));
        expected << road.words;
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(expected.size()))) << "no task created";
        EXPECT_EQ(m_service->createdNames().constLast(), road.words);
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    }
    EXPECT_EQ(m_service->createdNames(), expected);
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

// The star of the list the picker marks, clicked as soon as the picker has opened and
// before the pointer has been over its rows, adds the list to the quick links and leaves the
// picker open: the star takes clicks where it is drawn, beside the list's scroll bar.
TEST_F(RoadOfOneTaskSignedIn, TheMarkedListsStarTakesTheFirstClickOfAFreshPicker)
{
    const QRect popover = openPopoverWhenSignedIn();
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    ASSERT_NO_FATAL_FAILURE(press(listPath, QStringLiteral("push button")));
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 400; }, stepLimit))
        << "the popover did not grow for the picker";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("picker"));

    const std::optional<QPoint> star = drawnStarOfTheMarkedRow();
    ASSERT_TRUE(star) << "no star drawn on the marked row";
    click(*star);
    const auto quickLinks = [this] {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("bookmarks")).toArray()
                   : QJsonArray();
    };
    ASSERT_TRUE(spinUntil([&] { return quickLinks().size() == 1; }, stepLimit)) << "the star added no quick link";
    shot(QStringLiteral("starred"));
    const QJsonObject link = quickLinks().at(0).toObject();
    EXPECT_EQ(link.value(QStringLiteral("name")).toString(), listName);
    EXPECT_TRUE(link.value(QStringLiteral("urlString")).toString().endsWith(QStringLiteral("/301/v/l/li/901")));
    const std::optional<QRect> after = popoverGeometry();
    EXPECT_TRUE(after && after->height() >= 400) << "the picker closed: the click chose the list";
}

// The chips' popovers opened with the mouse after a signed-in launch: the due date and the
// tags chips (the only ones turned on) open their popovers whole inside the popover window,
// which grows for each and shrinks back when a click beside the popover closes it.
class ChipPopoverRoad : public RoadOfOneTaskSignedIn
{
protected:
    ChipPopoverRoad() { m_visibleDefaultFields = QJsonArray{QStringLiteral("dueDate"), QStringLiteral("tags")}; }
};

TEST_F(ChipPopoverRoad, EachChipOpensItsPopoverWholeUnderTheMouse)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
    const std::optional<QRect> composer = settledPopoverGeometry();
    ASSERT_TRUE(composer);
    shot(QStringLiteral("signed-in-at-launch"));

    const QStringList chips{QStringLiteral("Due date"), QStringLiteral("Tags")};
    const QStringList steps{QStringLiteral("due-date-popover"), QStringLiteral("tags-popover")};
    for (qsizetype i = 0; i < chips.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(press(chips.at(i), QStringLiteral("push button")));
        ASSERT_NO_FATAL_FAILURE(expectChipPopoverWhole(*composer, steps.at(i)));
        // Beside the popover, on nothing in the window's top corner: the popover closes, the
        // window stays.
        click(composer->topLeft() + QPoint(composer->width() - 6, 6));
        ASSERT_TRUE(waitForPopoverGeometry(*composer)) << "the window did not shrink back to the composer";
    }
    shot(QStringLiteral("popovers-closed"));
}

// A launch with an account signed in whose token is in a collection of the keyring that is
// locked: the settings file names the account active, as after an earlier run.
class LockedKeyringRoad : public RoadOfOneTask
{
protected:
    inline static const QString collectionPassword = QStringLiteral("road-collection");

    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display and keyring";
        }
        ASSERT_NO_FATAL_FAILURE(writeSettings(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","email":"robin@example.com",)"
            R"("color":"#7b68ee","initials":"RB"}],"activeAccountID":7001})"));
        m_collection = std::make_unique<KeyringCollection>(collectionPassword);
        ASSERT_TRUE(m_collection->isMade()) << "gnome-keyring made no collection";
        m_collection->store(QString::fromUtf8(appinfo::applicationId), QStringLiteral("kestrik-token-7001"),
                            token.toUtf8());
        m_collection->lock();
        RoadOfOneTask::SetUp();
    }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        m_collection.reset();
        clearSecret(QStringLiteral("kestrik-token-7001"));
    }

    std::unique_ptr<KeyringCollection> m_collection;
};

// The popover says the keyring is locked instead of asking for the token, with "Try again"
// under the keyboard; Return shows the keyring's own prompt, and unlocked there, the stored
// account signs in with its one keyring item.
TEST_F(LockedKeyringRoad, ALockedKeyringAtStartIsSaidAndTryAgainUnlocksIt)
{
    // The launch reads the token: the keyring asks to be unlocked, and the person declines.
    ASSERT_TRUE(answerUnlockPrompt(std::nullopt)) << "the launch showed no unlock prompt";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(300, 100)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    shot(QStringLiteral("keyring-locked"));
    EXPECT_TRUE(fake().requests().empty()) << "a request went out without the token";

    // "Try again" has the keyboard: Return closes the popover, which would keep the keyboard
    // from the keyring's prompt, and the keyring asks again; the person unlocks it there.
    key(QStringLiteral("Return"));
    EXPECT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed open";
    ASSERT_TRUE(answerUnlockPrompt(collectionPassword)) << "Return showed no unlock prompt: no Try again";
    ASSERT_TRUE(waitForRequests("GET", "team", 1)) << "the stored account was not signed in";
    EXPECT_EQ(fake().requestsTo("GET", "user").front().header("Authorization"), token.toStdString());
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
    shot(QStringLiteral("signed-in-after-unlock"));
    EXPECT_EQ(KeyringCollection::itemCount(QString::fromUtf8(appinfo::applicationId),
                                           QStringLiteral("kestrik-token-7001")),
              1);
}

} // namespace kestrik::test
