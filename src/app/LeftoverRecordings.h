#pragma once

#include "app/RecordingNotice.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "platform/NotificationCenter.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kestrik {

// The screen recordings an earlier run left in the private folder (it was killed, crashed,
// or quit before it could save them): at start, each whole one is saved among the user's
// videos, named for when it was recorded, and the user is told where, once; one that cannot
// be played is removed. The movies are taken before the start's tidying, which leaves them
// to this, and saved in the background. Before them, at every start, go the hidden files of
// copies an earlier run cut short among the user's videos (the private folder may have been
// emptied since, by a restart, while they stay): looked for on a thread that nothing waits
// for, not even the app's end, so that a videos folder on a disk that stopped answering holds
// only what has a movie to save. Main thread only.
class LeftoverRecordings : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // Where the notices go; none without one.
        std::shared_ptr<platform::NotificationCenter> notifications;
        // One line for the session's log; stderr when empty.
        std::function<void(const QString &)> log;
        // Saves the movies (UnsavedRecordings::saveWhole, named for when each was last
        // written, those that cannot play removed); runs off the main thread. saveWhole when
        // empty.
        std::function<std::vector<UnsavedRecordings::Saved>(const QStringList &movies, const std::atomic<bool> &stop)>
            save;
        // Removes what cut-short copies left (SavedRecording::removeCutShortCopies); runs off
        // the main thread. removeCutShortCopies when empty.
        std::function<void()> tidy;
    };

    LeftoverRecordings(QStringList movies, Dependencies dependencies, QObject *parent = nullptr);
    ~LeftoverRecordings() override;

    // Removes what cut-short copies left, then saves the movies, off the main thread;
    // tidied() comes once the former is done; when there are movies, finished() once they
    // are saved and logged, told() once the desktop has answered the last of their notices.
    void start();
    // Until tidied(): a copy of the quit's waits for it, lest it be taken for one an earlier
    // run cut short.
    [[nodiscard]] bool isTidying() const { return m_tidying; }
    // Until finished(), when there are movies: a quit waits for their saving.
    [[nodiscard]] bool isSaving() const { return m_saving; }
    // Notices of saved movies handed to the desktop and not yet answered.
    [[nodiscard]] bool isTelling() const { return m_noticesUnanswered > 0; }
    // Stops between movies, and a copy not yet whole; what was not saved stays for the next
    // start.
    void stop();

    // What the user is told of a movie saved, or not.
    static RecordingNotice noticeOf(const UnsavedRecordings::Saved &saved);

Q_SIGNALS:
    void tidied();
    void finished();
    void told();

private:
    QCoro::Task<void> tidyThenSave();
    QCoro::Task<void> tell(platform::NotificationRequest request);

    QStringList m_movies;
    Dependencies m_dependencies;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_started = false;
    bool m_tidying = false;
    bool m_saving = false;
    int m_noticesUnanswered = 0;
};

} // namespace kestrik
