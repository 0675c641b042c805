#pragma once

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

} // namespace kestrik::test
