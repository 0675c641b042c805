#include "FullSettings.h"

#include "support/AppDataFolder.h"
#include "support/settings/SettingsStore.h"
#include "testsupport/FileRights.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using json::Json;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray fixtureBytes()
{
    return readFile(QStringLiteral(KESTRIK_FULL_SETTINGS_FIXTURE));
}

Json fixtureJson()
{
    return json::parse(fixtureBytes());
}

QByteArray dump(const Json &j)
{
    return QByteArray::fromStdString(j.dump(2));
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    test::ScopedUserFolders m_folders;

    QString folder() const { return m_folders.dataHome() + QStringLiteral("/KestrikBar"); }
    QString settingsFile() const { return folder() + QStringLiteral("/settings.json"); }
    QStringList folderEntries() const
    {
        // System: a named pipe is listed too.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                        QDir::Name);
    }
};

} // namespace

TEST_F(SettingsStoreTest, FileLiesInTheDataFolderUnderKestrikBar)
{
    EXPECT_EQ(AppDataFolder::path(), folder());
    const SettingsStore store;
    EXPECT_EQ(store.fileURL(), settingsFile());
}

TEST_F(SettingsStoreTest, FirstStartCreatesTheFolderWithParentsButNoFile)
{
    const QString deepData = m_folders.root() + QStringLiteral("/not/yet/there");
    qputenv("XDG_DATA_HOME", deepData.toUtf8());

    SettingsStore store;

    EXPECT_TRUE(QFileInfo(deepData + QStringLiteral("/KestrikBar")).isDir());
    EXPECT_FALSE(QFileInfo::exists(store.fileURL()));
    EXPECT_EQ(store.settings(), AppSettings());

    store.mutate([](AppSettings &s) { s.defaultReminderLeadMinutes = 20; });
    ASSERT_TRUE(QFileInfo::exists(store.fileURL()));
    EXPECT_EQ(AppSettings::fromJson(json::parse(readFile(store.fileURL()))).defaultReminderLeadMinutes, 20);
}

TEST_F(SettingsStoreTest, FullFileRoundTripsByteForByte)
{
    const QByteArray original = fixtureBytes();
    writeFile(settingsFile(), original);

    SettingsStore store;
    EXPECT_EQ(store.settings(), test::fullSettings());
    EXPECT_EQ(readFile(settingsFile()), original) << "loading must not write";

    store.save();
    EXPECT_EQ(readFile(settingsFile()), original);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("settings.json")});
}

TEST_F(SettingsStoreTest, TheFileHoldsTheThirtyOneKeysAndNothingElse)
{
    // Every key of the record and no other: no token, key or password can slip into the file.
    const Json file = fixtureJson();
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::vector<std::string> expected = {
        "accountLocations", "accountPreferredWorkspaceIDs", "accounts", "activeAccountID", "bookmarks",
        "branchNameFormat", "cloudflareR2AccountID", "cloudflareR2Bucket", "cloudflareR2PublicURLBase",
        "cloudinaryCloudName", "cloudinaryUploadPreset", "defaultReminderLeadMinutes", "googleDriveFolderID",
        "hiddenCustomFieldIDs", "hotKeyPreset", "lastLocation", "preferredWorkspaceID", "recordingCaptureMicrophone",
        "recordingFacecamStyle", "recordingIncludeFacecam", "recordingMaxDurationMinutes", "recordingQuality",
        "recordingShowCursor", "screenRecordingHotKeyPreset", "screenRecordingTemplateID", "screenshotHotKeyPreset",
        "screenshotTemplateID", "showDueCountBadge", "storageProvider", "templates", "visibleDefaultFields",
    };
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(Json(test::fullSettings().toJson()), file);
}

// One value that cannot be read resets the whole record, accounts, templates and quick links
// included. Loading leaves the file alone; the first write moves it aside before it writes.
TEST_F(SettingsStoreTest, AnUnreadableValueResetsEverythingAndTheFileIsSetAsideBeforeTheFirstWrite)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray()> bytes;
    };
    const auto edited = [](std::function<void(Json &)> edit) {
        return [edit] {
            Json j = fixtureJson();
            edit(j);
            return dump(j);
        };
    };
    const std::vector<Case> cases = {
        {"zero bytes", [] { return QByteArray(); }},
        {"not JSON", [] { return QByteArrayLiteral("{\"accounts\": [ oops"); }},
        {"top level is an array", [] { return QByteArrayLiteral("[]"); }},
        {"number written as the text \"15\"", edited([](Json &j) { j["defaultReminderLeadMinutes"] = "15"; })},
        {"whole number with a fraction", edited([](Json &j) { j["activeAccountID"] = 42.5; })},
        {"quick link without an id", edited([](Json &j) { j["bookmarks"][1].erase("id"); })},
        {"quick link id that is no UUID", edited([](Json &j) { j["bookmarks"][0]["id"] = "roadmap"; })},
        {"last location without listName", edited([](Json &j) { j["lastLocation"].erase("listName"); })},
        {"per-account location without workspaceID", edited([](Json &j) { j["accountLocations"]["7"].erase("workspaceID"); })},
        {"account without displayName", edited([](Json &j) { j["accounts"][1].erase("displayName"); })},
        {"template priority as text", edited([](Json &j) { j["templates"][0]["priority"] = "2"; })},
        {"template tags as a text", edited([](Json &j) { j["templates"][0]["tags"] = "bug"; })},
        {"custom value naming two cases",
         edited([](Json &j) { j["templates"][0]["custom"]["cf-text"]["number"] = {{"_0", "1"}}; })},
        {"custom value naming no case", edited([](Json &j) { j["templates"][0]["custom"]["cf-text"] = Json::object(); })},
        {"custom number as a JSON number",
         edited([](Json &j) { j["templates"][0]["custom"]["cf-number"]["number"]["_0"] = 12.5; })},
        {"custom checkbox without payload",
         edited([](Json &j) { j["templates"][0]["custom"]["cf-checkbox"]["checkbox"] = Json::object(); })},
        {"unknown storage provider", edited([](Json &j) { j["storageProvider"] = "dropbox"; })},
        {"unknown hot key preset", edited([](Json &j) { j["screenshotHotKeyPreset"] = "optionShiftS"; })},
        {"raw values are case-sensitive", edited([](Json &j) { j["visibleDefaultFields"] = {"status", "Status"}; })},
        {"unknown recording quality", edited([](Json &j) { j["recordingQuality"] = "hd4k"; })},
        {"unknown facecam corner", edited([](Json &j) { j["recordingFacecamStyle"]["corner"] = "middle"; })},
        {"facecam style without blurRadius", edited([](Json &j) { j["recordingFacecamStyle"].erase("blurRadius"); })},
        {"Boolean written as 1", edited([](Json &j) { j["showDueCountBadge"] = 1; })},
        // Refused while parsing, before the nesting takes memory in proportion.
        {"nested deeper than the bound",
         [] { return "{\"templates\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}"; }},
        {"larger than any settings file", [] { return QByteArray(SettingsStore::maximumFileSize + 1, '['); }},
        // Refused while parsing too, before the values take memory in proportion; read on,
        // they would all collapse into one hidden field.
        {"more values than the bound",
         [] {
             QByteArray text = "{\"hiddenCustomFieldIDs\":[\"a\"";
             for (std::size_t i = 0; i < json::maximumValueCount; ++i) {
                 text += ",\"a\"";
             }
             return text + "]}";
         }},
    };

    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QDir(folder()).removeRecursively();
        const QByteArray original = tc.bytes();
        writeFile(settingsFile(), original);

        SettingsStore store;
        EXPECT_EQ(store.settings(), AppSettings());
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("settings.json")}) << "loading wrote something";
        EXPECT_EQ(readFile(settingsFile()), original);

        store.mutate([](AppSettings &s) { s.showDueCountBadge = true; });

        const QStringList entries = folderEntries();
        ASSERT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
        EXPECT_EQ(entries[0], QStringLiteral("settings.json"));
        EXPECT_TRUE(entries[1].startsWith(QStringLiteral("settings.json.unreadable-"))) << entries[1].toStdString();
        EXPECT_EQ(readFile(folder() + u'/' + entries[1]), original);
        AppSettings expected;
        expected.showDueCountBadge = true;
        EXPECT_EQ(AppSettings::fromJson(json::parse(readFile(settingsFile()))), expected);

        // Only the first write sets the file aside.
        store.mutate([](AppSettings &s) { s.defaultReminderLeadMinutes = 5; });
        EXPECT_EQ(folderEntries().size(), 2);
    }
}

TEST_F(SettingsStoreTest, AFileOfExactlyTheLargestSizeIsRead)
{
    QByteArray bytes = dump(fixtureJson());
    bytes += QByteArray(SettingsStore::maximumFileSize - bytes.size(), ' ');
    writeFile(settingsFile(), bytes);
    SettingsStore store;
    EXPECT_EQ(store.settings(), AppSettings::fromJson(fixtureJson()));
}

// Only a regular file is read. Anything else named settings.json is unreadable and is set
// aside at the first write; a named pipe is never waited on.
TEST_F(SettingsStoreTest, WhatIsNotARegularFileIsSetAsideWithoutWaitingOnIt)
{
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
    };
    const std::vector<Case> cases = {
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a folder", [](const QString &path) { return QDir().mkpath(path + QStringLiteral("/inside")); }},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        ASSERT_TRUE(tc.make(settingsFile()));

        // Should reading wait on a pipe, a writer comes along after a while and the
        // test fails instead of hanging.
        std::atomic<bool> loaded{false};
        std::atomic<bool> hadToWrite{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !loaded; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!loaded && QFileInfo(settingsFile()).isFile() == false) {
                hadToWrite = true;
                const int fd = ::open(QFile::encodeName(settingsFile()).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
        {
            SettingsStore store;
            loaded = true;
            watchdog.join();
            EXPECT_FALSE(hadToWrite) << "reading waited on it";
            EXPECT_EQ(store.settings(), AppSettings());

            store.mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        }
        const QStringList entries = folderEntries();
        ASSERT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo(settingsFile()).isFile());
        EXPECT_TRUE(entries[1].startsWith(QStringLiteral("settings.json.unreadable-"))) << entries[1].toStdString();
        SettingsStore again;
        EXPECT_TRUE(again.settings().showDueCountBadge);
    }
}

// A kill between the writer's two steps (its temporary file written beside the file, then
// renamed over it) leaves that file behind; start-up removes it and nothing else. Its name
// carries a fixed marker, so a copy the user made beside the file stays, whatever its name.
TEST_F(SettingsStoreTest, StartUpRemovesTheWritersLeftoversOnly)
{
    writeFile(settingsFile(), dump(fixtureJson()));
    const QStringList leftovers = {QStringLiteral("settings.json.kestrikbar-unfinished-wtNesk"),
                                   QStringLiteral("settings.json.kestrikbar-unfinished-A1b2C3")};
    const QStringList kept = {QStringLiteral("settings.json"),
                              QStringLiteral("settings.json.BACKUP"),
                              QStringLiteral("settings.json.backup"),
                              QStringLiteral("settings.json.kestrikbar-unfinished-abc12"),
                              QStringLiteral("settings.json.kestrikbar-unfinished-ab-c12"),
                              QStringLiteral("settings.json.unreadable-20250101T000000Z"),
                              QStringLiteral("settings.json.wtNesk"),
                              QStringLiteral("other.json.kestrikbar-unfinished-wtNesk")};
    for (const QString &name : leftovers + kept.mid(1)) {
        writeFile(folder() + u'/' + name, "x");
    }
    QDir().mkpath(folder() + QStringLiteral("/settings.json.kestrikbar-unfinished-Fold3r"));

    SettingsStore::removeUnfinishedWrites();

    QStringList expected = kept;
    expected << QStringLiteral("settings.json.kestrikbar-unfinished-Fold3r");
    expected.sort();
    EXPECT_EQ(folderEntries(), expected);
    EXPECT_EQ(SettingsStore().settings(), AppSettings::fromJson(fixtureJson()));
}

TEST_F(SettingsStoreTest, EveryWriteAnnouncesThenStoresThenWritesThenAnnouncesAgain)
{
    writeFile(settingsFile(), fixtureBytes());
    SettingsStore store;
    std::vector<std::string> events;
    QObject::connect(&store, &SettingsStore::settingsAboutToChange, [&] {
        events.push_back("about to change");
        EXPECT_EQ(store.settings().defaultReminderLeadMinutes, 30);
        EXPECT_EQ(readFile(settingsFile()), fixtureBytes());
    });
    QObject::connect(&store, &SettingsStore::settingsChanged, [&] {
        events.push_back("changed");
        EXPECT_EQ(store.settings().defaultReminderLeadMinutes, 60);
        EXPECT_EQ(AppSettings::fromJson(json::parse(readFile(settingsFile()))).defaultReminderLeadMinutes, 60);
    });

    const AppSettings before = store.settings();
    store.mutate([](AppSettings &s) { s.defaultReminderLeadMinutes = 60; });

    EXPECT_EQ((std::vector<std::string>{"about to change", "changed"}), events);
    EXPECT_EQ(before.defaultReminderLeadMinutes, 30) << "a record already read does not change";
}

TEST_F(SettingsStoreTest, AnEqualRecordIsStillWrittenAndAnnounced)
{
    SettingsStore store;
    QSignalSpy aboutToChange(&store, &SettingsStore::settingsAboutToChange);
    QSignalSpy changed(&store, &SettingsStore::settingsChanged);

    store.setSettings(store.settings());

    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(QFileInfo::exists(settingsFile()));
    EXPECT_EQ(readFile(settingsFile()), SettingsStore::encode(AppSettings()));
}

TEST_F(SettingsStoreTest, SaveOnItsOwnWritesWithoutAnnouncing)
{
    SettingsStore store;
    QSignalSpy changed(&store, &SettingsStore::settingsChanged);
    store.save();
    EXPECT_TRUE(QFileInfo::exists(settingsFile()));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SettingsStoreTest, ClearedOptionalsLeaveTheFileInsteadOfBeingWrittenAsNull)
{
    writeFile(settingsFile(), fixtureBytes());
    SettingsStore store;
    store.mutate([](AppSettings &s) {
        s.activeAccountID.reset();
        s.lastLocation.reset();
        s.templates[0].status.reset();
    });
    const Json file = json::parse(readFile(settingsFile()));
    EXPECT_FALSE(file.contains("activeAccountID"));
    EXPECT_FALSE(file.contains("lastLocation"));
    EXPECT_FALSE(file["templates"][0].contains("status"));
    EXPECT_TRUE(file.contains("preferredWorkspaceID"));
}

// A change that cannot be written stays in memory, the file keeps what it held, and the
// store says why, in the words the user reads, until a write succeeds: each later change
// tries again and the first that is written catches the file up and clears the message.
// A start in between reads the file as it was, without a message.
TEST_F(SettingsStoreTest, AChangeThatCannotBeSavedStaysInMemoryAndSaysWhyUntilAWriteSucceeds)
{
    struct Failure
    {
        const char *name;
        const char *reason;
        // Makes the writes fail for real; gives what ends the failure.
        std::function<std::function<void()>()> begin;
        // Root writes into a read-only folder all the same.
        bool needsAnotherUserThanRoot = false;
    };
    const std::vector<Failure> failures = {
        {"a plain file where the folder was", "Not a directory",
         [this] {
             auto blocked = std::make_shared<test::BlockedFolder>(folder());
             EXPECT_TRUE(blocked->blocked());
             return [blocked] { blocked->lift(); };
         }},
        // As a full disk does, the write stops part way; the kernel's signal for it would
        // end the process, as the shell's default would.
        {"the largest file the process may write", "File too large",
         [] {
             struct rlimit before = {};
             ::getrlimit(RLIMIT_FSIZE, &before);
             const auto signalBefore = ::signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = before;
             small.rlim_cur = 64;
             EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
             return [before, signalBefore] {
                 ::setrlimit(RLIMIT_FSIZE, &before);
                 ::signal(SIGXFSZ, signalBefore);
             };
         }},
        // Passed over when the tests run as root; the desktop test makes the data folder
        // read-only through a mount instead.
        {"a read-only folder", "Permission denied",
         [this] {
             EXPECT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
             return [this] {
                 QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             };
         },
         true},
    };
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.name);
        if (failure.needsAnotherUserThanRoot && ::geteuid() == 0) {
            continue;
        }
        QDir(folder()).removeRecursively();
        {
            SettingsStore first;
            first.mutate([](AppSettings &s) { s.activeAccountID = 7; });
        }
        const QByteArray before = readFile(settingsFile());
        SettingsStore store;
        EXPECT_TRUE(store.saveError().isEmpty());
        QSignalSpy told(&store, &SettingsStore::saveErrorChanged);
        std::function<void()> end = failure.begin();
        const QString expected = QStringLiteral("Couldn't save your settings: ") + QString::fromLatin1(failure.reason)
                               + QLatin1Char('.');

        store.mutate([](AppSettings &s) { s.showDueCountBadge = true; });
        EXPECT_TRUE(store.settings().showDueCountBadge);
        EXPECT_EQ(store.saveError(), expected);
        EXPECT_EQ(told.size(), 1);
        store.mutate([](AppSettings &s) { s.activeAccountID.reset(); });
        EXPECT_EQ(store.saveError(), expected);
        EXPECT_EQ(told.size(), 1) << "an unchanged message is not told again";
        end();
        EXPECT_EQ(readFile(settingsFile()), before) << "the file changed";
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("settings.json")}) << "a failed write left a file behind";
        {
            const SettingsStore restarted;
            EXPECT_EQ(restarted.settings().activeAccountID, 7);
            EXPECT_TRUE(restarted.saveError().isEmpty());
        }

        store.mutate([](AppSettings &s) { s.defaultReminderLeadMinutes = 3; });
        EXPECT_TRUE(store.saveError().isEmpty());
        EXPECT_EQ(told.size(), 2);
        const AppSettings onDisk = AppSettings::fromJson(json::parse(readFile(settingsFile())));
        EXPECT_TRUE(onDisk.showDueCountBadge);
        EXPECT_FALSE(onDisk.activeAccountID.has_value());
        EXPECT_EQ(onDisk.defaultReminderLeadMinutes, 3);
    }
}

TEST_F(SettingsStoreTest, AFileSetAsideIsNotSetAsideAgainOnTheNextStart)
{
    writeFile(settingsFile(), QByteArrayLiteral("not json"));
    {
        SettingsStore store;
        store.mutate([](AppSettings &s) { s.hotKeyPreset = HotKeyPreset::optionShiftN; });
    }
    SettingsStore again;
    EXPECT_EQ(again.settings().hotKeyPreset, HotKeyPreset::optionShiftN);
    again.mutate([](AppSettings &s) { s.hotKeyPreset = HotKeyPreset::disabled; });
    EXPECT_EQ(folderEntries().size(), 2);
}

// The names the writer gives its temporary files, seen as the kernel creates them, are the
// names the start-up clean-up takes.
TEST_F(SettingsStoreTest, TheWritersTemporaryFilesAreWhatTheCleanUpTakes)
{
    SettingsStore store;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder()).constData(), IN_CREATE), 0);
    store.mutate([](AppSettings &s) { s.showDueCountBadge = true; });
    store.mutate([](AppSettings &s) { s.defaultReminderLeadMinutes = 5; });

    QStringList created;
    alignas(inotify_event) char events[16 * 1024];
    for (ssize_t length; (length = ::read(watch, events, sizeof events)) > 0;) {
        for (const char *at = events; at < events + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            created << QFile::decodeName(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    created.removeAll(QStringLiteral("settings.json"));
    ASSERT_EQ(created.size(), 2) << created.join(u' ').toStdString();

    for (const QString &name : created) {
        writeFile(folder() + u'/' + name, "x");
    }
    SettingsStore::removeUnfinishedWrites();
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("settings.json")});
}

// settings.json as the user's chmod, a run of the app under sudo or a link may leave it. One
// that does not read is kept aside once, as it was (a link as the link it is), and at the
// first change a file of the user's own takes its place, whatever the mode or owner of the one
// kept and whatever a link named: what a link names is never written. The change is saved,
// and the next start reads it and sets nothing aside again. A file that reads and that the
// user may not write is left as it is, and the change is not saved; a link to one that reads
// is written through. Each start is a process with a plain user's rights (the tests run as
// root, whom no mode stops).
TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideOnceAndReplacedWhateverItsModeOwnerOrLink)
{
    constexpr uid_t anotherUser = 65534;
    Json whole = fixtureJson();
    whole["defaultReminderLeadMinutes"] = 30;
    struct Case
    {
        const char *name;
        QByteArray content;
        mode_t mode;
        bool anotherUsers;
        bool throughALink; // settings.json is a link to the file
        const char *read; // the reminder lead the first start reads
        bool keptAside; // else written as it is, or left as it is when the user may not write it
        bool saved;
    };
    const std::vector<Case> cases = {
        {"not JSON, mode 000", "not json", 0000, false, false, "15", true, true},
        {"not JSON, made read-only", "not json", 0444, false, false, "15", true, true},
        {"not JSON, another user's that only they read (left by a run under sudo)", "not json", 0600, true, false,
         "15", true, true},
        {"not JSON, another user's that everyone reads", "not json", 0644, true, false, "15", true, true},
        {"a link to the user's notes", "Buy milk\n", 0644, false, true, "15", true, true},
        {"a link to the user's read-only notes", "Buy milk\n", 0444, false, true, "15", true, true},
        {"whole, made read-only", dump(whole), 0444, false, false, "30", false, false},
        {"whole, another user's", dump(whole), 0644, true, false, "30", false, false},
        {"a link to whole settings", dump(whole), 0644, false, true, "30", false, true},
    };
    // "read: 15 | saved"
    const auto startAsAPlainUser = [](int minutes) {
        return test::runWithoutFileRights(QStringLiteral(DATA_FILE_PROBE),
                                          {QStringLiteral("settings"), QString::number(minutes)})
            .join(QStringLiteral(" | "))
            .toStdString();
    };
    const QString notSaved = QStringLiteral("not saved: Couldn't save your settings: Permission denied.");
    const QString notes = m_folders.root() + QStringLiteral("/notes.txt");
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QDir(folder()).removeRecursively();
        QFile::remove(notes);
        const QString file = tc.throughALink ? notes : settingsFile();
        writeFile(file, tc.content);
        const QByteArray path = QFile::encodeName(file);
        ASSERT_EQ(::chmod(path.constData(), tc.mode), 0);
        if (tc.anotherUsers && ::chown(path.constData(), anotherUser, anotherUser) != 0) {
            std::cout << tc.name << ": not run, only root makes a file of another user\n";
            continue;
        }
        if (tc.throughALink) {
            ASSERT_TRUE(QDir().mkpath(folder()));
            ASSERT_EQ(::symlink("../../notes.txt", QFile::encodeName(settingsFile()).constData()), 0);
        }
        const test::PathState before = test::pathState(file);

        const QString saved = tc.saved ? QStringLiteral("saved") : notSaved;
        EXPECT_EQ(startAsAPlainUser(5),
                  (QStringLiteral("read: ") + QLatin1String(tc.read) + QStringLiteral(" | ") + saved).toStdString());
        const QStringList entries = folderEntries();
        if (tc.keptAside) {
            EXPECT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
            if (entries.size() != 2) {
                continue;
            }
            const test::PathState kept = test::pathState(folder() + u'/' + entries[1]);
            EXPECT_TRUE(entries[1].startsWith(QStringLiteral("settings.json.unreadable-")));
            if (tc.throughALink) {
                EXPECT_EQ(kept.linkText, QByteArray("../../notes.txt")) << "not kept as the link";
                EXPECT_TRUE(test::pathState(notes) == before) << "what the link names was written";
            } else {
                EXPECT_TRUE(kept.bytes == tc.content) << "kept aside, but not as it was";
                EXPECT_EQ(kept.mode, tc.mode);
            }
            const test::PathState written = test::pathState(settingsFile());
            EXPECT_FALSE(written.isLink);
            EXPECT_EQ(written.owner, ::geteuid());
        } else {
            EXPECT_EQ(entries.join(u' ').toStdString(), "settings.json");
            EXPECT_EQ(test::pathState(settingsFile()).isLink, tc.throughALink);
            if (!tc.saved) {
                EXPECT_TRUE(test::pathState(file) == before) << "written over";
            }
        }

        EXPECT_EQ(startAsAPlainUser(7), (QStringLiteral("read: ") + QLatin1String(tc.saved ? "5" : tc.read)
                                         + QStringLiteral(" | ") + saved)
                                            .toStdString());
        EXPECT_EQ(folderEntries().join(u' ').toStdString(), entries.join(u' ').toStdString()) << "kept aside again";
        if (tc.keptAside && tc.throughALink) {
            EXPECT_TRUE(test::pathState(notes) == before) << "what the link names was written";
        }
    }
}
