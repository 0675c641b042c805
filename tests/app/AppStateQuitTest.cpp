// The state's part of a quit: what it says of each task it sent or found on its way (in a
// notification, and in the session's log, which a desktop without a notification service still
// keeps), a task sent while the quit holds, and the reminders' list, which is on disk before
// the quit goes on.
// With the real submission queue and notification scheduler against the loopback fake.

#include "TemplateListWaitService.h"

#include "app/SubmissionsAtQuit.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "features/reminders/ReminderFile.h"
#include "testsupport/ReminderWriterGate.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// The state with a notification service that answers (or none), the session's log kept, and
// the template whose list is looked up behind `spaces`.
struct QuitHarness
{
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    QStringList logged;
    std::unique_ptr<AppStateHarness> harness;
    Gate spaces;
    TaskTemplate reading = readingTemplate();

    explicit QuitHarness(bool service, const QString &remindersFile = {}, WallClock clock = {})
    {
        center->authorized = service;
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = remindersFile;
        deps.clock = std::move(clock);
        deps.log = [this](const QString &line) { logged << line; };
        harness = std::make_unique<AppStateHarness>(std::make_shared<NotificationScheduler>(std::move(deps)));
        AppStateHarness &h = *harness;
        scriptTemplateListService(h, spaces, LookUp::finds);
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.state->settings().mutate([&](AppSettings &s) { s.templates = {reading}; });
    }
    ~QuitHarness()
    {
        spaces.open();
        harness.reset();
    }

    // A screenshot with the template, typed and sent while its list is looked up: it waits.
    // Gives the filling, which ends with the look-up.
    QCoro::Task<void> sendAScreenshotsTask(const QString &name)
    {
        AppState &state = *harness->state;
        const StagedAttachment shot = stagedFile(harness->folders.tempDir(), QStringLiteral("shot.png"));
        QCoro::Task<void> filling =
            state.takeCapture(DraftCapture{shot, DraftCapture::Kind::screenshot, true, reading.id});
        state.draft().setName(name);
        state.submitDraft();
        return filling;
    }

    [[nodiscard]] QStringList shown() const
    {
        QStringList said;
        for (const platform::NotificationRequest &request : center->requests) {
            said << request.title + QStringLiteral(" | ") + request.body;
            EXPECT_TRUE(request.actions.empty() && request.userInfo.empty())
                << request.title.toStdString() << ": it offers what the ended app could not do";
        }
        return said;
    }
};

const QString unreached = QStringLiteral("The template's list “Support › Reports” couldn't be reached.");

} // namespace

// The quit sends a task that waits for its template's list, and says what became of it: created
// (with its screenshot, or with the screenshot still on its way when the quit's time is up), not
// created (the service failed it), or not known (the service had not answered). A task the
// service created is said to be created; one whose creation was not answered, that it may have
// been; a failure offers no Retry, nor any other button the ended app would have to run. Each
// result is written to the session's log too, so that it is heard without a notification
// service.
TEST(AppStateQuit, WhatTheQuitSaysOfEachTaskItSentIsTrueAndLogged)
{
    enum class Service { creates, createsButTheUploadOutlastsTheQuit, neverAnswers, fails };
    struct Case
    {
        const char *name;
        Service service;
        QString title;
        QString body;
    };
    const QString name = QStringLiteral("Read: the manual");
    const std::vector<Case> cases{
        {"created", Service::creates, QStringLiteral("Report"), QStringLiteral("Task created\n") + unreached},
        {"created, its screenshot still uploading at the deadline", Service::createsButTheUploadOutlastsTheQuit,
         QStringLiteral("Report"),
         QStringLiteral("Task created, but KestrikBar quit before its attachments were uploaded: some may be missing."
                        "\nMay be missing: shot.png.")},
        {"unanswered at the deadline", Service::neverAnswers, QStringLiteral("Task may have been created"),
         name + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before sending it again."
                               "\nNot uploaded: shot.png.")},
        {"failed", Service::fails, QStringLiteral("Couldn't create task"),
         name + QStringLiteral(": Internal error\n") + unreached},
    };
    for (const Case &c : cases) {
        for (const bool service : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (service ? ", told by a notification service" : ", without one"));
            QuitHarness q(service);
            AppStateHarness &h = *q.harness;
            Gate held;
            const auto openGates = qScopeGuard([&] { held.open(); });
            if (c.service == Service::neverAnswers) {
                h.fake.onHandler("POST", "list/L1/task", held.holding([](const RecordedRequest &) { return created("t1"); }));
            } else if (c.service == Service::fails) {
                h.fake.onHandler("POST", "list/L1/task",
                                 [](const RecordedRequest &) { return serviceError("Internal error", 500); });
            } else if (c.service == Service::createsButTheUploadOutlastsTheQuit) {
                h.fake.onHandler("POST", "task/t1/attachment", held.holding([](const RecordedRequest &) {
                    return FakeReply::json(R"({"id":"a1","title":"capture"})");
                }));
            }
            QCoro::Task<void> filling = q.sendAScreenshotsTask(name);

            CancellationToken deadline;
            std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
            ASSERT_TRUE(told.has_value());
            if (c.service == Service::neverAnswers || c.service == Service::createsButTheUploadOutlastsTheQuit) {
                ASSERT_TRUE(spinUntil([&] { return held.waiting() == 1; }));
                EXPECT_FALSE(told->isReady()) << "the quit did not wait";
                deadline.cancel();
            }
            runTask(std::move(*told));

            const QString line = QStringLiteral("KestrikBar: ") + c.title + QStringLiteral(" — ")
                                 + QString(c.body).replace(QLatin1Char('\n'), QStringLiteral(" — "));
            EXPECT_EQ(q.logged, QStringList{line});
            EXPECT_EQ(q.shown(), service ? QStringList{c.title + QStringLiteral(" | ") + c.body} : QStringList());
            EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), 1U);
            held.open();
            q.spaces.open();
            runTask(std::move(filling));
            ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
            h.settle();
        }
    }
}

// Once the quit has begun (the tasks that waited sent and answered, a recording still being
// saved), a task sent from the popover goes at once and the quit waits for its answer: a
// template's task does not wait for its list (still looked up), as those sent at the quit did
// not, and a task of the list shown goes as it always does; so does the Retry of a failed
// result on show. Its result is told as theirs are.
TEST(AppStateQuit, ATaskSentWhileTheQuitHoldsGoesAtOnceAndIsWaitedFor)
{
    enum class Sent { templatesTask, templatesBulkTask, plainTask, plainBulkTask, retry };
    struct Case
    {
        const char *name;
        Sent sent;
        QString said;
    };
    const std::vector<Case> cases{
        {"a screenshot's task with the template", Sent::templatesTask,
         QStringLiteral("Report | Task created\n") + unreached},
        {"a bulk job with the template", Sent::templatesBulkTask,
         QStringLiteral("2 tasks created | All tasks created in Kestrik\n") + unreached},
        {"a task of the list shown", Sent::plainTask, QStringLiteral("Report | Task created")},
        {"a bulk job of the list shown", Sent::plainBulkTask,
         QStringLiteral("2 tasks created | All tasks created in Kestrik")},
        {"the Retry of a task that failed before the quit", Sent::retry, QStringLiteral("Report | Task created")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuitHarness q(true);
        AppStateHarness &h = *q.harness;
        Gate creations;
        const auto openGates = qScopeGuard([&] { creations.open(); });
        std::atomic<int> posts{0};
        const bool failFirst = c.sent == Sent::retry;
        h.fake.onHandler("POST", "list/L1/task", creations.holding([&posts, failFirst](const RecordedRequest &) {
            return failFirst && posts++ == 0 ? serviceError("Internal error", 500) : created("t1");
        }));
        int sentBefore = 0;
        if (c.sent == Sent::retry) {
            h.state->draft().setName(QStringLiteral("Plain"));
            h.state->submitDraft();
            creations.open();
            ASSERT_TRUE(spinUntil([&] {
                const auto &shown = h.state->foregroundSubmit();
                return shown && shown->phase.is<ForegroundSubmitPhase::Failed>();
            }));
            creations.close();
            sentBefore = 1;
        }

        CancellationToken deadline;
        EXPECT_FALSE(h.state->quitWork(deadline).has_value()) << "nothing was under way at the quit";

        std::optional<QCoro::Task<void>> filling;
        switch (c.sent) {
        case Sent::templatesTask:
            filling = q.sendAScreenshotsTask(QStringLiteral("Read: the manual"));
            break;
        case Sent::templatesBulkTask:
            filling = h.state->applyTemplate(q.reading);
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(QStringLiteral("Read the contract\nRead the invoice"));
            h.state->submitDraft();
            break;
        case Sent::plainTask:
            h.state->draft().setName(QStringLiteral("Plain"));
            h.state->submitDraft();
            break;
        case Sent::plainBulkTask:
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(QStringLiteral("Plain one\nPlain two"));
            h.state->submitDraft();
            break;
        case Sent::retry:
            h.state->retryForegroundSubmit(*h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID);
            break;
        }
        // The template's list is still looked up, behind its gate.
        ASSERT_TRUE(spinUntil([&] { return creations.waiting() == sentBefore + 1; })) << "it was not sent at once";
        std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
        ASSERT_TRUE(told.has_value()) << "the quit does not wait for it";
        QCoreApplication::processEvents();
        EXPECT_FALSE(told->isReady());
        creations.open();
        runTask(std::move(*told));
        EXPECT_EQ(q.shown(), QStringList{c.said});
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0);
        EXPECT_FALSE(h.state->quitWork(deadline).has_value());

        q.spaces.open();
        if (filling) {
            runTask(std::move(*filling));
        }
        h.settle();
        const bool bulk = c.sent == Sent::templatesBulkTask || c.sent == Sent::plainBulkTask;
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), std::size_t(sentBefore + (bulk ? 2 : 1)))
            << "sent again when the look-up ended";
        EXPECT_TRUE(h.fake.requestsTo("POST", "list/L9/task").empty());
    }
}

namespace {

// What the composer holds for a task with files: one from the user's disk, and a picture taken
// from the clipboard, whose only copy is the app's. Gives the picture's bytes.
QByteArray attachAFileAndAPastedPicture(AppStateHarness &h)
{
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(QColor(0x1E, 0xB4, 0x5A));
    const std::optional<StagedAttachment> pasted = AttachmentStaging::stage(picture, QStringLiteral("Pasted image.png"));
    EXPECT_TRUE(pasted);
    QFile staged(pasted->fileURL.toLocalFile());
    EXPECT_TRUE(staged.open(QIODevice::ReadOnly));
    h.state->draft().setAttachments({stagedFile(h.folders.tempDir(), QStringLiteral("notes.txt")), *pasted});
    return staged.readAll();
}

// A recording attached to the task, moved into the app's folder as a finished one is. Gives the
// name the task shows for it.
QString attachARecording(AppStateHarness &h)
{
    const QString movie = h.folders.tempDir() + QStringLiteral("/recorded.mov");
    QFile file(movie);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'v'));
    file.close();
    const std::optional<StagedAttachment> recording = AttachmentStaging::stage(QUrl::fromLocalFile(movie), 3.0, true);
    EXPECT_TRUE(recording);
    h.state->draft().setAttachments({*recording});
    return recording->filename;
}

} // namespace

// A task already on its way when the quit begins, sent to the background or on show
// ("Creating …"), is the quit's as the tasks it sends are: the quit waits for it, within its
// deadline, and says what became of it, in a notification that offers nothing and in the
// session's log. A wait the service asked for (429) is waited out when it ends in time, and
// when it does not, the task is never sent again and said not to be created. A picture that only
// the app held and that did not reach the task is saved among the user's pictures and named
// with where it went; a file of the user's own is only named, and so is a recording, which the
// quit saves among the user's videos itself.
TEST(AppStateQuit, ATaskOnItsWayWhenTheQuitBeginsIsWaitedForAndToldAsItStands)
{
    enum class Service {
        creates,
        refuses,
        neverAnswers,
        uploadOutlastsTheQuit, // the first file arrives, the picture's upload is held
        rateLimitsBriefly,     // 429, then created once the wait is over
        rateLimitsPastTheQuit, // 429, with a wait longer than the quit's
    };
    enum class Draft { plain, fileAndPicture, recording, bulk };
    struct Case
    {
        const char *name;
        Service service;
        bool inTheBackground;
        Draft draft;
        QString title;
        QString body; // "<pictures>" stands for the pictures folder, "<recording>" for its name
        std::size_t creations;
    };
    const QString name = QStringLiteral("Call the plumber");
    const QString savedAs = QStringLiteral("\nPasted image.png was saved as <pictures>/Pasted image.png.");
    const std::vector<Case> cases{
        {"created, in the background", Service::creates, true, Draft::plain, QStringLiteral("Report"),
         QStringLiteral("Task created"), 1},
        {"created, on show", Service::creates, false, Draft::fileAndPicture, QStringLiteral("Report"),
         QStringLiteral("Task created"), 1},
        {"a bulk job created, in the background", Service::creates, true, Draft::bulk,
         QStringLiteral("2 tasks created"), QStringLiteral("All tasks created in Kestrik"), 2},
        {"refused, on show", Service::refuses, false, Draft::plain, QStringLiteral("Couldn't create task"),
         name + QStringLiteral(": Internal error"), 1},
        {"unanswered at the deadline, in the background", Service::neverAnswers, true, Draft::fileAndPicture,
         QStringLiteral("Task may have been created"),
         name + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before sending it again."
                               "\nNot uploaded: notes.txt, Pasted image.png.")
             + savedAs,
         1},
        {"its picture still uploading at the deadline, on show", Service::uploadOutlastsTheQuit, false,
         Draft::fileAndPicture, QStringLiteral("Report"),
         SubmissionsAtQuit::uploadsCutText() + QStringLiteral("\nMay be missing: Pasted image.png.") + savedAs, 1},
        {"its picture still uploading at the deadline, in the background", Service::uploadOutlastsTheQuit, true,
         Draft::fileAndPicture, QStringLiteral("Report"),
         SubmissionsAtQuit::uploadsCutText() + QStringLiteral("\nMay be missing: Pasted image.png.") + savedAs, 1},
        {"its recording still uploading at the deadline, in the background", Service::uploadOutlastsTheQuit, true,
         Draft::recording, QStringLiteral("Report"),
         SubmissionsAtQuit::uploadsCutText() + QStringLiteral("\nMay be missing: <recording>."), 1},
        {"a rate limit's wait that ends in time, in the background", Service::rateLimitsBriefly, true, Draft::plain,
         QStringLiteral("Report"), QStringLiteral("Task created"), 2},
        {"a rate limit's wait past the deadline, in the background", Service::rateLimitsPastTheQuit, true,
         Draft::fileAndPicture, QStringLiteral("Couldn't create task"),
         name + QStringLiteral(": Kestrik rate limit reached. KestrikBar quit before it could send it again."
                               "\nNot uploaded: notes.txt, Pasted image.png.")
             + savedAs,
         1},
        {"a rate limit's wait past the deadline, on show", Service::rateLimitsPastTheQuit, false, Draft::plain,
         QStringLiteral("Couldn't create task"),
         name + QStringLiteral(": Kestrik rate limit reached. KestrikBar quit before it could send it again."), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuitHarness q(true);
        AppStateHarness &h = *q.harness;
        QTemporaryDir pictures;
        ScopedVariable picturesVariable("XDG_PICTURES_DIR", QFile::encodeName(pictures.path()));
        Gate creations;
        Gate uploads;
        const auto openGates = qScopeGuard([&] {
            creations.open();
            uploads.open();
            h.sleeper->hold = false;
        });
        std::atomic<int> posts{0};
        h.fake.onHandler("POST", "list/L1/task", creations.holding([&posts, &c](const RecordedRequest &) {
            const bool first = posts++ == 0;
            if (c.service == Service::refuses) {
                return serviceError("Internal error", 500);
            }
            if (first && (c.service == Service::rateLimitsBriefly || c.service == Service::rateLimitsPastTheQuit)) {
                return serviceError("Rate limit reached", 429).withHeader("Retry-After", "60");
            }
            return created("t1");
        }));
        std::atomic<int> sent{0};
        h.fake.onHandler("POST", "task/t1/attachment", [&](const RecordedRequest &request) {
            const FakeHandler arrives = [](const RecordedRequest &) {
                return FakeReply::json(R"({"id":"a1","title":"upload"})");
            };
            // Only the app's own file is held: the picture, after the user's file; the recording.
            const bool held = c.service == Service::uploadOutlastsTheQuit
                              && sent++ == (c.draft == Draft::fileAndPicture ? 1 : 0);
            return held ? uploads.holding(arrives)(request) : arrives(request);
        });
        h.sleeper->hold = c.service == Service::rateLimitsPastTheQuit;
        h.state->draft().setName(name);
        QByteArray picture;
        QString recording;
        switch (c.draft) {
        case Draft::plain:
            break;
        case Draft::fileAndPicture:
            picture = attachAFileAndAPastedPicture(h);
            break;
        case Draft::recording:
            recording = attachARecording(h);
            break;
        case Draft::bulk:
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(QStringLiteral("Plain one\nPlain two"));
            break;
        }
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] { return creations.waiting() == 1; }));
        if (c.inTheBackground) {
            h.state->backgroundActiveSubmit();
        }

        CancellationToken deadline;
        std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
        ASSERT_TRUE(told.has_value()) << "the quit does not wait for it";
        if (c.service != Service::neverAnswers) {
            creations.open();
        }
        switch (c.service) {
        case Service::neverAnswers:
            break;
        case Service::uploadOutlastsTheQuit:
            ASSERT_TRUE(spinUntil([&] { return uploads.waiting() == 1; }));
            break;
        case Service::rateLimitsPastTheQuit:
            ASSERT_TRUE(spinUntil([&] { return !h.sleeper->waits.empty(); })) << "the rate limit was not waited out";
            break;
        default:
            ASSERT_TRUE(spinUntil([&] { return told->isReady(); })) << "its result was not told";
            break;
        }
        QCoreApplication::processEvents();
        if (c.service == Service::neverAnswers || c.service == Service::uploadOutlastsTheQuit
            || c.service == Service::rateLimitsPastTheQuit) {
            EXPECT_FALSE(told->isReady()) << "the quit did not wait";
            deadline.cancel();
        }
        runTask(std::move(*told));

        const QString body = QString(c.body)
                                 .replace(QStringLiteral("<pictures>"), pictures.path())
                                 .replace(QStringLiteral("<recording>"), recording);
        const QString line = QStringLiteral("KestrikBar: ") + c.title + QStringLiteral(" — ")
                             + QString(body).replace(QLatin1Char('\n'), QStringLiteral(" — "));
        EXPECT_EQ(q.logged, QStringList{line});
        EXPECT_EQ(q.shown(), QStringList{c.title + QStringLiteral(" | ") + body});
        if (body.contains(QStringLiteral("was saved as"))) {
            QFile saved(pictures.filePath(QStringLiteral("Pasted image.png")));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the picture was not kept";
            EXPECT_EQ(saved.readAll(), picture);
        } else {
            EXPECT_TRUE(QDir(pictures.path()).isEmpty()) << "a picture kept that reached its task, or none was sent";
        }
        creations.open();
        uploads.open();
        ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
        h.settle();
        EXPECT_EQ(h.fake.requestsTo("POST", "list/L1/task").size(), c.creations)
            << "a task said not to be created was sent again";
        EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0);
    }
}

// A retry started from the banner or a notification runs under no session's id: still on its
// way when the quit begins, it is waited for and told as any task is. Once the deadline has
// named it, its answer, should it come before the app ends, tells nothing more: a retry's
// result is no longer the notifications' to tell.
TEST(AppStateQuit, ARetryFromTheBannerOnItsWayWhenTheQuitBeginsIsWaitedFor)
{
    const QString name = QStringLiteral("Call the plumber");
    const struct
    {
        const char *name;
        bool answeredInTime;
        QString said;
    } cases[] = {
        {"answered in time", true, QStringLiteral("Report | Task created")},
        {"answered past the deadline", false,
         QStringLiteral("Task may have been created | ") + name
             + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before sending it again.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuitHarness q(true);
        AppStateHarness &h = *q.harness;
        Gate creations;
        const auto openGates = qScopeGuard([&] { creations.open(); });
        std::atomic<int> posts{0};
        h.fake.onHandler("POST", "list/L1/task", [&](const RecordedRequest &request) {
            if (posts++ == 0) {
                return serviceError("Internal error", 500);
            }
            return creations.holding([](const RecordedRequest &) { return created("t1"); })(request);
        });
        h.state->draft().setName(name);
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] {
            const auto &shown = h.state->foregroundSubmit();
            return shown && shown->phase.is<ForegroundSubmitPhase::Failed>();
        }));
        ASSERT_TRUE(h.state->setFinishedSubmitAside()) << "the failure did not go to the banner";
        ASSERT_EQ(h.failedTaskOnTheBanner(), name.toStdString());
        h.state->retryBackgroundJobResult();
        ASSERT_TRUE(spinUntil([&] { return creations.waiting() == 1; }));

        CancellationToken deadline;
        std::optional<QCoro::Task<void>> told = h.state->quitWork(deadline);
        ASSERT_TRUE(told.has_value()) << "the quit does not wait for the retry";
        QCoreApplication::processEvents();
        EXPECT_FALSE(told->isReady());
        if (!c.answeredInTime) {
            deadline.cancel();
        }
        creations.open();
        runTask(std::move(*told));
        ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }));
        h.settle();
        EXPECT_EQ(q.shown(), QStringList{c.said});
        EXPECT_EQ(q.logged.size(), 1) << q.logged.join(QStringLiteral("\n")).toStdString();
    }
}

namespace {

// The reminders' clock stands still: a taken reminder waits to leave the file until the
// quit, however slow the machine.
const QDateTime testStart = QDateTime::currentDateTimeUtc();
const WallClock stillClock{[] { return testStart; }, QTimeZone::utc()};
const QDateTime inTwoDays = testStart.addDays(2);

// A reminders file as an earlier run left it: a long list due in two days, and `missed`
// reminders whose time has come.
QString keptReminders(const QTemporaryDir &folder, int missed)
{
    const QString file = folder.filePath(QStringLiteral("reminders.json"));
    std::vector<PendingReminder> kept;
    for (std::size_t i = 0; i < ReminderFile::writtenAsideFrom; ++i) {
        kept.push_back(
            PendingReminder::make(QStringLiteral("Kept %1").arg(i), std::nullopt, inTwoDays, QTimeZone::utc()));
    }
    for (int i = 0; i < missed; ++i) {
        kept.push_back(PendingReminder::make(QStringLiteral("Missed %1").arg(i), std::nullopt,
                                             testStart.addSecs(-60), QTimeZone::utc()));
    }
    ReminderFile(file).write(std::move(kept), 1);
    return file;
}

// The names the file at `path` keeps that are not those of the long list.
QStringList keptBesideTheList(const QString &path)
{
    QStringList names;
    for (const PendingReminder &reminder : ReminderFile(path).read()) {
        if (!reminder.taskName.startsWith(QStringLiteral("Kept "))) {
            names << reminder.taskName;
        }
    }
    names.sort();
    return names;
}

// Whether a thread of this process writes the reminders' file: its thread is named so.
bool aThreadWritesTheReminders()
{
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(threads.begin(), threads.end(), [](const QString &thread) {
        QFile name(QStringLiteral("/proc/self/task/") + thread + QStringLiteral("/comm"));
        return name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "reminders file";
    });
}

} // namespace

// The quit waits until the reminders' list is on disk, the long list still being written at
// the quit (the writer held at its gate): one that holds a reminder set just before, or one
// the quit writes at once, without the reminders the desktop took while a backlog was still
// handed over (which would otherwise stay in the file for a while, to show again after a kill).
TEST(AppStateQuit, TheQuitWaitsForTheRemindersListToBeOnDisk)
{
    const int few = ReminderScheduler::handOverAtOnce;
    const struct
    {
        const char *name;
        int missed;
        QStringList kept;
    } cases[] = {
        {"a reminder set just before", 0, {QStringLiteral("Call the plumber")}},
        {"reminders taken by the desktop", 2 * few,
         {QStringLiteral("Missed 4"), QStringLiteral("Missed 5"), QStringLiteral("Missed 6"),
          QStringLiteral("Missed 7")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = keptReminders(folder, c.missed);
        QuitHarness q(true, file, stillClock);
        ReminderWriterGate gate;
        AppStateHarness &h = *q.harness;
        if (c.missed > 0) {
            // The desktop takes the first few and holds the next: the backlog is still handed
            // over, so those taken wait to leave the file.
            q.center->holdsAnswers = true;
            h.state->notifications().startReminders();
            ASSERT_TRUE(spinUntil([&] { return q.center->heldAnswers() == few; }));
            q.center->answerHeld();
            ASSERT_TRUE(spinUntil([&] { return q.center->heldAnswers() == few; }))
                << "the next few were not handed over";
            EXPECT_FALSE(gate.writing()) << "written before the save interval";
        } else {
            h.state->notifications().startReminders();
            h.state->notifications().scheduleReminder(QStringLiteral("Call the plumber"), std::nullopt,
                                                      PointInTime::fromDateTime(inTwoDays));
            ASSERT_TRUE(spinUntil([&] { return gate.writing(); })) << "the list was not written";
        }

        CancellationToken deadline;
        std::optional<QCoro::Task<void>> work = h.state->quitWork(deadline);
        ASSERT_TRUE(work.has_value()) << "the quit does not wait for the list being written";
        ASSERT_TRUE(spinUntil([&] { return gate.writing(); })) << "the list was not written";
        EXPECT_FALSE(work->isReady());
        gate.letGo();
        runTask(std::move(*work));
        EXPECT_EQ(keptBesideTheList(file).join(QStringLiteral(", ")), c.kept.join(QStringLiteral(", ")));
        EXPECT_EQ(ReminderFile(file).read().size(), ReminderFile::writtenAsideFrom + c.kept.size());
        q.center->answerHeld();
    }
}

// The quit's hold lets go while the long list is still being written (its writer held at its
// gate until then), a reminder set meanwhile and the reminders the desktop took before the quit
// still waiting to reach the file. Once the state is gone, as at the app's end, the newest list
// is on disk, and no thread is left writing it: the app's end would cut it off.
TEST(AppStateQuit, PastTheHoldTheRemindersListIsOnDiskBeforeTheStateGoes)
{
    QTemporaryDir folder;
    const QString file = keptReminders(folder, 2);
    QuitHarness q(true, file, stillClock);
    ReminderWriterGate gate;
    AppStateHarness &h = *q.harness;
    NotificationScheduler &notifications = h.state->notifications();
    notifications.startReminders();
    ASSERT_TRUE(spinUntil([&] { return gate.writing(); })) << "what the desktop took was not written";
    notifications.scheduleReminder(QStringLiteral("Call the plumber"), std::nullopt,
                                   PointInTime::fromDateTime(inTwoDays));
    CancellationToken deadline;
    std::optional<QCoro::Task<void>> work = h.state->quitWork(deadline);
    ASSERT_TRUE(work.has_value()) << "the quit does not wait for the list being written";
    notifications.scheduleReminder(QStringLiteral("Water the plants"), std::nullopt,
                                   PointInTime::fromDateTime(inTwoDays));
    ASSERT_TRUE(spinUntil(
        [&] { return notifications.reminders().pending().size() == ReminderFile::writtenAsideFrom + 2; }));
    ASSERT_TRUE(aThreadWritesTheReminders());

    // The hold has let go; the write goes on.
    gate.letGo();
    h.state.reset();

    EXPECT_FALSE(aThreadWritesTheReminders()) << "a thread still writes the reminders as the app ends";
    EXPECT_EQ(keptBesideTheList(file).join(QStringLiteral(", ")), QStringLiteral("Call the plumber, Water the plants"));
    EXPECT_EQ(ReminderFile(file).read().size(), ReminderFile::writtenAsideFrom + 2);
}
