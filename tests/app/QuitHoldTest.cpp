// The quit held while the app holds screen recordings: each one is saved among the user's
// videos (the recording under way, those of the unsent task, what the start is still saving),
// each is told once, and the hold ends by its own deadline whatever is still under way.

#include "app/LeftoverRecordings.h"
#include "app/QuitHold.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinatorFixture.h"
#include "platform/FakeNotificationCenter.h"
#include "support/CrossThreadCompletion.h"
#include "testsupport/ThreadGate.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// A notification service that answers each request only when the test says so, as a busy
// desktop does.
class AnsweringNotificationCenter final : public platform::NotificationCenter
{
public:
    std::vector<platform::NotificationRequest> requests;
    int answered = 0;

    QCoro::Task<bool> isAuthorized() override { co_return true; }

    QCoro::Task<bool> add(platform::NotificationRequest request) override
    {
        requests.push_back(request);
        const std::function<void(std::function<void(bool)>)> held = [this, request](std::function<void(bool)> answer) {
            m_answers[request.identifier] = std::move(answer);
        };
        const bool shown = co_await awaitCompletion<bool>(held);
        ++answered;
        co_return shown;
    }

    QCoro::Task<void> withdrawActions() override { co_return; }

    // Answers the request whose body starts with `body`.
    void answer(const QString &body)
    {
        for (const platform::NotificationRequest &request : requests) {
            if (request.body.startsWith(body) && m_answers.count(request.identifier) > 0) {
                std::exchange(m_answers[request.identifier], {})(true);
                m_answers.erase(request.identifier);
                return;
            }
        }
        ADD_FAILURE() << "no request to answer: " << body.toStdString();
    }

private:
    std::map<QString, std::function<void(bool)>> m_answers;
};

class QuitHoldTest : public ScreenRecordingCoordinatorTest
{
public:
    const QString home = folders.root() + QStringLiteral("/home");
    const QString videos = folders.root() + QStringLiteral("/home/Clips");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable videosVariable{"XDG_VIDEOS_DIR", videos};
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    QStringList taken;
    QStringList logged;
    int quits = 0;

    QuitHold::Dependencies dependencies()
    {
        QuitHold::Dependencies deps;
        deps.coordinator = coordinator.get();
        deps.takenBySubmission = [this] { return taken; };
        deps.notifications = center;
        deps.sleeper = clock;
        deps.quit = [this] { ++quits; };
        deps.log = [this](const QString &line) { logged << line; };
        return deps;
    }

    // A recording of the unsent task, as staged for it.
    QString staged(const QByteArray &media) const
    {
        const QString path = PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-recording-") + QString::fromLatin1(media)
                                                       + QStringLiteral(".mov"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wholeMovie(media));
        return path;
    }

    QStringList savedMovies() const { return QDir(videos).entryList(QDir::Files, QDir::Name); }

    QStringList savedContents() const
    {
        QStringList media;
        for (const QString &name : savedMovies()) {
            QFile file(QDir(videos).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            media << QString::fromLatin1(file.readAll().mid(36).chopped(116)); // the boxes' media
        }
        media.sort();
        return media;
    }

    QStringList titlesShown() const
    {
        QStringList titles;
        for (const platform::NotificationRequest &request : center->requests) {
            titles << request.title;
        }
        return titles;
    }

    // A movie an earlier run left in the private folder: whole, or cut short as a kill cuts
    // a recording.
    static QString leftover(const QByteArray &media, bool whole = true)
    {
        const QString path =
            PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-rec-") + QString::fromLatin1(media) + QStringLiteral(".mov"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(whole ? wholeMovie(media) : wholeMovie(media).chopped(20));
        return path;
    }

    // The start's saving of `movies`, each passing `gate` first.
    LeftoverRecordings::Dependencies leftoversSavedThrough(ThreadGate &gate)
    {
        LeftoverRecordings::Dependencies deps{center, [this](const QString &line) { logged << line; }, {}, {}};
        deps.save = [&gate](const QStringList &movies, const std::atomic<bool> &stop) {
            gate.pass();
            return UnsavedRecordings::saveWhole(movies, std::nullopt, stop, true);
        };
        return deps;
    }

    static QString notSavedLine(const QString &body)
    {
        return QStringLiteral("KestrikBar: Screen recording not saved. ") + body;
    }
};

QCoro::Task<void> whenAnswered(QCoro::Task<bool> answer)
{
    co_await answer;
}

} // namespace

// A quit while a region is recorded, with a recording attached to the unsent task and another
// that a submission on show took along: the recording is finished, both movies that are at
// stake are saved among the user's videos, each is told once, in the log and on the desktop,
// and the quit goes on. The one the submission took goes with the quit.
TEST_F(QuitHoldTest, EveryRecordingAtStakeIsSavedAndToldThenTheQuitGoesOn)
{
    backend->movie->contents = wholeMovie("recorded");
    const QString attached = staged("attached");
    const QString sent = staged("sent");
    taken = {sent};
    begin();
    startRecording();
    deliverFrame();

    QuitHold hold(dependencies());
    ASSERT_TRUE(hold.holdQuit());
    EXPECT_TRUE(hold.holdQuit()) << "another quit meanwhile is held too";
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(savedContents(), (QStringList{QStringLiteral("attached"), QStringLiteral("recorded")}));
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList());
    EXPECT_FALSE(QFile::exists(sent));
    ASSERT_EQ(logged.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();
    for (const QString &movie : savedMovies()) {
        EXPECT_TRUE(logged.contains(QStringLiteral("KestrikBar: Screen recording saved. ")
                                    + QuitHold::savedBody(QDir(videos).filePath(movie))))
            << logged.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(titlesShown(), QStringList(2, QStringLiteral("Screen recording saved")));
    EXPECT_FALSE(hold.holdQuit()) << "once let through, a quit goes on";
}

// Nothing at stake: the quit goes on at once, and the copies a submission took go with it.
TEST_F(QuitHoldTest, WithNothingAtStakeTheQuitGoesOnAtOnce)
{
    taken = {staged("sent")};
    QuitHold hold(dependencies());
    EXPECT_FALSE(hold.holdQuit());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList());
    EXPECT_TRUE(logged.isEmpty());
}

// A saving that never ends (a flush or a folder on a disk that stopped answering) holds the
// quit no longer than the hold's own deadline: the saving is told to stop when the time to
// keep runs out, the quit goes on when the time to tell has run out too, and the log says the
// recording will be saved at the next start, where it stays.
TEST_F(QuitHoldTest, TheHoldEndsByItsOwnDeadlineWhateverIsStillUnderWay)
{
    const QString attached = staged("attached");
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> stopSeen{false};
    QuitHold::Dependencies deps = dependencies();
    deps.save = [&](const QStringList &, const QDateTime &, const std::atomic<bool> &stop) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        stopSeen = bool(stop);
        return std::vector<UnsavedRecordings::Saved>{};
    };
    const auto release = [&] {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    {
        QuitHold hold(std::move(deps));
        ASSERT_TRUE(hold.holdQuit());
        ASSERT_TRUE(spinUntil([&] {
            const std::lock_guard lock(mutex);
            return entered;
        }));
        clock->advance(QuitHold::keepLimit - 1ms);
        EXPECT_EQ(quits, 0);
        clock->advance(1ms);
        // The deadline's look at what is left for the next start, done before the time to
        // tell runs out.
        ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 1; }));
        clock->advance(QuitHold::noticeWait - 1ms);
        EXPECT_EQ(quits, 0);
        clock->advance(1ms);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(logged, QStringList{QStringLiteral("KestrikBar: Screen recording not saved. ")
                                      + QuitHold::notSavedBeforeQuitBody()});
        release();
        // The saving, let go, was told to stop.
        ASSERT_TRUE(spinUntil([&] { return stopSeen.load(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 1);
    }
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList{attached});
}

// A quit while the start still saves what an earlier run left waits for it: the quit looks at
// what it has to save only once the start is done, so each movie is saved once, and told once,
// by the start.
TEST_F(QuitHoldTest, AQuitWaitsForTheStartsSaving)
{
    const QString left = leftover("left");
    ThreadGate startsSaving;
    LeftoverRecordings leftovers({left}, leftoversSavedThrough(startsSaving));
    QuitHold::Dependencies deps = dependencies();
    int looksAtThePrivateFolder = 0;
    deps.takenBySubmission = [&] {
        ++looksAtThePrivateFolder;
        return QStringList();
    };
    deps.leftovers = &leftovers;
    QuitHold hold(std::move(deps));

    leftovers.start();
    ASSERT_TRUE(spinUntil([&] { return startsSaving.isWaiting(); }));
    ASSERT_TRUE(hold.holdQuit());
    EXPECT_EQ(looksAtThePrivateFolder, 0) << "the quit took up what the start is saving";
    startsSaving.open();
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(looksAtThePrivateFolder, 1);
    EXPECT_EQ(savedContents(), QStringList{QStringLiteral("left")});
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.front().startsWith(QStringLiteral("KestrikBar: Screen recording saved. A recording from "
                                                         "KestrikBar's last run was saved as ")));
    EXPECT_EQ(titlesShown(), QStringList{QStringLiteral("Screen recording saved")});
}

// The start's notices of what it saved reach the desktop before the quit goes on, as the
// quit's own do: the quit waits for their answers within its notice wait.
TEST_F(QuitHoldTest, AQuitWaitsForTheStartsNotices)
{
    const auto answering = std::make_shared<AnsweringNotificationCenter>();
    const QString left = leftover("left");
    staged("attached");
    ThreadGate startsSaving;
    LeftoverRecordings::Dependencies leftoverDeps = leftoversSavedThrough(startsSaving);
    leftoverDeps.notifications = answering;
    LeftoverRecordings leftovers({left}, std::move(leftoverDeps));
    QuitHold::Dependencies deps = dependencies();
    deps.notifications = answering;
    deps.leftovers = &leftovers;
    QuitHold hold(std::move(deps));

    leftovers.start();
    ASSERT_TRUE(hold.holdQuit());
    startsSaving.open();
    ASSERT_TRUE(spinUntil([&] { return answering->requests.size() == 2; }));
    answering->answer(QStringLiteral("It was saved as "));
    ASSERT_TRUE(spinUntil([&] { return answering->answered == 1; }));
    EXPECT_EQ(quits, 0) << "the quit went on before the desktop had the start's notice";
    answering->answer(QStringLiteral("A recording from KestrikBar's last run was saved as "));
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);

    // A desktop that never answers holds the quit no longer than the notice wait.
    quits = 0;
    const QString next = leftover("next");
    staged("attached again");
    LeftoverRecordings::Dependencies silentDeps = leftoversSavedThrough(startsSaving);
    silentDeps.notifications = answering;
    LeftoverRecordings silent({next}, std::move(silentDeps));
    QuitHold::Dependencies holdDeps = dependencies();
    holdDeps.notifications = answering;
    holdDeps.leftovers = &silent;
    QuitHold secondHold(std::move(holdDeps));
    silent.start();
    ASSERT_TRUE(secondHold.holdQuit());
    // The quit's own notice comes once its time to tell runs.
    ASSERT_TRUE(spinUntil([&] { return answering->requests.size() == 4; }));
    EXPECT_EQ(quits, 0);
    clock->advance(QuitHold::noticeWait);
    EXPECT_EQ(quits, 1);
}

// The start's look for what cut-short copies left, stuck on a videos folder whose disk stopped
// answering, holds only a quit that copies a movie there, which it would take for one cut
// short: with nothing at stake the quit goes on at once, with a task at stake once the task is
// answered, and a movie of the unsent task is not copied while the look lasts (here, past the
// hold's deadline).
TEST_F(QuitHoldTest, TheStartsLookForCutCopiesHoldsOnlyAQuitThatSavesAMovie)
{
    enum class AtStake { nothing, aTask, aMovie };
    for (const AtStake stake : {AtStake::nothing, AtStake::aTask, AtStake::aMovie}) {
        SCOPED_TRACE(stake == AtStake::nothing ? "nothing" : stake == AtStake::aTask ? "a task" : "a movie");
        quits = 0;
        ThreadGate looking;
        LeftoverRecordings leftovers({}, {center, [this](const QString &line) { logged << line; }, {},
                                          [&looking] { looking.pass(); }});
        // The look ends before its gate goes.
        const auto endTheLook = qScopeGuard([&] {
            looking.open();
            EXPECT_TRUE(spinUntil([&] { return !leftovers.isTidying(); }));
        });
        leftovers.start();
        ASSERT_TRUE(spinUntil([&] { return looking.isWaiting(); }));
        EXPECT_FALSE(leftovers.isSaving());

        QuitHold::Dependencies deps = dependencies();
        deps.leftovers = &leftovers;
        std::function<void(bool)> answer;
        bool answered = false;
        if (stake == AtStake::aTask) {
            deps.ownWork = [&](CancellationToken) -> std::optional<QCoro::Task<void>> {
                if (answered) {
                    return std::nullopt;
                }
                return whenAnswered(awaitCompletion<bool>([&](std::function<void(bool)> done) { answer = done; }));
            };
        }
        int copies = 0;
        deps.save = [&copies](const QStringList &movies, const QDateTime &when, const std::atomic<bool> &stop) {
            copies += movies.isEmpty() ? 0 : 1;
            return UnsavedRecordings::saveWhole(movies, when, stop, false);
        };
        if (stake == AtStake::aMovie) {
            staged("attached");
        }
        QuitHold hold(std::move(deps));
        const bool held = hold.holdQuit();
        EXPECT_EQ(held, stake != AtStake::nothing);
        if (stake == AtStake::aTask) {
            ASSERT_TRUE(static_cast<bool>(answer));
            answered = true;
            answer(true);
            EXPECT_TRUE(spinUntil([&] { return quits == 1; })) << "the quit waits for the look";
            EXPECT_TRUE(leftovers.isTidying());
        } else if (stake == AtStake::aMovie) {
            // The look never ends: the hold's deadline lets the quit go on, nothing copied,
            // and the movie stays for the next start.
            for (int i = 0; i < 10; ++i) {
                QCoreApplication::processEvents();
            }
            clock->advance(QuitHold::keepLimit);
            // Its look at what is left for the next start, then its time to tell.
            QThreadPool::globalInstance()->waitForDone();
            clock->advance(QuitHold::noticeWait);
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()).size(), 1);
            EXPECT_TRUE(logged.contains(notSavedLine(QuitHold::notSavedBeforeQuitBody())))
                << logged.join(QLatin1Char('\n')).toStdString();
        }
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(copies, 0) << "copied while the start looked for copies cut short";
    }
}

// What is said of the movies the quit could not save promises the next start only a whole
// one: a recording whose finish hung leaves an unfinished movie, which the next start removes.
// Told by the saving that the stop cut short, or by the deadline when that saving is still
// under way (here the start's, stuck on its disk).
TEST_F(QuitHoldTest, TheNextStartIsPromisedOnlyAWholeMovie)
{
    const struct
    {
        const char *name;
        bool attached;          // a whole movie in the unsent task as well
        bool startStuck;        // the start's saving of a leftover never ends
        bool leftoverWhole;
        QStringList expected;
    } cases[] = {
        {"the finish hung", false, false, false,
         {notSavedLine(ScreenRecordingCoordinator::notFinishedBeforeQuitText())}},
        {"the finish hung, a movie in the unsent task", true, false, false,
         {notSavedLine(ScreenRecordingCoordinator::notFinishedBeforeQuitText()),
          notSavedLine(QuitHold::notSavedBeforeQuitBody())}},
        {"the finish hung, the start stuck saving a whole movie", false, true, true,
         {notSavedLine(ScreenRecordingCoordinator::notFinishedBeforeQuitText()),
          notSavedLine(QuitHold::notSavedBeforeQuitBody())}},
        {"the finish hung, the start stuck on a movie cut short", false, true, false,
         {notSavedLine(ScreenRecordingCoordinator::notFinishedBeforeQuitText())}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &file : privateFiles()) {
            QFile::remove(PrivateTempFiles::pathFor(file));
        }
        logged.clear();
        quits = 0;
        backend = std::make_shared<FakeRecordingBackend>();
        coordinator = make();
        begin();
        startRecording();
        deliverFrame();
        clock->advanceSeconds(1);
        backend->movie->holdVideo(true);
        // The finish waits behind this frame; the movie, as its writer leaves it meanwhile,
        // has its media running to its end and no index yet.
        backend->frames->deliver(frameAt(33));
        {
            QFile writing(backend->movie->path);
            ASSERT_TRUE(writing.open(QIODevice::WriteOnly));
            writing.write(quickTimeBox("ftyp", "qt  ") + QByteArray("\0\0\0\0mdat", 8) + QByteArray(300, 'v'));
        }
        if (c.attached) {
            staged("attached");
        }
        ThreadGate startsSaving;
        LeftoverRecordings leftovers(c.startStuck ? QStringList{leftover("left", c.leftoverWhole)} : QStringList(),
                                     leftoversSavedThrough(startsSaving));
        QuitHold::Dependencies deps = dependencies();
        deps.leftovers = &leftovers;
        QuitHold hold(std::move(deps));
        leftovers.start();

        ASSERT_TRUE(hold.holdQuit());
        clock->advance(QuitHold::keepLimit);
        if (c.startStuck) {
            // The finish given up at the limit comes back in two steps of the event loop (its
            // answer, then the quit's resumption), and the deadline's look at what is left is
            // done before the time to tell runs out: only the start's saving, stuck at its gate
            // (once the start's look for cut copies is done), still holds a thread.
            for (int step = 0; step < 3; ++step) {
                QCoreApplication::processEvents();
            }
            ASSERT_TRUE(spinUntil([&] { return startsSaving.isWaiting(); }));
            ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 1; }));
            EXPECT_EQ(quits, 0);
            clock->advance(QuitHold::noticeWait);
        }
        ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
        EXPECT_EQ(logged.join(QLatin1Char('\n')).toStdString(), c.expected.join(QLatin1Char('\n')).toStdString());

        startsSaving.open();
        backend->movie->holdVideo(false);
        ASSERT_TRUE(spinUntil([&] { return !leftovers.isSaving() && !coordinator->isFinishingRecording(); }));
    }
}

// A task that still waits for its template's list holds the quit, though no recording is at
// stake: it is sent at once (once, whatever quits follow), and the quit goes on once it has
// been answered and told. One still unanswered when the time to keep runs out is named by
// the tasks' side, which the deadline tells; the quit goes on once that is told, or when the
// time to tell has run out too.
TEST_F(QuitHoldTest, AWaitingTaskHoldsTheQuitUntilItIsAnsweredWithinTheDeadline)
{
    enum class Answer { beforeTheDeadline, toldAtTheDeadline, never };
    for (const Answer answer : {Answer::beforeTheDeadline, Answer::toldAtTheDeadline, Answer::never}) {
        SCOPED_TRACE(answer == Answer::beforeTheDeadline   ? "answered before the deadline"
                     : answer == Answer::toldAtTheDeadline ? "told at the deadline"
                                                           : "never told");
        quits = 0;
        int sends = 0;
        bool deadlineCame = false;
        std::function<void(bool)> tell;
        QObject context;
        QuitHold::Dependencies deps = dependencies();
        deps.ownWork = [&](CancellationToken deadline) -> std::optional<QCoro::Task<void>> {
            // Asked again before the quit goes on: nothing was begun since.
            if (sends > 0) {
                return std::nullopt;
            }
            ++sends;
            deadline.onCancel(&context, [&] {
                deadlineCame = true;
                if (answer == Answer::toldAtTheDeadline) {
                    tell(true);
                }
            });
            return whenAnswered(awaitCompletion<bool>([&](std::function<void(bool)> deliver) { tell = deliver; }));
        };
        QuitHold hold(std::move(deps));
        ASSERT_TRUE(hold.holdQuit()) << "a waiting task does not hold the quit";
        EXPECT_TRUE(hold.holdQuit());
        EXPECT_EQ(sends, 1);
        // With nothing recorded, the recordings' side is done once its (empty) saving is.
        ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(quits, 0) << "the quit went on before the task was answered";

        switch (answer) {
        case Answer::beforeTheDeadline:
            tell(true);
            EXPECT_TRUE(spinUntil([&] { return quits == 1; })) << "the quit did not go on once the task was answered";
            EXPECT_FALSE(deadlineCame);
            break;
        case Answer::toldAtTheDeadline:
            clock->advance(QuitHold::keepLimit - 1ms);
            EXPECT_FALSE(deadlineCame);
            clock->advance(1ms);
            EXPECT_TRUE(deadlineCame);
            EXPECT_TRUE(spinUntil([&] { return quits == 1; })) << "the quit did not go on once the task was told";
            break;
        case Answer::never:
            clock->advance(QuitHold::keepLimit);
            EXPECT_TRUE(deadlineCame);
            QCoreApplication::processEvents();
            EXPECT_EQ(quits, 0);
            clock->advance(QuitHold::noticeWait);
            EXPECT_EQ(quits, 1) << "the deadline did not end the hold";
            tell(true); // too late: changes nothing
            QCoreApplication::processEvents();
            break;
        }
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(hold.holdQuit()) << "once let through, a quit goes on";
        EXPECT_EQ(sends, 1);
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
    }
}

// Work the app begins while the quit holds for a recording (a task sent, a reminder set) holds
// the quit too: asked again before the quit goes on, what it gives is waited for.
TEST_F(QuitHoldTest, WorkBegunWhileTheQuitHoldsHoldsItToo)
{
    const QString attached = staged("attached");
    ThreadGate saving;
    std::function<void(bool)> answer;
    bool workBegun = false;
    int asked = 0;
    QuitHold::Dependencies deps = dependencies();
    deps.save = [&saving](const QStringList &movies, const QDateTime &when, const std::atomic<bool> &stop) {
        saving.pass();
        return UnsavedRecordings::saveWhole(movies, when, stop, false);
    };
    deps.ownWork = [&](CancellationToken) -> std::optional<QCoro::Task<void>> {
        ++asked;
        if (!workBegun || answer) {
            return std::nullopt;
        }
        return whenAnswered(awaitCompletion<bool>([&](std::function<void(bool)> done) { answer = done; }));
    };
    QuitHold hold(std::move(deps));
    ASSERT_TRUE(hold.holdQuit());
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(spinUntil([&] { return saving.isWaiting(); }));
    // A task is sent while the movie is saved.
    workBegun = true;
    saving.open();
    ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(answer); })) << "the work begun meanwhile was not asked for";
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(quits, 0) << "the quit went on while the work begun meanwhile was under way";
    answer(true);
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
    EXPECT_EQ(savedMovies().size(), 1);
}

// Nothing waits and nothing is recorded: the quit goes on at once.
TEST_F(QuitHoldTest, WithNoTaskWaitingTheQuitGoesOnAtOnce)
{
    QuitHold::Dependencies deps = dependencies();
    int sends = 0;
    deps.ownWork = [&](CancellationToken) -> std::optional<QCoro::Task<void>> {
        ++sends;
        return std::nullopt;
    };
    QuitHold hold(std::move(deps));
    EXPECT_FALSE(hold.holdQuit());
    EXPECT_EQ(sends, 1);
}
