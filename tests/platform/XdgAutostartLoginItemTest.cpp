/*
 * Checks the autostart entry a login item writes: its exact text, how on and off are read back
 * from it, and how a program path comes through quoting and escaping. The fixture's item has its
 * entry below a folder root of the test's own; the tests write that entry through an item or put
 * their own bytes in its place, then ask isEnabled() or read the file. One test goes on to let
 * GLib parse and launch the entry, and the started script reports its own path through a marker
 * file. Others put something unusable at the entry's path or where its folder belongs.
 */
#include "platform/XdgAutostartLoginItem.h"
#include "support/FileError.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gio/gdesktopappinfo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::platform;
using namespace kestrik::test;

namespace {

// A file that cannot be opened gives an empty string, as an empty file does, so a marker that is
// not there yet just compares unequal while it is polled.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces what the file held, after making its parent folders, which opening for writing does not
// do. A failed ASSERT returns from this helper alone, and the calling test runs on. The file is
// closed on return, which a script needs before it can be executed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct AutostartEntry : ::testing::Test
{
    // Declared before the item, so it is set up before the item is constructed and torn down after
    // the item is gone.
    ScopedUserFolders folders;
    XdgAutostartLoginItem item{QStringLiteral("test.kestrikbar.App"), QStringLiteral("KestrikBar"),
                               QStringLiteral("/opt/kestrik bar/bin/kestrikbar")};
};

} // namespace

TEST_F(AutostartEntry, OnWritesAStartingEntryInTheUsersAutostartFolderAndOffHidesIt)
{
    EXPECT_EQ(item.entryPath(), folders.root() + QStringLiteral("/config/autostart/test.kestrikbar.App.desktop"));
    EXPECT_FALSE(item.isEnabled()) << "no entry yet";

    item.registerItem();
    ASSERT_TRUE(item.isEnabled());
    // The text is compared whole, so a change in the order of the keys fails here as a changed
    // value does.
    EXPECT_EQ(readAll(item.entryPath()), QStringLiteral("[Desktop Entry]\n"
                                                       "Type=Application\n"
                                                       "Name=KestrikBar\n"
                                                       "Exec=\"/opt/kestrik bar/bin/kestrikbar\"\n"
                                                       "Terminal=false\n"
                                                       "X-GNOME-Autostart-enabled=true\n"
                                                       "X-GNOME-Autostart-Delay=5\n"
                                                       "X-MATE-Autostart-Delay=5\n"
                                                       "X-KDE-autostart-after=panel\n"
                                                       "X-LXQt-Need-Tray=true\n"
                                                       "Hidden=false\n"));

    item.unregisterItem();
    EXPECT_FALSE(item.isEnabled());
    // Off keeps the file and ends it with Hidden=true. Were the entry deleted, readAll would give
    // an empty string and this would fail.
    EXPECT_TRUE(readAll(item.entryPath()).endsWith(QStringLiteral("\nHidden=true\n")));
    item.registerItem();
    EXPECT_TRUE(item.isEnabled()) << "on again after off";
}

TEST_F(AutostartEntry, AnEntryEditedElsewhereIsReadForWhatTheDesktopWillDo)
{
    const struct
    {
        const char *text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=kestrikbar\n", true},
        {"[Desktop Entry]\nExec=kestrikbar\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=kestrikbar\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=kestrikbar\nX-GNOME-Autostart-enabled=false\n", false},
        // Keys of another group say nothing about the entry.
        {"[Desktop Entry]\nExec=kestrikbar\n[Desktop Action quit]\nHidden=true\n", true},
    };
    for (const auto &c : cases) {
        // Each case replaces the one before at the same path, and the same item reads it, so an
        // answer remembered from an earlier case would show up as wrong.
        writeFile(item.entryPath(), c.text);
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.text;
    }
}

// Only a regular file of an entry's size is read. Anything else in the entry's place reads
// as off, and a named pipe is never waited on: the settings window reads the entry when it
// opens.
TEST_F(AutostartEntry, WhatIsNoRegularFileOfAnEntrysSizeReadsAsOffWithoutWaitingOnIt)
{
    // Read in full, this entry would be on, so in the oversized case below only the size can make
    // the answer off.
    const QByteArray enabledEntry = "[Desktop Entry]\nExec=kestrikbar\nHidden=false\n";
    struct Case
    {
        const char *name;
        // Puts the obstacle at the given path and says whether that worked, so a case that could
        // not be set up stops the test instead of passing unnoticed.
        std::function<bool(const QString &)> make;
    };
    const std::vector<Case> cases = {
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a folder", [](const QString &path) { return QDir().mkpath(path); }},
        {"larger than any entry",
         [&](const QString &path) {
             // The filler is one comment line of 1,048,576 bytes; with its line break and the 45
             // bytes of the entry the file has 1,048,622. A reader that took in all of it would
             // find a valid entry that is on.
             writeFile(path, QByteArray(1024 * 1024, '#') + '\n' + enabledEntry);
             return QFileInfo(path).size() > 1024 * 1024;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The obstacle of the case before must go first, as mkfifo fails on a path that exists.
        // The empty parent folder is then made again, since mkfifo makes none.
        QDir(QFileInfo(item.entryPath()).path()).removeRecursively();
        QDir().mkpath(QFileInfo(item.entryPath()).path());
        ASSERT_TRUE(c.make(item.entryPath()));

        // Read on a thread of its own: should it wait for a writer on the pipe, one comes
        // along and the entry reads as empty, which is on.
        std::atomic<bool> done{false};
        // Starts as true, so only an answer from isEnabled() can make the check pass. It needs no
        // lock: the reader writes it, and this thread looks at it only after the join.
        bool enabled = true;
        std::thread reader([&] {
            enabled = item.isEnabled();
            done = true;
        });
        while (!done) {
            // With O_NONBLOCK, opening a pipe for writing fails at once while nobody has it open
            // for reading, so this loop cannot hang. If the reader is waiting on the pipe, the
            // open succeeds and releases it, and the close gives it end of file. The oversized
            // file may be opened here too, but without O_TRUNC it keeps its content.
            const int writer = ::open(QFile::encodeName(item.entryPath()).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
            std::this_thread::yield();
        }
        reader.join();
        EXPECT_FALSE(enabled);
    }
}

TEST_F(AutostartEntry, NoPathCanAddArgumentsOrFieldCodesToTheCommand)
{
    const struct
    {
        QString path;
        QString argument;
    } cases[] = {
        {QStringLiteral("/usr/bin/kestrikbar"), QStringLiteral("\"/usr/bin/kestrikbar\"")},
        {QStringLiteral("/a b/k"), QStringLiteral("\"/a b/k\"")},
        {QStringLiteral("/a\"; rm -rf ~ \"/k"), QStringLiteral("\"/a\\\"; rm -rf ~ \\\"/k\"")},
        {QStringLiteral("/$HOME/`id`/k"), QStringLiteral("\"/\\$HOME/\\`id\\`/k\"")},
        {QStringLiteral("/100%u/k"), QStringLiteral("\"/100%%u/k\"")},
        {QStringLiteral("/a\\b/k"), QStringLiteral("\"/a\\\\b/k\"")},
    };
    // Within the double quotes a quote, dollar sign, backtick or backslash gets a backslash before
    // it, and a percent sign is doubled: /100%u/k becomes "/100%%u/k", where a single %u would be
    // a field code for the launcher to replace.
    for (const auto &c : cases) {
        EXPECT_EQ(XdgAutostartLoginItem::execArgument(c.path), c.argument) << c.path.toStdString();
    }
    // In the file the backslash is escaped once more, and a line break cannot start a key.
    const XdgAutostartLoginItem odd(QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("/a\\b\nHidden=true/k"));
    const QString text = QString::fromUtf8(odd.entryText(false));
    // The path's single backslash becomes two in the quoted argument and four in the file, which
    // the C++ literal writes as eight. The line break becomes a backslash and an n, so Hidden=true
    // stays inside the Exec value.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/a\\\\\\\\b\\nHidden=true/k\"\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\nHidden=true"))) << text.toStdString();
}

// What a desktop session does with the entry: GLib reads it as the session's autostart does,
// and starts it. Each program, wherever it lies, is started as itself.
TEST_F(AutostartEntry, EveryProgramPathIsStartedThroughTheDesktopsOwnReading)
{
    const QString marker = folders.root() + QStringLiteral("/started");
    // The launched script inherits this variable and learns from it where to write. It has to be
    // set before the launch.
    qputenv("KESTRIK_TEST_STARTED", marker.toUtf8());
    const QString paths[] = {
        QStringLiteral("/kestrik bar/kestrikbar"),
        QStringLiteral("/a\"; touch pwned; \"/k"),
        QStringLiteral("/$HOME/`id`/k"),
        QStringLiteral("/a\\b/k"),
        QStringLiteral("/a\nHidden=true/k"),
        QStringLiteral("/100%u/k"),
        QStringLiteral("/50% off/%f"),
        QStringLiteral("/a%%b/k%"),
    };
    for (const QString &under : paths) {
        SCOPED_TRACE(under.toStdString());
        // A program that writes down the path it was started as.
        const QString program = folders.root() + QStringLiteral("/programs") + under;
        // The script writes its $0 with no line break after it, so the marker can be compared with
        // the path exactly.
        writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$KESTRIK_TEST_STARTED\"\n");
        ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Takes away what the previous program wrote, so whatever is read below comes from this
        // launch.
        QFile::remove(marker);

        // This item has the same identifier as the fixture's, so it writes the file that
        // item.entryPath() names, over the entry of the previous path.
        XdgAutostartLoginItem(QStringLiteral("test.kestrikbar.App"), QStringLiteral("KestrikBar"), program).registerItem();
        GDesktopAppInfo *entry = g_desktop_app_info_new_from_filename(item.entryPath().toUtf8().constData());
        ASSERT_NE(entry, nullptr) << "the desktop drops the entry";
        GError *error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(entry), nullptr, nullptr, &error);
        // Released before the assertion, which would leave the function on failure and skip the
        // release.
        g_object_unref(entry);
        ASSERT_TRUE(launched) << (error ? error->message : "");
        // The launch returns without waiting for the script, and the shell creates the marker
        // before printf fills it, so a missing or empty marker is expected for a while.
        EXPECT_TRUE(spinUntil([&] { return readAll(marker) == program; })) << readAll(marker).toStdString();
    }
    qunsetenv("KESTRIK_TEST_STARTED");
}

TEST_F(AutostartEntry, AFolderThatCannotBeWrittenFailsWithTheSystemsReasonAndChangesNothing)
{
    // A file where the autostart folder should be.
    writeFile(folders.root() + QStringLiteral("/config/autostart"), "not a folder");
    try {
        item.registerItem();
        FAIL() << "registering succeeded";
    } catch (const FileError &error) {
        // The error names the entry that was to be written, not the file standing where its folder
        // should be.
        EXPECT_EQ(error.path(), item.entryPath());
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Couldn't write the file \"")))
            << error.errorDescription().toStdString();
    }
    EXPECT_FALSE(item.isEnabled());
}
