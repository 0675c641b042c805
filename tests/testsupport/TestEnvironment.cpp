/*
 * Changes the surroundings of the test process and puts them back: environment variables, the time
 * zone, a folder swapped for a file. The scoped types note the old value, set the new one and
 * restore the old in the destructor, so objects on the same variable must end in reverse order of
 * creation. nameVideosFolder() differs: it writes a settings file and undoes nothing.
 */
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <time.h>

namespace kestrik::test {

namespace {
void restore(const char *name, const QByteArray &value)
{
    // A null array means the variable was not set; one set to nothing gives an empty array that is
    // not null, and gets its empty value back.
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}
} // namespace

ScopedUserFolders::ScopedUserFolders()
    : m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldTmp(qgetenv("TMPDIR"))
{
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
    QDir(m_root.path()).mkpath(QStringLiteral("config"));
    QDir(m_root.path()).mkpath(QStringLiteral("tmp"));
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_root.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", tempDir().toUtf8());
}

ScopedUserFolders::~ScopedUserFolders()
{
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("TMPDIR", m_oldTmp);
}

QString ScopedUserFolders::dataHome() const
{
    return m_root.path() + QStringLiteral("/data");
}

QString ScopedUserFolders::tempDir() const
{
    return m_root.path() + QStringLiteral("/tmp");
}

BlockedFolder::BlockedFolder(QString folder)
    : m_folder(std::move(folder))
{
    QFile file(m_folder);
    // The order matters: the path is free for the plain file once the folder has been moved aside.
    m_blocked = QDir().rename(m_folder, m_folder + QStringLiteral(".blocked")) && file.open(QIODevice::WriteOnly)
             && file.write("in the way") > 0;
}

BlockedFolder::~BlockedFolder()
{
    lift();
}

void BlockedFolder::lift()
{
    if (m_blocked) {
        // The plain file has to go first, as it occupies the folder's name.
        QFile::remove(m_folder);
        QDir().rename(m_folder + QStringLiteral(".blocked"), m_folder);
        m_blocked = false;
    }
}

// Keeps the pointer and not the text, so `name` must outlive the object, as a string literal does.
ScopedVariable::ScopedVariable(const char *name, const QByteArray &value)
    : m_name(name)
    , m_old(qgetenv(name))
{
    qputenv(name, value);
}

ScopedVariable::ScopedVariable(const char *name, const QString &value)
    : ScopedVariable(name, QFile::encodeName(value))
{
}

ScopedVariable::~ScopedVariable()
{
    restore(m_name, m_old);
}

// The zone noted here is the one from before the object, so the destructor returns to it however
// often moveTo() was called.
ScopedTimeZone::ScopedTimeZone(const QByteArray &ianaID)
    : m_old(qgetenv("TZ"))
{
    moveTo(ianaID);
}

ScopedTimeZone::~ScopedTimeZone()
{
    restore("TZ", m_old);
    ::tzset();
}

void ScopedTimeZone::moveTo(const QByteArray &ianaID)
{
    qputenv("TZ", ianaID);
    ::tzset();
}

bool nameVideosFolder(const QString &configHome, const QString &videos)
{
    QFile userDirs(configHome + QStringLiteral("/user-dirs.dirs"));
    return QDir().mkpath(configHome) && userDirs.open(QIODevice::WriteOnly)
        && userDirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(videos).toUtf8()) > 0;
}

} // namespace kestrik::test
