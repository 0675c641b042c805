// What the real kestrikbar binary tidies at start, and what a second launch leaves alone.

#include "testsupport/DesktopDriver.h"

#include "kestrik/AppInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik::test;

namespace {

void plant(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// The app's program file at `path` as well, as a copy of the app installed in another
// folder, or mounted anew by a launcher, would be: a link to the same file where it can be
// (the binary is large), else a copy.
bool placeProgram(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray binary = QFile::encodeName(QStringLiteral(KESTRIKBAR_BINARY));
    return ::link(binary.constData(), QFile::encodeName(path).constData()) == 0
        || QFile::copy(QStringLiteral(KESTRIKBAR_BINARY), path);
}

} // namespace

// Start-up removes what earlier runs left: attachment copies in the private temporary
// folder and the temporary files of interrupted saves of the settings and the reminders,
// while the user's own copies beside those files stay. Named pipes in place of those two
// files do not hold the start up, and neither do the empty instance locks of a run cut
// short. A second launch ends at once, saying so, before it could remove the copies the
// running instance still owns, or the temporary file of a save it is making: whether it
// runs with another runtime folder, from a copy of the app in another folder, or from the
// program file an update put in the first one's place.
TEST(StartUpTidying, TheFirstInstanceTidiesAndASecondLaunchTouchesNothingOfIt)
{
    if (!DesktopDriver::available()) {
        GTEST_SKIP() << "needs the test session's display";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("data/KestrikBar"));
    const QString temp = home.filePath(QStringLiteral("tmp"));
    const QString privateTemp = temp + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
    for (const QString &folder : {data, privateTemp, home.filePath(QStringLiteral("run-a")),
                                  home.filePath(QStringLiteral("run-b"))}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Private, as the desktop makes them; Qt passes over a runtime folder that is not.
    const QStringList privateFolders = {privateTemp, home.filePath(QStringLiteral("run-a")),
                                        home.filePath(QStringLiteral("run-b"))};
    for (const QString &folder : privateFolders) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_NO_FATAL_FAILURE(plant(data + QStringLiteral("/settings.json.kestrikbar-unfinished-wtNesk")));
    ASSERT_NO_FATAL_FAILURE(plant(data + QStringLiteral("/reminders.json.kestrikbar-unfinished-Q7xk2P")));
    const QStringList usersCopies = {QStringLiteral("/settings.json.backup"), QStringLiteral("/settings.json.BACKUP"),
                                     QStringLiteral("/reminders.json.backup")};
    for (const QString &name : usersCopies) {
        ASSERT_NO_FATAL_FAILURE(plant(data + name));
    }
    const QString lockName = QString::fromUtf8(kestrik::appinfo::applicationId) + QStringLiteral(".lock");
    for (const QString &lock : {data + QStringLiteral("/.") + lockName, privateTemp + u'/' + lockName}) {
        QFile empty(lock);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly)) << lock.toStdString();
    }
    for (const char *name : {"/settings.json", "/reminders.json"}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(data + QLatin1String(name)).constData(), 0600), 0) << name;
    }
    ASSERT_NO_FATAL_FAILURE(plant(data + QStringLiteral("/settings.json.unreadable-20250101T000000Z")));
    ASSERT_NO_FATAL_FAILURE(plant(privateTemp + QStringLiteral("/kestrikbar-job-earlier-run.txt")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run-a")));

    // Beside the build's binary: a link needs the same file system.
    QTemporaryDir programs(QFileInfo(QStringLiteral(KESTRIKBAR_BINARY)).path() + QStringLiteral("/copies-XXXXXX"));
    ASSERT_TRUE(programs.isValid());
    const QString programA = programs.filePath(QStringLiteral("a/kestrikbar"));
    const QString programB = programs.filePath(QStringLiteral("b/kestrikbar"));
    ASSERT_TRUE(placeProgram(programA) && placeProgram(programB));

    LaunchedProgram first(programA, environment);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16))) << "no tray icon appeared";
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/settings.json.kestrikbar-unfinished-wtNesk")));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/reminders.json.kestrikbar-unfinished-Q7xk2P")));
    for (const QString &name : usersCopies) {
        EXPECT_TRUE(QFile::exists(data + name)) << "the user's " << name.toStdString() << " was removed";
    }
    EXPECT_FALSE(QFile::exists(privateTemp + QStringLiteral("/kestrikbar-job-earlier-run.txt")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/settings.json.unreadable-20250101T000000Z")))
        << "a file set aside is the user's";

    // A copy the running instance owns, and the temporary file of a save it is making.
    const QStringList owned = {privateTemp + QStringLiteral("/kestrikbar-job-in-flight.txt"),
                               data + QStringLiteral("/settings.json.kestrikbar-unfinished-InFlt1")};
    for (const QString &path : owned) {
        ASSERT_NO_FATAL_FAILURE(plant(path));
    }
    struct Launch
    {
        const char *name;
        QString program;
        std::function<bool()> before;
    };
    const std::vector<Launch> launches = {
        {"the same program from another session's runtime folder", programA, [] { return true; }},
        {"a copy of the app in another folder", programB, [] { return true; }},
        {"the program file an update put in the first one's place", programA,
         [&] { return QFile::remove(programA) && placeProgram(programA); }},
    };
    for (const Launch &launch : launches) {
        SCOPED_TRACE(launch.name);
        ASSERT_TRUE(launch.before());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run-b")));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(launch.program, {});
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch kept running";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardError().contains("KestrikBar is already running.\n"))
            << "the second launch ended without a word";
        for (const QString &path : owned) {
            EXPECT_TRUE(QFile::exists(path)) << "the second launch removed " << path.toStdString();
        }
        EXPECT_EQ(first.process().state(), QProcess::Running);
    }
}
