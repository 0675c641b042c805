#include "support/SerialQueue.h"

namespace kestrik {

SerialQueue::SerialQueue(const QString &label)
    : m_context(new QObject)
{
    m_thread.setObjectName(label);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SerialQueue::~SerialQueue()
{
    shutDown();
    // The thread has ended, so its events (the work not yet run) go with the context.
    delete m_context;
}

void SerialQueue::shutDown()
{
    m_thread.quit();
    m_thread.wait();
}

void SerialQueue::post(std::function<void()> work) const
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == &m_thread;
}

} // namespace kestrik
