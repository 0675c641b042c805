/*
 * Creates one single-thread pool on first use and hands every caller that same pool.
 */
#include "auth/KeyringQueue.h"

#include <QThreadPool>

namespace kestrik {

QThreadPool &keyringQueue()
{
    static QThreadPool *const queue = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

} // namespace kestrik
