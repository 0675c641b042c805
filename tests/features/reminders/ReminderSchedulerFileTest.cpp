// The reminders file across restarts: read by the user only, long lists read back whole, the
// latest list on disk once saving is finished, and a file that does not read whole, whatever its
// mode or owner, or a link in its place, set aside before the next change without losing a
// reminder, even to a kill.

#include "ReminderSchedulerFixture.h"
#include "support/SmallFile.h"
#include "testsupport/FileRights.h"
#include "testsupport/ReminderWriterGate.h"
#include "testsupport/RunTask.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

TEST_F(ReminderSchedulerTest, SurvivesARestartInAFileOnlyTheUserReads)
{
    {
        auto first = launch();
        first->start();
        first->schedule(reminder(QStringLiteral("Later"), wall(3, 14, 10)));
        first->schedule(reminder(QStringLiteral("Sooner"), wall(3, 14, 9, 30)));
        PendingReminder bare = reminder(QStringLiteral("No address"), wall(3, 14, 11));
        bare.taskURL.reset();
        first->schedule(bare);
    }
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    now = wall(3, 14, 9);
    auto second = launch();
    second->start();
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(second->pending().size(), 3u);
    EXPECT_EQ(second->pending()[0].taskURL, QStringLiteral("https://app.example/t/Later"));
    EXPECT_FALSE(second->pending()[2].taskURL.has_value());
    EXPECT_EQ(second->pending()[1].time, QTime(9, 30));
    EXPECT_EQ(second->pending()[1].identifier.left(20), QStringLiteral("kestrikbar-reminder-"));

    now = wall(3, 14, 12);
    second->checkNow();
    EXPECT_EQ(deliveredNames(), (std::vector<QString>{QStringLiteral("Sooner"), QStringLiteral("Later"),
                                                      QStringLiteral("No address")}))
        << "earliest first";
}

// A long list, as a user who keeps a reminder on every task may gather: the file the program
// writes for it is read back whole at the next start, and a change then loses none of it,
// nor does a quit right after a few changes.
TEST_F(ReminderSchedulerTest, ALongListSurvivesARestartAndTheNextChange)
{
    constexpr int count = 30'000;
    {
        // Written as the program writes it, with names and addresses of an everyday length.
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Follow up on the quarterly report, part %1").arg(i);
            const PendingReminder kept = PendingReminder::make(
                name, QStringLiteral("https://app.kestrik.example/t/86b%1x2yz").arg(i, 6, 10, QLatin1Char('0')),
                wall(3, 14, 10).addSecs(60 * i), newYork);
            list.push_back(nlohmann::json::parse(kept.toJson().dump()));
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(QByteArray::fromStdString(list.dump(2)));
    }
    {
        auto first = launch();
        first->start();
        ASSERT_EQ(first->pending().size(), std::size_t(count)) << "the list was not read back";
        first->schedule(reminder(QStringLiteral("One more"), wall(3, 14, 9, 45)));
        // A list this long is written beside the interface: changes in quick succession,
        // then a quit at once, while the first of them may still be on its way to the disk.
        first->schedule(reminder(QStringLiteral("Two more"), wall(3, 14, 9, 46)));
        first->schedule(reminder(QStringLiteral("Three more"), wall(3, 14, 9, 47)));
    }
    auto second = launch();
    second->start();
    const std::vector<PendingReminder> kept = second->pending();
    ASSERT_EQ(kept.size(), std::size_t(count + 3)) << "the change lost part of the list, or the quit the last change";
    EXPECT_EQ(kept[count].taskName, QStringLiteral("One more"));
    EXPECT_EQ(kept[count + 2].taskName, QStringLiteral("Three more")) << "an older list was written last";
    EXPECT_TRUE(delivered.empty());
}

// The app ends while a long list is on its way to the disk and the desktop has taken reminders
// since: once saving is finished the file is without them, not only once the scheduler is gone
// (the app's end may come first), so that the next start does not show them again.
TEST_F(ReminderSchedulerTest, WhatTheDesktopTookWhileALongListWasWrittenIsOffTheFileOnceSavingIsFinished)
{
    const int few = ReminderScheduler::handOverAtOnce;
    std::vector<QString> staying;
    std::vector<PendingReminder> kept;
    for (std::size_t i = 0; i < ReminderFile::writtenAsideFrom; ++i) {
        staying.push_back(QStringLiteral("Later %1").arg(i));
        kept.push_back(reminder(staying.back(), wall(3, 16, 9)));
    }
    for (int i = 0; i < few; ++i) {
        kept.push_back(reminder(QStringLiteral("Overnight %1").arg(i), wall(3, 14, 2, i)));
    }
    ReminderFile(file).write(std::move(kept), 1);
    answersLate = true;
    now = wall(3, 14, 8);
    auto scheduler = launch();
    // Ends before the scheduler, letting go the write that the scheduler's end waits for.
    ReminderWriterGate gate;
    scheduler->start();
    ASSERT_EQ(held.size(), std::size_t(few));
    // A reminder set is written at once: the long list, held on its way.
    staying.push_back(QStringLiteral("Call the plumber"));
    scheduler->schedule(reminder(staying.back(), wall(3, 16, 10)));
    ASSERT_TRUE(spinUntil([&] { return gate.writing(); }, 20s)) << "the list was not written";
    EXPECT_EQ(answerHeld().size(), std::size_t(few));
    EXPECT_TRUE(scheduler->isSaving());

    gate.letGo();
    scheduler->finishSaving();
    QStringList besideTheLongList;
    for (const QString &name : keptNames()) {
        if (!name.startsWith(QStringLiteral("Later "))) {
            besideTheLongList << name;
        }
    }
    EXPECT_EQ(besideTheLongList.join(QStringLiteral(", ")).toStdString(), "Call the plumber")
        << "those the desktop took stay in the file";
    EXPECT_TRUE(keptNames() == staying) << "the rest is not whole, or not in its order";
}

// A file that is there but does not read whole is never written over: the next change
// first sets it aside, under a name of its own beside it, as it was. What does not read
// holds nothing to remind of; the entries that do read still come. A named pipe in the
// file's place is never waited on (the start would hang), and a file too large, or an
// entry nested too deeply or holding too many values, is refused before it can take memory
// in proportion.
TEST_F(ReminderSchedulerTest, AnUnreadableFileIsSetAsideBeforeTheNextChange)
{
    const auto written = [](QByteArray content) {
        return [content](const QString &path) {
            QFile broken(path);
            return broken.open(QIODevice::WriteOnly | QIODevice::Truncate) && broken.write(content) == content.size();
        };
    };
    const QByteArray good = R"({"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"})";
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        bool keepsGoodEntry = false;
        bool isPipe = false;
    };
    const std::vector<Case> cases = {
        {"not JSON", written("not json")},
        {"cut off", written("[" + good + ",\n" + good.left(30)), true},
        {"not a list", written(R"({"a":1})")},
        {"one entry that does not read",
         written(R"([{"identifier":"x","taskName":"Bad time","fireAt":"soon"},
                     {"identifier":"z","taskName":"Moment without offset","fireAt":"2025-03-14T09:00:00",
                      "fireAtUTC":"2025-03-14T13:00:00"},
                     {"identifier":"a","taskName":"Short month","fireAt":"2025-3-14T09:00:00"},
                     {"identifier":"b","taskName":"No such day","fireAt":"2025-02-30T09:00:00"},
                     {"identifier":"c","taskName":"Hour 24","fireAt":"2025-03-14T24:00:00"},
                     {"identifier":"d","taskName":"No seconds","fireAt":"2025-03-14T09:00"},
                     {"identifier":"e","taskName":"Fraction","fireAt":"2025-03-14T09:00:00.5"},
                     {"identifier":"f","taskName":"Trailing","fireAt":"2025-03-14 T09:00:00"},
                     {"identifier":"g","taskName":"Slashes","fireAt":"2025/03/14T09:00:00"},
                     {"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"}])"),
         true},
        {"one reminder twice",
         written("[" + good + "," + R"({"identifier":"y","taskName":"Twice","fireAt":"2025-03-14T09:30:00"}])"),
         true},
        {"nested too deeply",
         written(R"([{"identifier":"x","taskName":"Deep","fireAt":"2025-03-14T09:00:00","more":)"
                 + QByteArray(1000, '[') + QByteArray(1000, ']') + "}," + good + "]"),
         true},
        {"an entry of more values than any reminder",
         written("[" + good + R"(,{"identifier":"z","taskName":"Wide","fireAt":"2025-03-14T09:00:00","more":[)"
                 + QByteArray(2 * json::maximumValueCount, '0').replace("00", "0,").chopped(1) + "]}]"),
         true},
        {"larger than any list of reminders",
         written("[" + good + QByteArray(ReminderScheduler::maximumFileSize, ' ') + "]")},
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         false, true},
    };
    const QDir kestrikFolder(QFileInfo(file).absolutePath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        QDir(kestrikFolder).removeRecursively();
        QDir().mkpath(kestrikFolder.path());
        ASSERT_TRUE(c.make(file));
        QByteArray original;
        if (!c.isPipe) {
            QFile before(file);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            original = before.readAll();
        }

        now = wall(3, 14, 10);
        {
            auto scheduler = launch();
            scheduler->start();
            EXPECT_EQ(deliveredNames(),
                      c.keepsGoodEntry ? std::vector<QString>{QStringLiteral("Good")} : std::vector<QString>{});
            scheduler->schedule(reminder(QStringLiteral("New"), wall(3, 15, 9)));
            // A later change does not set aside the file it wrote itself.
            scheduler->schedule(reminder(QStringLiteral("Newer"), wall(3, 15, 10)));
        }

        const QStringList aside = kestrikFolder.entryList({QStringLiteral("reminders.json.unreadable-*")},
                                                          QDir::Files | QDir::System | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1) << "not set aside, or set aside more than once";
        const QString asidePath = kestrikFolder.filePath(aside.front());
        if (c.isPipe) {
            EXPECT_FALSE(QFileInfo(asidePath).isFile()) << "not the pipe";
        } else {
            QFile kept(asidePath);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == original) << "set aside, but not as it was";
        }
        EXPECT_EQ(keptNames(), (std::vector<QString>{QStringLiteral("New"), QStringLiteral("Newer")}));
        EXPECT_EQ(keptFile()[0]["fireAt"], "2025-03-15T09:00:00");
    }
}

// The unreadable file stays in its place until the new list replaces it whole: a kill right
// after it has been kept aside, before the new list is written, leaves it as it was, and the
// next start brings back every reminder that read. So does a link in its place, to a file the
// user keeps elsewhere.
TEST_F(ReminderSchedulerTest, AKillRightAfterAnUnreadableFileIsKeptAsideLosesNoReminder)
{
    std::vector<QString> good;
    QByteArray bytes = "[";
    for (int i = 0; i < 3; ++i) {
        good.push_back(QStringLiteral("Good %1").arg(i));
        bytes += QByteArray::fromStdString(reminder(good.back(), wall(3, 15, 9 + i)).toJson().dump()) + ",";
    }
    bytes += R"({"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
    const QString elsewhere = folder.filePath(QStringLiteral("reminders of mine.json"));

    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "a link to a file kept elsewhere" : "a file");
        QDir(QFileInfo(file).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (throughALink) {
            ASSERT_FALSE(writeSmallFile(elsewhere, bytes));
            ASSERT_EQ(::symlink("../reminders of mine.json", QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_FALSE(writeSmallFile(file, bytes));
        }

        // What the file is at the moment of the kill.
        bool killed = false;
        std::optional<QByteArray> atTheKill;
        PathState placeAtTheKill;
        ReminderFile::setAfterSetAsideForTesting([&] {
            killed = true;
            placeAtTheKill = pathState(file);
            QFile kept(file);
            if (kept.open(QIODevice::ReadOnly)) {
                atTheKill = kept.readAll();
            }
        });
        const auto unhook = qScopeGuard([] { ReminderFile::setAfterSetAsideForTesting({}); });
        {
            auto first = launch();
            first->start();
            ASSERT_EQ(first->pending().size(), good.size());
            first->schedule(reminder(QStringLiteral("New"), wall(3, 15, 12)));
        }
        ASSERT_TRUE(killed) << "the file was not kept aside";
        ASSERT_TRUE(atTheKill.has_value()) << "no reminders file at the moment of the kill";
        EXPECT_TRUE(*atTheKill == bytes) << "the file was not as it was";
        EXPECT_EQ(placeAtTheKill.isLink, throughALink);

        // The program killed at that moment: the next start finds the folder as it was then.
        QFile::remove(file);
        if (throughALink) {
            ASSERT_EQ(::symlink(placeAtTheKill.linkText.constData(), QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_FALSE(writeSmallFile(file, *atTheKill));
        }
        auto second = launch();
        second->start();
        std::vector<QString> names;
        for (const PendingReminder &kept : second->pending()) {
            names.push_back(kept.taskName);
        }
        EXPECT_EQ(names, good);
    }
}

namespace {

// Starts of the app as a plain user runs it: file modes and owners hold for it (the tests
// run as root, whom none stops). Each start reads `file`, then adds `name` to the list and
// saves it; what it read, then "saved" or "not saved: <reason>": "read: A,B | saved".
std::string startAsAPlainUser(const QString &file, const QString &name)
{
    return runWithoutFileRights(QStringLiteral(DATA_FILE_PROBE), {QStringLiteral("reminders"), file, name})
        .join(QStringLiteral(" | "))
        .toStdString();
}

std::string outcome(const QString &read, const QString &saved)
{
    return (QStringLiteral("read: ") + read + QStringLiteral(" | ") + saved).toStdString();
}

// The names the file has been kept aside under.
QStringList keptAside(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                QDir::AllEntries | QDir::System | QDir::Hidden);
}

// Another user than the one running the tests, whose files a run of the app under sudo leaves.
constexpr uid_t anotherUser = 65534;

const QByteArray goodEntry = R"({"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"})";
const QByteArray damagedList = "[" + goodEntry + R"(,{"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
const QByteArray wholeList = "[" + goodEntry + "]";

} // namespace

// The reminders file as the user's chmod, or a run of the app under sudo, may leave it. One
// that does not read whole is kept aside once, as it was, and at the first change a file of
// the user's own, readable by the user only, takes its place, whatever the mode or owner of
// the one kept: the change is saved and the next start reads it, and sets nothing aside
// again. A file that reads whole and that the user may not write is left as it is, and the
// change is not saved.
TEST_F(ReminderSchedulerTest, ADamagedFileIsKeptAsideOnceAndReplacedWhateverItsModeOrOwner)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        mode_t mode;
        bool anotherUsers;
        QString read; // the names the first start reads
        bool replaced; // else left as it is
    };
    // Long enough to be written on the file's own thread.
    QByteArray longDamaged = "[";
    QStringList longNames;
    for (std::size_t i = 0; i < ReminderFile::writtenAsideFrom; ++i) {
        longNames << QStringLiteral("Good %1").arg(i);
        longDamaged += QByteArray::fromStdString(reminder(longNames.back(), wall(3, 15, 9)).toJson().dump()) + ",";
    }
    longDamaged += R"({"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
    const std::vector<Case> cases = {
        {"damaged, as the app writes it", damagedList, 0600, false, QStringLiteral("Good"), true},
        {"damaged, mode 000", damagedList, 0000, false, QString(), true},
        {"damaged, made read-only", damagedList, 0444, false, QStringLiteral("Good"), true},
        {"damaged and long, made read-only", longDamaged, 0444, false, longNames.join(u','), true},
        {"damaged, another user's that only they read (left by a run under sudo)", damagedList, 0600, true, QString(),
         true},
        {"damaged, another user's that everyone reads", damagedList, 0644, true, QStringLiteral("Good"), true},
        {"whole, made read-only", wholeList, 0444, false, QStringLiteral("Good"), false},
        {"whole, another user's", wholeList, 0644, true, QStringLiteral("Good"), false},
    };
    const QString kestrikFolder = QFileInfo(file).absolutePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(kestrikFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kestrikFolder));
        ASSERT_FALSE(writeSmallFile(file, c.content));
        const QByteArray path = QFile::encodeName(file);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        if (c.anotherUsers && ::chown(path.constData(), anotherUser, anotherUser) != 0) {
            std::cout << c.name << ": not run, only root makes a file of another user\n";
            continue;
        }
        const PathState before = pathState(file);

        const std::string first = startAsAPlainUser(file, QStringLiteral("New"));
        if (!c.replaced) {
            EXPECT_EQ(first, outcome(c.read, QStringLiteral("not saved: Permission denied")));
            EXPECT_TRUE(pathState(file) == before) << "written over";
            EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), first);
            EXPECT_TRUE(pathState(file) == before) << "written over";
            EXPECT_TRUE(keptAside(file).isEmpty()) << "a file that reads was kept aside";
            continue;
        }
        EXPECT_EQ(first, outcome(c.read, QStringLiteral("saved")));
        const QStringList aside = keptAside(file);
        EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        if (aside.size() != 1) {
            continue;
        }
        const PathState kept = pathState(kestrikFolder + u'/' + aside.front());
        EXPECT_TRUE(kept.bytes == c.content) << "kept aside, but not as it was";
        EXPECT_EQ(kept.mode, c.mode);
        const PathState written = pathState(file);
        EXPECT_FALSE(written.isLink);
        EXPECT_EQ(written.mode, 0600u) << "not the user's alone";
        EXPECT_EQ(written.owner, ::geteuid());

        const QString saved = c.read.isEmpty() ? QStringLiteral("New") : c.read + QStringLiteral(",New");
        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), outcome(saved, QStringLiteral("saved")));
        EXPECT_EQ(keptAside(file).size(), 1) << "kept aside again";
        EXPECT_EQ(keptList().toStdString(), (saved + QStringLiteral(",Newer")).toStdString());
    }
}

// A link in the reminders file's place, to a file the user keeps elsewhere. One that does not
// lead to a list that reads whole is kept aside as the link it is, naming what it named, and
// at the first change a file of the app's own takes the link's place: what the link names
// is never written, whatever it holds. A link to a list that reads whole is written
// through, and one to nothing gets the list where it points, as always.
TEST_F(ReminderSchedulerTest, ALinkToADamagedFileIsKeptAsideAsTheLinkAndWhatItNamesIsLeftAlone)
{
    struct Case
    {
        const char *name;
        QByteArray linkText;
        std::optional<QByteArray> content; // of what it names
        mode_t mode;
        QString read; // the names the first start reads
        bool keptAside; // else written through
    };
    const QByteArray notes = "../notes.txt";
    const std::vector<Case> cases = {
        {"a link to the user's notes", notes, QByteArray("Buy milk\n"), 0644, QString(), true},
        {"a link to the user's read-only notes", notes, QByteArray("Buy milk\n"), 0444, QString(), true},
        {"a link to a damaged list", notes, damagedList, 0600, QStringLiteral("Good"), true},
        {"a link that leads round to itself", "reminders.json", std::nullopt, 0, QString(), true},
        {"a link to a whole list", notes, wholeList, 0600, QStringLiteral("Good"), false},
        {"a link to nothing", notes, std::nullopt, 0, QString(), false},
    };
    const QString kestrikFolder = QFileInfo(file).absolutePath();
    const QString target = folder.filePath(QStringLiteral("notes.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(kestrikFolder).removeRecursively();
        QFile::remove(target);
        ASSERT_TRUE(QDir().mkpath(kestrikFolder));
        if (c.content) {
            ASSERT_FALSE(writeSmallFile(target, *c.content));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        }
        ASSERT_EQ(::symlink(c.linkText.constData(), QFile::encodeName(file).constData()), 0);
        const PathState before = pathState(target);

        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("New")), outcome(c.read, QStringLiteral("saved")));
        const QString saved = c.read.isEmpty() ? QStringLiteral("New") : c.read + QStringLiteral(",New");
        const QStringList aside = keptAside(file);
        if (c.keptAside && aside.size() != 1) {
            ADD_FAILURE() << "kept aside " << aside.size() << " times: " << aside.join(u' ').toStdString();
        } else if (c.keptAside) {
            const PathState kept = pathState(kestrikFolder + u'/' + aside.front());
            EXPECT_TRUE(kept.isLink) << "not kept as a link";
            EXPECT_EQ(kept.linkText, c.linkText);
            EXPECT_TRUE(pathState(target) == before) << "what the link names was written";
            const PathState written = pathState(file);
            EXPECT_FALSE(written.isLink);
            EXPECT_EQ(written.mode, 0600u) << "not the user's alone";
        } else {
            EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
            EXPECT_TRUE(pathState(file).isLink) << "the link was replaced";
            EXPECT_EQ(pathState(target).mode, c.content ? c.mode : 0600u);
        }
        EXPECT_EQ(keptList().toStdString(), saved.toStdString());

        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), outcome(saved, QStringLiteral("saved")));
        EXPECT_EQ(keptAside(file).size(), aside.size()) << "kept aside again";
        if (c.keptAside) {
            EXPECT_TRUE(pathState(target) == before) << "what the link names was written";
        }
    }
}

// A list of reminders that fills the largest file that is read, as the program writes it, is
// read back whole; a change that would make the list longer than that is not written, so the
// next start still reads the list whole rather than nothing, and whoever set it is told.
TEST_F(ReminderSchedulerTest, TheLongestListThatIsWrittenIsReadBackWhole)
{
    // Few reminders of long names fill the file quickly. Each character of a name takes one
    // byte, so the names' lengths make the file exactly as long as is read.
    constexpr int count = 16;
    std::vector<PendingReminder> longest;
    for (int i = 0; i < count; ++i) {
        longest.push_back(PendingReminder::make(QString(), QStringLiteral("https://app.example/t/%1").arg(i),
                                                wall(3, 15, 9).addSecs(60 * i), newYork));
    }
    qint64 left = ReminderScheduler::maximumFileSize - ReminderFile::encode(longest).size();
    for (int i = 0; i < count; ++i) {
        const qint64 length = i + 1 < count ? left / (count - i) : left;
        longest[i].taskName = QString(length, QLatin1Char('x'));
        left -= length;
    }
    const QByteArray bytes = ReminderFile::encode(longest);
    ASSERT_EQ(bytes.size(), ReminderScheduler::maximumFileSize);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_FALSE(writeSmallFile(file, bytes));

    auto scheduler = launch();
    scheduler->start();
    EXPECT_TRUE(scheduler->pending() == longest) << "the list was not read back whole";
    QStringList told;
    scheduler->schedule(reminder(QStringLiteral("One more"), wall(3, 15, 8)),
                        [&](const QString &why) { told << why; });
    EXPECT_EQ(scheduler->pending().size(), std::size_t(count + 1));
    EXPECT_EQ(told, QStringList{QStringLiteral("Couldn't save your reminder: Too many reminders are waiting.")});
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == bytes) << "a list longer than the next start reads was written";
    EXPECT_TRUE(delivered.empty());
}

// Each reminder is six values of the file: a list of more of them than a reply of the service
// may hold values in all, as the program writes it, is read back whole too.
TEST_F(ReminderSchedulerTest, AListOfMoreValuesThanAReplyMayHoldIsReadBackWhole)
{
    const int count = int(json::maximumValueCount / 6) + 1000;
    std::vector<PendingReminder> sample;
    const auto numbered = [&](int i) {
        PendingReminder r = reminder(QStringLiteral("Task"), wall(3, 15, 9));
        r.identifier = QStringLiteral("kestrikbar-reminder-%1").arg(i, 36, 10, QLatin1Char('0'));
        return r;
    };
    // The entries of a list of `n` reminders, as the program writes them.
    const auto entriesOf = [](const std::vector<PendingReminder> &list) {
        const QByteArray bytes = ReminderFile::encode(list);
        return bytes.mid(2, bytes.size() - 4);
    };
    const QByteArray first = entriesOf({numbered(0)});
    const QByteArray firstIdentifier = numbered(0).identifier.toUtf8();
    QByteArray bytes = "[\n";
    bytes.reserve(qsizetype(count) * (first.size() + 2) + 4);
    for (int i = 0; i < count; ++i) {
        QByteArray entry = first;
        entry.replace(firstIdentifier, numbered(i).identifier.toUtf8());
        bytes += i == 0 ? entry : ",\n" + entry;
    }
    bytes += "\n]";
    ASSERT_TRUE(bytes.startsWith(ReminderFile::encode({numbered(0), numbered(1), numbered(2)}).chopped(2)))
        << "not as the program writes it";
    ASSERT_LE(bytes.size(), ReminderScheduler::maximumFileSize);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_FALSE(writeSmallFile(file, bytes));

    auto scheduler = launch();
    scheduler->start();
    const std::vector<PendingReminder> kept = scheduler->pending();
    ASSERT_EQ(kept.size(), std::size_t(count)) << "the list was not read back whole";
    EXPECT_TRUE(kept.front() == numbered(0));
    EXPECT_TRUE(kept.back() == numbered(count - 1));
}
