#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrik::test {

// Counts, through the kernel's notices of a folder, the times one of its files is replaced
// by another renamed onto it: each atomic write of the file once, whoever writes it.
class FileReplacements
{
public:
    FileReplacements(const QString &folder, QString name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(name))
    {
        // The kernel merges a notice into the one before it when they are alike, whatever the
        // rename they stand for: the notice of the other file's rename comes between them.
        m_watching = m_fd >= 0
                     && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_FROM | IN_MOVED_TO) >= 0;
    }
    ~FileReplacements()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    [[nodiscard]] bool isWatching() const { return m_watching; }

    // The replacements so far.
    int count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && m_name == event->name) {
                    ++m_count;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    int m_fd;
    QByteArray m_name;
    bool m_watching = false;
    int m_count = 0;
};

} // namespace kestrik::test
