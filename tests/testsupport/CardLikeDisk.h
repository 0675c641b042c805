#pragma once

#include <QProcess>
#include <QString>

namespace kestrik::test {

// A disk as a memory card's or a shared partition's is (vfat, exFAT): no hard links, no
// unnamed files, renames without replacing; mounted over `mountPoint` from the files of
// `backing` by a FUSE server of the test's own (the program `server`), seen by the calling
// thread and the threads and programs it starts from then on, in a mount namespace of that
// thread's own. Needs the right to mount; without it, isMounted() is false and error() says
// why. Unmounted when it goes, its server ended.
class CardLikeDisk
{
public:
    CardLikeDisk(const QString &server, const QString &backing, const QString &mountPoint);
    ~CardLikeDisk();
    CardLikeDisk(const CardLikeDisk &) = delete;
    CardLikeDisk &operator=(const CardLikeDisk &) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const QString &error() const { return m_error; }

    // The server stops answering, as one that hangs or lost its device: whatever asks the
    // disk anything waits. Asked nothing while it is under way, it leaves no question half
    // answered.
    void stall();
    // It answers again.
    void resume();

private:
    QString m_mountPoint;
    QProcess m_server;
    QString m_error;
    bool m_mounted = false;
};

} // namespace kestrik::test
