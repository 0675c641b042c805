#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace kestrik {

// Waits a while without blocking the thread. Injected wherever the program waits (the
// rate-limit wait, upload back-off), so tests never really sleep.
class Sleeper
{
public:
    virtual ~Sleeper() = default;

    // Completes after `duration`, or throws CancelledError once `token` is cancelled.
    virtual QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) = 0;

    // The real sleeper, backed by a timer of the calling thread's event loop.
    static std::shared_ptr<Sleeper> system();
};

} // namespace kestrik
