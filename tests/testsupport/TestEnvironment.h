#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestrik::test {

// Points the per-user folders (data, config, temporary files) at a fresh temporary
// folder for the life of the object, so a test never touches the real user's files.
class ScopedUserFolders
{
public:
    ScopedUserFolders();
    ~ScopedUserFolders();
    [[nodiscard]] QString root() const { return m_root.path(); }
    [[nodiscard]] QString dataHome() const;
    [[nodiscard]] QString tempDir() const;

private:
    QTemporaryDir m_root;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
    QByteArray m_oldTmp;
};

// Makes every write into `folder` fail for real, whoever runs the test (root writes into a
// read-only folder): the folder is moved aside and a plain file takes its place, so each
// write fails with "Not a directory". lift() puts the folder back with what it held; the
// destructor lifts it too.
class BlockedFolder
{
public:
    explicit BlockedFolder(QString folder);
    ~BlockedFolder();
    BlockedFolder(const BlockedFolder &) = delete;
    BlockedFolder &operator=(const BlockedFolder &) = delete;

    [[nodiscard]] bool blocked() const { return m_blocked; }
    void lift();

private:
    QString m_folder;
    bool m_blocked = false;
};

// Sets an environment variable for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value);
    ScopedVariable(const char *name, const QString &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
};

// Moves the process to another system time zone (the TZ variable) for the life of the
// object, as a user moving to another zone does; moveTo() moves it again.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const QByteArray &ianaID);
    ~ScopedTimeZone();
    void moveTo(const QByteArray &ianaID);

private:
    QByteArray m_old;
};

// Names `videos` the user's videos folder in the desktop's folder settings under
// `configHome` (its user-dirs.dirs), where a program started with that configuration folder
// reads it. False when they could not be written.
[[nodiscard]] bool nameVideosFolder(const QString &configHome, const QString &videos);

} // namespace kestrik::test
