#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrik::test {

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
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    };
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

} // namespace kestrik::test
