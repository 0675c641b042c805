#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

namespace kestrik {

// A thread of its own that runs posted work one item at a time, in the order posted.
// Work still waiting when the queue shuts down (or is destroyed) is dropped; the item
// running then is waited for.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Any thread.
    void post(std::function<void()> work) const;
    // Whether the caller runs on this queue.
    [[nodiscard]] bool isCurrent() const;
    // Ends the thread after the running item; later work is kept but never runs. Posting
    // stays safe until the queue is destroyed.
    void shutDown();

private:
    QThread m_thread;
    QObject *m_context;
};

} // namespace kestrik
