#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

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
    // disk anything waits, and can still be killed. It stops at a moment it holds no question
    // half answered, however busy the disk: false when it found none.
    [[nodiscard]] bool stall();
    // It answers again, a held write too.
    void resume();

    // The server holds the next write into a copy under way (a ".kestrikbar-saving-" file
    // that already holds data) once it has read it, until resume(), as a device that stops
    // in the middle of a request: what waits for that write cannot even be killed. The rest
    // of the disk goes on answering. False when the server did not say it would.
    [[nodiscard]] bool holdNextCopy();
    // Whether the server holds a copy's write within `limit`.
    [[nodiscard]] bool holdsACopy(std::chrono::milliseconds limit);

    // How many questions the disk was asked and has not answered, -1 when unknown.
    [[nodiscard]] int questionsUnanswered() const;

private:
    // Whether the server says `line` within `limit`.
    bool said(const QByteArray &line, std::chrono::milliseconds limit);

    QString m_mountPoint;
    QProcess m_server;
    QByteArray m_said;
    QString m_error;
    bool m_diskMounted = false;
    bool m_mounted = false; // and its count of unanswered questions can be read
    // Where the FUSE control file system is mounted, and this disk's count of unanswered
    // questions in it.
    QTemporaryDir m_control;
    bool m_controlMounted = false;
    QString m_waiting;
};

} // namespace kestrik::test
