// The recordings the app holds in its private folder, found by their names, told whole or
// cut short by their boxes, and saved among the user's videos: named for their time, never
// in another file's place, and never under a saved name before they are whole there, whatever
// ends the saving.

#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "platform/recording/MediaTestBed.h"
#include "RecordingFakes.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/CardLikeDisk.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

class UnsavedRecordingsTest : public ::testing::Test
{
public:
    ScopedUserFolders folders;
    const QString home = folders.root() + QStringLiteral("/home");
    const QString videos = folders.root() + QStringLiteral("/home/Clips");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable videosVariable{"XDG_VIDEOS_DIR", videos};
    const QString privateFolder = PrivateTempFiles::directory();
    const std::atomic<bool> noStop{false};

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home)); }

    // A file of `bytes` at `path`, last written at `when` when given.
    static void plant(const QString &path, const QByteArray &bytes, const std::optional<QDateTime> &when = {})
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        ASSERT_TRUE(file.flush());
        if (when) {
            ASSERT_TRUE(file.setFileTime(*when, QFileDevice::FileModificationTime));
        }
    }

    QString inPrivateFolder(const QString &name) const { return privateFolder + QLatin1Char('/') + name; }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};


} // namespace

// The recordings of the private folder are told by their names, among the other files a run
// leaves there; links and folders are never taken for one.
TEST_F(UnsavedRecordingsTest, TheRecordingsOfThePrivateFolderAreFoundByTheirNames)
{
    const QString job = QStringLiteral("kestrikbar-job-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList recordings = {
        QStringLiteral("Screen Recording 2026-03-04 at 15.02.09.mov"), // left by a quit
        job + QStringLiteral("-Screen Recording 2026-03-04 at 15.02.09.mov"), // a submission's copy
        QStringLiteral("kestrikbar-rec-1f0c.mov"), // a recording's own movie
        QStringLiteral("kestrikbar-recording-77aa.mov"), // staged for a task
    };
    const QStringList others = {
        job + QStringLiteral("-holiday.mov"), // a copy of the user's own video, which stays where it was
        QStringLiteral("kestrikbar-shot-1.png"),
        QStringLiteral("kestrikbar-upload-2.multipart"),
        QStringLiteral("screen recording 2026-03-04 at 15.02.09.mov"),
    };
    for (const QString &name : recordings + others) {
        ASSERT_NO_FATAL_FAILURE(plant(inPrivateFolder(name), wholeMovie("movie")));
    }
    ASSERT_TRUE(QFile::link(inPrivateFolder(recordings.front()), inPrivateFolder(QStringLiteral("kestrikbar-rec-link.mov"))));
    ASSERT_TRUE(QDir().mkpath(inPrivateFolder(QStringLiteral("kestrikbar-rec-folder.mov"))));

    QStringList expected;
    for (const QString &name : recordings) {
        expected << inPrivateFolder(name);
    }
    EXPECT_EQ(UnsavedRecordings::findIn(privateFolder), expected);
}

// A movie is whole once its writer has put every box in place, its index last; one cut short
// anywhere, or never finished, is not, and nothing that is not a movie file is either. A named
// pipe is not waited on.
TEST_F(UnsavedRecordingsTest, OnlyAMovieWithEveryBoxInPlaceIsWhole)
{
    const auto box = quickTimeBox;
    const QByteArray whole = wholeMovie(QByteArray(5000, 'v'));
    QByteArray large = box("ftyp", "qt  ");
    QByteArray largeMedia(16, '\0');
    qToBigEndian<quint32>(1, largeMedia.data());
    largeMedia.replace(4, 4, "mdat");
    qToBigEndian<quint64>(16 + 300, largeMedia.data() + 8);
    large += largeMedia + QByteArray(300, 'v') + box("moov", box("mvhd", QByteArray(100, '\0')));
    QByteArray unfinished = box("ftyp", "qt  ") + box("wide", {});
    unfinished += QByteArray("\0\0\0\0mdat", 8) + QByteArray(4000, 'v');
    // Its writer sizes the index once written, and the media once the index is begun.
    const QByteArray indexCutShort = box("ftyp", "qt  ") + box("wide", {}) + box("mdat", QByteArray(4000, 'v'))
                                     + QByteArray("\0\0\0\0moov", 8) + box("mvhd", QByteArray(40, '\0'));
    const QByteArray mediaToTheEnd =
        box("ftyp", "qt  ") + box("moov", box("mvhd", QByteArray(100, '\0'))) + QByteArray("\0\0\0\0mdat", 8) + "v";

    const struct
    {
        const char *name;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"finished", whole, true},
        {"its media sized in 64 bits, as past 4 GB", large, true},
        {"never finished: its media runs to the end, no index", unfinished, false},
        {"cut short in its index, still sized to the end", indexCutShort, false},
        {"its media after its index, running to the end", mediaToTheEnd, true},
        {"cut short in its index", whole.left(whole.size() - 20), false},
        {"cut short in its media", whole.left(3000), false},
        {"cut short in a box's header", whole.left(whole.size() - 112), false},
        {"without an index", box("ftyp", "qt  ") + box("mdat", "v"), false},
        {"without media", box("ftyp", "qt  ") + box("moov", "m"), false},
        {"a box smaller than its header", box("ftyp", "qt  ") + QByteArray("\0\0\0\4moov", 8), false},
        {"not a movie", "KestrikBar", false},
        {"empty", {}, false},
    };
    for (const auto &c : cases) {
        const QString path = inPrivateFolder(QStringLiteral("kestrikbar-rec-case.mov"));
        ASSERT_NO_FATAL_FAILURE(plant(path, c.bytes));
        EXPECT_EQ(UnsavedRecordings::isWholeMovie(path), c.whole) << c.name;
    }
    EXPECT_FALSE(UnsavedRecordings::isWholeMovie(inPrivateFolder(QStringLiteral("kestrikbar-rec-missing.mov"))));
    // A walk told to stop ends: a file of many small boxes takes long to walk.
    const QString many = inPrivateFolder(QStringLiteral("kestrikbar-rec-many.mov"));
    QByteArray manyBoxes;
    for (int i = 0; i < 1000; ++i) {
        manyBoxes += box("free", {});
    }
    ASSERT_NO_FATAL_FAILURE(plant(many, manyBoxes + whole));
    EXPECT_TRUE(UnsavedRecordings::isWholeMovie(many));
    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(UnsavedRecordings::isWholeMovie(many, stopped));
    const QString pipe = inPrivateFolder(QStringLiteral("kestrikbar-rec-pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(UnsavedRecordings::isWholeMovie(pipe));
}

// What a run left is saved as it was recorded: each whole movie named for the time it was last
// written, one that cannot be played removed. A quit, which names them for the quit, leaves a
// movie that is not whole where it is: its writer may still be finishing it.
TEST_F(UnsavedRecordingsTest, WholeMoviesAreSavedAndTheRestRemovedOrLeft)
{
    const QDateTime recorded(QDate(2026, 3, 4), QTime(15, 2, 9));
    const QString review = inPrivateFolder(QStringLiteral("kestrikbar-rec-a.mov"));
    const QString broken = inPrivateFolder(QStringLiteral("kestrikbar-rec-b.mov"));
    ASSERT_NO_FATAL_FAILURE(plant(review, wholeMovie("the review's movie"), recorded));
    ASSERT_NO_FATAL_FAILURE(plant(broken, wholeMovie("cut short").left(30)));

    std::vector<UnsavedRecordings::Saved> saved =
        UnsavedRecordings::saveWhole({review, broken}, std::nullopt, noStop, true);
    const QString named = videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09.mov");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().movie, review);
    EXPECT_EQ(saved.front().outcome.path, named);
    EXPECT_EQ(saved.front().outcome.failure, std::nullopt);
    EXPECT_EQ(contents(named), wholeMovie("the review's movie"));
    EXPECT_EQ(filesIn(privateFolder), QStringList());

    const QDateTime quit(QDate(2026, 3, 5), QTime(9, 30, 0));
    const QString attached = inPrivateFolder(QStringLiteral("kestrikbar-recording-c.mov"));
    ASSERT_NO_FATAL_FAILURE(plant(attached, wholeMovie("attached"), recorded));
    ASSERT_NO_FATAL_FAILURE(plant(broken, "still being finished"));
    saved = UnsavedRecordings::saveWhole({attached, broken}, quit, noStop, false);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().outcome.path, videos + QStringLiteral("/Screen Recording 2026-03-05 at 09.30.00.mov"));
    EXPECT_EQ(filesIn(privateFolder), QStringList{QStringLiteral("kestrikbar-rec-b.mov")});
}

// Two movies saved in the same second keep both: the second takes the name with " (2)".
TEST_F(UnsavedRecordingsTest, ASecondMovieOfTheSameSecondTakesNoOthersPlace)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 2, 9));
    std::vector<QString> saved;
    for (const char *movie : {"first", "second"}) {
        const QString path = inPrivateFolder(QStringLiteral("kestrikbar-rec-") + QLatin1String(movie) + QStringLiteral(".mov"));
        ASSERT_NO_FATAL_FAILURE(plant(path, movie));
        const SavedRecording::Outcome outcome = SavedRecording::save(path, when, noStop);
        EXPECT_FALSE(outcome.failure) << outcome.failure.value_or("").toStdString();
        saved.push_back(outcome.path);
    }
    const QString name = videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09");
    EXPECT_EQ(saved, (std::vector<QString>{name + QStringLiteral(".mov"), name + QStringLiteral(" (2).mov")}));
    EXPECT_EQ(contents(saved.at(0)), "first");
    EXPECT_EQ(contents(saved.at(1)), "second");
    EXPECT_EQ(filesIn(privateFolder), QStringList());
}

// A videos folder that takes no file sends the movie home; when home takes none either (a full
// or read-only disk), the movie is renamed where it lies, and the outcome says why and where it
// is. Never a silent loss: the next start tries again.
TEST_F(UnsavedRecordingsTest, AMovieTheUsersFoldersCannotTakeIsKeptAndSaysWhere)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 2, 9));
    const QString movie = inPrivateFolder(QStringLiteral("kestrikbar-rec-a.mov"));
    ASSERT_TRUE(QDir().mkpath(videos));
    {
        const BlockedFolder blockedVideos(videos);
        ASSERT_TRUE(blockedVideos.blocked());
        ASSERT_NO_FATAL_FAILURE(plant(movie, "the movie"));
        const SavedRecording::Outcome outcome = SavedRecording::save(movie, when, noStop);
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(outcome.path, home + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09.mov"));
        EXPECT_EQ(contents(outcome.path), "the movie");
    }

    ASSERT_NO_FATAL_FAILURE(plant(movie, wholeMovie("the next movie")));
    const BlockedFolder blockedHome(home);
    ASSERT_TRUE(blockedHome.blocked());
    const SavedRecording::Outcome outcome = SavedRecording::save(movie, when, noStop);
    const QString kept = inPrivateFolder(QStringLiteral("Screen Recording 2026-03-04 at 15.02.09.mov"));
    EXPECT_EQ(outcome.path, kept);
    EXPECT_EQ(outcome.failure, QStringLiteral("Couldn't save the recording in %1 (Not a directory). It is kept at %2.")
                                   .arg(videos, kept));
    EXPECT_EQ(contents(kept), wholeMovie("the next movie"));
    EXPECT_EQ(UnsavedRecordings::findIn(privateFolder), QStringList{kept}) << "the next start saves it";

    // Which, when the folders still take nothing, leaves it as it is.
    const SavedRecording::Outcome again = SavedRecording::save(kept, when, noStop);
    EXPECT_EQ(again.path, kept);
    EXPECT_EQ(UnsavedRecordings::findIn(privateFolder), QStringList{kept});
}

// The videos folder on another disk than the private folder (a temporary folder in memory, as
// several desktops have it): the movie is copied. A saving ended half-way through the copy, as
// a kill or a crash ends it, leaves nothing under a saved name (nor anything else there) and
// the movie where it was; a saving that runs to its end leaves the whole movie under its name.
TEST_F(UnsavedRecordingsTest, ACopyEndedHalfWayLeavesNoMovieUnderASavedName)
{
    const QString apart = folders.root() + QStringLiteral("/tmp-apart");
    ASSERT_TRUE(QDir().mkpath(apart));
    // Seen by this thread and the programs it starts from now on.
    const SmallDisk disk(apart, 64'000'000);
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no disk of its own can be mounted here: " << disk.error().toStdString();
    }
    ASSERT_TRUE(QDir().mkpath(videos));
    const QByteArray movie = wholeMovie(QByteArray(3'000'000, 'v'));
    // The movie comes through a pipe, at the pace the test gives it: the copy can be caught
    // half-way, whatever the machine's speed.
    const QString source = apart + QStringLiteral("/kestrikbar-rec-apart.mov");
    ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);

    const auto startSaving = [&](QProcess &probe) {
        probe.start(QStringLiteral(MOVIE_SAVE_PROBE), {source});
        ASSERT_TRUE(probe.waitForStarted());
    };
    // The bytes the saving has written into a file of the videos folder, named or not.
    const auto copied = [&](const QProcess &probe) -> qint64 {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(probe.processId());
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
            char target[4096];
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            struct stat st {};
            if (length > 0 && QFile::decodeName(QByteArray(target, int(length))).startsWith(videos + QLatin1Char('/'))
                && ::stat(link.constData(), &st) == 0) {
                return qint64(st.st_size);
            }
        }
        return -1;
    };

    {
        QProcess probe;
        ASSERT_NO_FATAL_FAILURE(startSaving(probe));
        const int pipe = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(pipe, 0);
        const qint64 half = movie.size() / 2;
        ASSERT_EQ(::write(pipe, movie.constData(), std::size_t(half)), ssize_t(half));
        ASSERT_TRUE(spinUntil([&] { return copied(probe) == half; }, 30s)) << "the copy did not begin";
        ASSERT_EQ(::kill(pid_t(probe.processId()), SIGKILL), 0);
        ASSERT_TRUE(probe.waitForFinished());
        ::close(pipe);
        EXPECT_EQ(filesIn(videos), QStringList()) << "a cut-short copy is there";
        EXPECT_TRUE(QFileInfo::exists(source));
    }

    QProcess probe;
    ASSERT_NO_FATAL_FAILURE(startSaving(probe));
    QFile pipe(source);
    ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
    ASSERT_EQ(pipe.write(movie), movie.size());
    pipe.close();
    ASSERT_TRUE(probe.waitForFinished());
    const QString said = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    const QStringList saved = filesIn(videos);
    ASSERT_EQ(saved.size(), 1) << saved.join(QStringLiteral(", ")).toStdString() << "; " << said.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"))
                    .match(saved.front())
                    .hasMatch());
    EXPECT_EQ(said, QStringLiteral("saved: ") + videos + QLatin1Char('/') + saved.front());
    EXPECT_EQ(contents(videos + QLatin1Char('/') + saved.front()), movie);
    EXPECT_EQ(QFileInfo(videos + QLatin1Char('/') + saved.front()).permissions() & 0x0077, 0)
        << "as private as the movie was";
    EXPECT_FALSE(QFileInfo::exists(source)) << "the movie is moved, not copied";
}

// The videos folder on a disk that takes neither unnamed files nor hard links (vfat, exFAT: a
// memory card, a shared partition), apart from the private folder: the movie is copied there
// all the same, and takes its name by a rename that never replaces another file, the next free
// name when one is taken; nothing else of the saving stays there.
TEST_F(UnsavedRecordingsTest, AMovieReachesAVideosFolderOnADiskWithoutLinks)
{
    const QString cardFiles = folders.root() + QStringLiteral("/card-files");
    ASSERT_TRUE(QDir().mkpath(cardFiles));
    ASSERT_TRUE(QDir().mkpath(videos));
    const CardLikeDisk card(QStringLiteral(CARD_LIKE_DISK), cardFiles, videos);
    if (!card.isMounted()) {
        GTEST_SKIP() << "no disk of its own can be mounted here: " << card.error().toStdString();
    }
    const QString taken = videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09.mov");
    ASSERT_NO_FATAL_FAILURE(plant(taken, "the user's own"));
    // What such a disk refuses.
    errno = 0;
    EXPECT_NE(::link(QFile::encodeName(taken).constData(), QFile::encodeName(videos + QStringLiteral("/x")).constData()), 0);
    EXPECT_EQ(errno, EPERM);
    const int unnamed = ::open(QFile::encodeName(videos).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    EXPECT_LT(unnamed, 0) << "the disk takes unnamed files";
    if (unnamed >= 0) {
        ::close(unnamed);
    }

    const QString movie = inPrivateFolder(QStringLiteral("kestrikbar-rec-card.mov"));
    ASSERT_NO_FATAL_FAILURE(plant(movie, wholeMovie("to the card")));
    const SavedRecording::Outcome outcome =
        SavedRecording::save(movie, QDateTime(QDate(2026, 3, 4), QTime(15, 2, 9)), noStop);
    EXPECT_EQ(outcome.failure, std::nullopt);
    const QString named = videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09 (2).mov");
    EXPECT_EQ(outcome.path.toStdString(), named.toStdString());
    EXPECT_EQ(contents(named), wholeMovie("to the card"));
    EXPECT_EQ(contents(taken), "the user's own");
    QStringList left = filesIn(videos);
    left.sort();
    EXPECT_EQ(left.join(QLatin1Char('|')).toStdString(),
              (QFileInfo(named).fileName() + QLatin1Char('|') + QFileInfo(taken).fileName()).toStdString());
    EXPECT_FALSE(QFileInfo::exists(movie)) << "the movie is moved, not copied";
}

// A copy cut short (a kill, the quit's deadline) into a videos folder on a disk without
// unnamed files leaves its hidden file there. The start removes such files from the videos
// folder and from the home folder the saving falls back on: the user's own regular files
// under the names a copy takes, and nothing that only looks like one, nor anything in
// another folder.
TEST_F(UnsavedRecordingsTest, TheFilesOfCopiesCutShortAreRemovedAndNothingElse)
{
    const QString cardFiles = folders.root() + QStringLiteral("/card-files");
    ASSERT_TRUE(QDir().mkpath(cardFiles));
    ASSERT_TRUE(QDir().mkpath(videos));
    CardLikeDisk card(QStringLiteral(CARD_LIKE_DISK), cardFiles, videos);
    if (!card.isMounted()) {
        GTEST_SKIP() << "no disk of its own can be mounted here: " << card.error().toStdString();
    }
    // One cut short as the app's are: its saving killed while the disk holds the copy half-way.
    const QString movie = inPrivateFolder(QStringLiteral("kestrikbar-rec-cut.mov"));
    ASSERT_NO_FATAL_FAILURE(plant(movie, wholeMovie(QByteArray(1 << 20, 'v'))));
    ASSERT_TRUE(card.holdNextCopy());
    QProcess probe;
    probe.start(QStringLiteral(MOVIE_SAVE_PROBE), {movie});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(card.holdsACopy(60s)) << "the copy did not begin";
    ASSERT_EQ(::kill(pid_t(probe.processId()), SIGKILL), 0);
    card.resume();
    ASSERT_TRUE(probe.waitForFinished());
    const QStringList cutShort = filesIn(videos);
    ASSERT_EQ(cutShort.size(), 1) << cutShort.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(cutShort.front().startsWith(QStringLiteral(".kestrikbar-saving-")));

    enum Kind { File, Folder, Link, OthersFile };
    const struct
    {
        QString path;
        Kind kind;
        bool removed;
    } entries[] = {
        {videos + QLatin1Char('/') + cutShort.front(), File, true},
        {home + QStringLiteral("/.kestrikbar-saving-Q7xk2P"), File, true},
        {videos + QStringLiteral("/.kestrikbar-saving-Q7xk2"), File, false},
        {videos + QStringLiteral("/.kestrikbar-saving-Q7xk2Pz"), File, false},
        {videos + QStringLiteral("/.kestrikbar-saving-Q7x.2P"), File, false},
        {videos + QStringLiteral("/kestrikbar-saving-Q7xk2P"), File, false},
        {videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09.mov"), File, false},
        {home + QStringLiteral("/.kestrikbar-saving-Folder"), Folder, false},
        {home + QStringLiteral("/.kestrikbar-saving-Linked"), Link, false},
        {home + QStringLiteral("/.kestrikbar-saving-Theirs"), OthersFile, false},
        {home + QStringLiteral("/Documents/.kestrikbar-saving-Q7xk2P"), File, false},
        {inPrivateFolder(QStringLiteral(".kestrikbar-saving-Q7xk2P")), File, false},
    };
    const QString linkedTo = home + QStringLiteral("/Documents/linked.mov");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
    ASSERT_NO_FATAL_FAILURE(plant(linkedTo, "the user's own"));
    // Only a process that may give files away makes another user's.
    const bool othersFiles = ::geteuid() == 0;
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.path.toStdString());
        const QByteArray path = QFile::encodeName(entry.path);
        switch (entry.kind) {
        case File:
            if (!QFileInfo::exists(entry.path)) {
                ASSERT_NO_FATAL_FAILURE(plant(entry.path, "x"));
            }
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkpath(entry.path));
            break;
        case Link:
            ASSERT_EQ(::symlink(QFile::encodeName(linkedTo).constData(), path.constData()), 0);
            break;
        case OthersFile:
            if (othersFiles) {
                ASSERT_NO_FATAL_FAILURE(plant(entry.path, "x"));
                ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
            }
            break;
        }
    }

    SavedRecording::removeCutShortCopies();

    for (const auto &entry : entries) {
        if (entry.kind == OthersFile && !othersFiles) {
            continue;
        }
        struct stat status = {};
        EXPECT_EQ(::lstat(QFile::encodeName(entry.path).constData(), &status) != 0, entry.removed)
            << entry.path.toStdString();
    }
    EXPECT_EQ(contents(linkedTo), "the user's own");
    EXPECT_TRUE(QFileInfo::exists(movie)) << "the movie whose copy was cut short is where it was";
}
