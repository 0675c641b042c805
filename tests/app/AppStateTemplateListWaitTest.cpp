// A task sent while its template's list is still being looked up, with the real submission
// queue against the loopback fake: it waits for the look-up and goes to the template's list,
// or, when the list can't be found, to the list shown without what that list refuses.

#include "TemplateListWaitService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

enum class Filled { screenshot, recording, composersMenu };
enum class Sent { single, bulk };
enum class Meanwhile { nothing, createPressedAgain, sentToTheBackground };

struct Case
{
    const char *name;
    Filled filled;
    Sent sent;
    LookUp lookUp;
    Meanwhile meanwhile = Meanwhile::nothing;
};

} // namespace

// A template pinned to a list of a workspace not browsed yet fills the draft at once, from
// the composer's menu, a screenshot or a recording, and the user sends before the list is
// found. The popover says the list is being found and nothing goes out; once found, the task
// (or each line) goes there, once, with the template's status, tags and custom values, and
// the composer's list follows. A list found nowhere, or a look-up that fails, sends it to the
// list shown without the status that list lacks and the custom values it cannot take, and
// says why. A second Create sends nothing more; "Create New Task" leaves the task waiting in
// the background while the next task stays in the list shown.
TEST(AppStateTemplateListWait, ATaskSentWhileItsTemplatesListIsLookedUpWaitsForIt)
{
    const std::vector<Case> cases{
        {"menu, single, found", Filled::composersMenu, Sent::single, LookUp::finds},
        {"screenshot, single, found, Create pressed again", Filled::screenshot, Sent::single, LookUp::finds,
         Meanwhile::createPressedAgain},
        {"recording, single, found", Filled::recording, Sent::single, LookUp::finds},
        {"menu, bulk, found", Filled::composersMenu, Sent::bulk, LookUp::finds},
        {"screenshot, single, found nowhere", Filled::screenshot, Sent::single, LookUp::findsNothing},
        {"menu, bulk, found nowhere", Filled::composersMenu, Sent::bulk, LookUp::findsNothing},
        {"menu, single, the look-up fails", Filled::composersMenu, Sent::single, LookUp::fails},
        {"menu, single, no answer to the look-up", Filled::composersMenu, Sent::single, LookUp::noAnswer},
        {"screenshot, single, found, Create New Task while it waits", Filled::screenshot, Sent::single, LookUp::finds,
         Meanwhile::sentToTheBackground},
        {"screenshot, single, found nowhere, Create New Task while it waits", Filled::screenshot, Sent::single,
         LookUp::findsNothing, Meanwhile::sentToTheBackground},
        {"menu, bulk, the look-up fails, Create New Task while it waits", Filled::composersMenu, Sent::bulk,
         LookUp::fails, Meanwhile::sentToTheBackground},
        {"menu, single, no answer to the look-up, Create New Task while it waits", Filled::composersMenu,
         Sent::single, LookUp::noAnswer, Meanwhile::sentToTheBackground},
    };
    const QStringList lines{QStringLiteral("Read the manual"), QStringLiteral("Read the contract")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        Gate spaces;
        const auto openSpaces = qScopeGuard([&] { spaces.open(); });
        scriptTemplateListService(h, spaces, c.lookUp);
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        const TaskTemplate reading = readingTemplate();
        h.state->settings().mutate([&](AppSettings &s) {
            s.templates = {reading};
            s.visibleDefaultFields.insert(DefaultField::tags);
        });
        const StagedAttachment capture = stagedFile(h.folders.tempDir(), QStringLiteral("capture.png"));
        // Why the task goes to the list shown, wherever its result is told. The bulk job's
        // notification is refused, so that its result shows in the banner.
        std::optional<QString> line;
        if (c.lookUp == LookUp::findsNothing) {
            line = QStringLiteral("The template's list “Support › Reports” wasn't found.");
        } else if (c.lookUp != LookUp::finds) {
            line = QStringLiteral("The template's list “Support › Reports” couldn't be reached.");
        }
        h.notificationCenter->authorized = c.sent == Sent::single;

        std::optional<QCoro::Task<void>> filling;
        switch (c.filled) {
        case Filled::screenshot:
            filling = h.state->takeCapture(DraftCapture{capture, DraftCapture::Kind::screenshot, true, reading.id});
            break;
        case Filled::recording:
            h.state->startScreenRecording(ScreenRecordingStartMode::replaceDraft(reading.id));
            h.state->confirmScreenRecordingSetup(RecordingConfiguration{});
            h.coordinator.attach(capture);
            break;
        case Filled::composersMenu: filling = h.state->applyTemplate(reading); break;
        }
        ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; })) << "the list was not looked up";
        const bool withCapture = c.filled != Filled::composersMenu && c.sent == Sent::single;
        ASSERT_EQ(h.state->draft().attachments().size(), withCapture ? 1U : 0U);

        const QString name = QStringLiteral("Read: the manual");
        if (c.sent == Sent::bulk) {
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(lines.join(QLatin1Char('\n')));
        } else {
            h.state->draft().setName(name);
        }
        h.state->submitDraft();
        ASSERT_TRUE(h.state->foregroundSubmit().has_value()) << "nothing was sent";
        EXPECT_TRUE(h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::FindingList>())
            << "the popover does not say the list is being found";
        const QUuid jobID = h.state->foregroundSubmit()->jobID;
        if (c.meanwhile == Meanwhile::createPressedAgain) {
            h.state->submitDraft();
            EXPECT_EQ(h.state->foregroundSubmit()->jobID, jobID);
        }
        if (c.meanwhile == Meanwhile::sentToTheBackground) {
            h.state->backgroundActiveSubmit();
            EXPECT_TRUE(h.state->draft().name().isEmpty());
        }
        // Nothing was handed to the queue, which counts a job before it sends anything.
        EXPECT_EQ(h.state->submitQueue().pendingCount(), 0) << "sent before the list was found";
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L1/task").empty()) << "sent before the list was found";

        spaces.open();
        if (filling) {
            runTask(std::move(*filling));
        }
        const std::size_t expected = c.sent == Sent::bulk ? 2U : 1U;
        const std::string receiving = c.lookUp == LookUp::finds ? "list/L9/task" : "list/L1/task";
        ASSERT_TRUE(spinUntil([&] {
            return h.fake.requestsTo("POST", receiving).size() == expected && h.state->submitQueue().pendingCount() == 0
                && h.state->submitQueue().backgroundedCount() == 0;
        })) << "the task did not reach " << receiving;
        h.settle();

        const std::vector<RecordedRequest> sent = h.fake.requestsTo("POST", receiving);
        QStringList names;
        for (const RecordedRequest &request : sent) {
            const QJsonObject body = bodyOf(request);
            names << body.value(QStringLiteral("name")).toString();
            EXPECT_EQ(body.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("field")});
            // The list shown has no cf1; lines of a bulk job carry no custom values.
            QStringList customValues{QStringLiteral("cf1"), QStringLiteral("cf2")};
            if (c.lookUp == LookUp::finds) {
                EXPECT_EQ(body.value(QStringLiteral("status")).toString(), reading.status);
            } else {
                EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "a status the list lacks was sent";
                customValues.removeFirst();
            }
            EXPECT_EQ(customFieldIDs(body), c.sent == Sent::bulk ? QStringList() : customValues);
        }
        EXPECT_EQ(names, c.sent == Sent::bulk ? lines : QStringList{name});
        EXPECT_EQ(h.fake.requestsTo("POST", c.lookUp == LookUp::finds ? "list/L1/task" : "list/L9/task").size(), 0U);
        if (withCapture) {
            EXPECT_EQ(h.fake.requestsTo("POST", c.lookUp == LookUp::finds ? "task/t9/attachment" : "task/t1/attachment")
                          .size(),
                      1U)
                << "the capture did not go with the task, once";
        }

        if (c.meanwhile == Meanwhile::sentToTheBackground) {
            // The draft moved on: the composer's list and the next task stay as they were.
            EXPECT_FALSE(h.state->foregroundSubmit().has_value());
            EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
            EXPECT_TRUE(h.state->draft().name().isEmpty());
            EXPECT_FALSE(h.state->draft().status().has_value());
            EXPECT_FALSE(h.state->templateListError().has_value());
            // Its result says where it went as the result on show would.
            if (c.sent == Sent::single) {
                ASSERT_TRUE(spinUntil([&] { return !h.notificationCenter->requests.empty(); })) << "no notification";
                const QString said = h.notificationCenter->requests.back().body;
                EXPECT_EQ(said, QStringLiteral("Task created") + (line ? QStringLiteral("\n") + *line : QString()));
            } else {
                ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); })) << "no banner";
                EXPECT_EQ(h.state->lastBackgroundJobResult()->note, line);
            }
            continue;
        }
        const auto &shown = h.state->foregroundSubmit();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->jobID, jobID);
        EXPECT_TRUE(shown->phase.is<ForegroundSubmitPhase::Done>() || shown->phase.is<ForegroundSubmitPhase::BulkDone>())
            << "no result on show";
        if (c.lookUp == LookUp::finds) {
            EXPECT_EQ(h.selectedListID(), QStringLiteral("L9"));
            EXPECT_FALSE(h.state->templateListError().has_value());
        } else {
            EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
        }
        EXPECT_EQ(h.state->templateListError(), line);

        // Done: the next task goes where the header says, with none of the template's values.
        h.state->dismissForegroundSubmit();
        h.settle();
        h.state->draft().setName(QStringLiteral("Order more tape"));
        const std::string next = c.lookUp == LookUp::finds ? "list/L9/task" : "list/L1/task";
        const std::size_t before = h.fake.requestsTo("POST", next).size();
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", next).size() == before + 1; }))
            << "the next task was not sent at once";
        const QJsonObject body = bodyOf(h.fake.requestsTo("POST", next).back());
        EXPECT_FALSE(body.contains(QStringLiteral("status"))) << "the template's status came to the next task";
        EXPECT_FALSE(body.contains(QStringLiteral("tags"))) << "the template's tags came to the next task";
        h.settle();
    }
}

// An account change while the task waits: its look-up is the old account's, so nothing goes
// out, to no list of either account, and nothing is lost: the result (or, for a task sent to
// the background, the old account's banner once it is back) says why and offers the task's
// retry, which sends it with the old account's token to the list it was sent from, without
// the status that list lacks.
TEST(AppStateTemplateListWait, AnAccountChangeWhileItWaitsSendsNothing)
{
    struct AccountCase
    {
        const char *name;
        bool inTheBackground;
        bool signedOut;
    };
    for (const AccountCase &c : {AccountCase{"switched", false, false}, AccountCase{"signed out", false, true},
                                 AccountCase{"switched after Create New Task", true, false}}) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        Gate spaces;
        const auto openSpaces = qScopeGuard([&] { spaces.open(); });
        scriptTemplateListService(h, spaces, LookUp::finds);
        h.signIn(QStringLiteral("ks_beta"));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        const TaskTemplate reading = readingTemplate();
        const QString name = QStringLiteral("Read: the manual");

        auto filling = h.state->applyTemplate(reading);
        ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; })) << "the list was not looked up";
        h.state->draft().setName(name);
        h.state->submitDraft();
        ASSERT_TRUE(h.state->foregroundSubmit().has_value());
        ASSERT_TRUE(h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::FindingList>());
        if (c.inTheBackground) {
            h.state->backgroundActiveSubmit();
        }

        // The account changes while the look-up is held at the gate. Its request, cancelled by
        // the change, ends it on a later turn of the event loop at the earliest: what holds
        // before that turn is the account change's own doing, not the look-up's.
        std::optional<QCoro::Task<void>> switching;
        if (c.signedOut) {
            h.state->signOut();
        } else {
            switching = h.state->switchAccount(2, false); // runs on until it waits for the keyring
        }
        if (c.inTheBackground) {
            EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0) << "it still waits after the account change";
        } else {
            ASSERT_TRUE(h.state->foregroundSubmit().has_value());
            EXPECT_TRUE(h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::Failed>())
                << "it still waits after the account change";
        }
        EXPECT_FALSE(filling.isReady()) << "the look-up ended with the account change";
        if (switching) {
            runTask(std::move(*switching));
        }
        spaces.open();
        runTask(std::move(filling));
        if (!c.signedOut) {
            h.select(QStringLiteral("w2"), QStringLiteral("L3"));
        }
        h.settle();
        for (const char *list : {"list/L1/task", "list/L9/task", "list/L3/task"}) {
            EXPECT_TRUE(h.fake.requestsTo("POST", list).empty()) << "sent to " << list;
        }

        std::optional<QUuid> retryJobID;
        if (c.inTheBackground) {
            EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0) << "the tray still counts it as running";
            EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "another account's banner";
            runTask(h.state->switchAccount(1, false));
            h.settle();
            QCoreApplication::processEvents(); // the banner is written on a later turn of the loop
            ASSERT_EQ(h.failedTaskOnTheBanner(), name.toStdString()) << "the task is lost";
            h.state->retryBackgroundJobResult();
        } else {
            const auto &shown = h.state->foregroundSubmit();
            ASSERT_TRUE(shown.has_value());
            const auto *failed = shown->phase.as<ForegroundSubmitPhase::Failed>();
            ASSERT_NE(failed, nullptr) << "the result does not say the task was not sent";
            EXPECT_EQ(failed->message, QStringLiteral("Nothing was sent: the account changed while the template's "
                                                      "list was being found."));
            ASSERT_TRUE(failed->retryJobID.has_value()) << "the task is lost";
            EXPECT_EQ(h.state->draft().name(), name) << "Back to editing would lose it";
            if (c.signedOut) {
                continue;
            }
            h.state->retryForegroundSubmit(*failed->retryJobID);
        }

        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "list/L1/task").size() == 1; }));
        const RecordedRequest retried = h.fake.requestsTo("POST", "list/L1/task").front();
        EXPECT_EQ(AppStateHarness::token(retried), "ks_alpha");
        EXPECT_EQ(bodyOf(retried).value(QStringLiteral("name")).toString(), name);
        EXPECT_FALSE(bodyOf(retried).contains(QStringLiteral("status")));
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L3/task").empty());
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L9/task").empty());
        h.settle();
    }
}
