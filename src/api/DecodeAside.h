#pragma once

#include "support/WorkerThread.h"

#include <QtGlobal>

#include <type_traits>
#include <utility>

namespace kestrik {

// Replies of this size and more are read on a worker thread. Building a document takes
// time in proportion to its values: a few hundred thousand take a second and more in a
// sanitizer build, and while the interface's thread reads them the popover answers no key.
// A smaller reply is read at once, without the hop to another thread and back.
inline constexpr qsizetype decodeAsideFromSize = 64 * 1024;

// Runs `decode` (which reads a reply body of `bodySize` bytes) where it does not hold up
// the caller's thread when the body is large, and resumes the caller on its own thread with
// the result, or with the exception `decode` threw. `decode` must own what it reads and
// touch no object of the caller's thread.
template<class Decode, class Result = std::invoke_result_t<Decode &>>
QCoro::Task<Result> decodeAside(qsizetype bodySize, Decode decode)
{
    static_assert(!std::is_void_v<Result>, "a decoding gives a value");
    if (bodySize < decodeAsideFromSize) {
        co_return decode();
    }
    co_return co_await onWorkerThread(std::move(decode));
}

} // namespace kestrik
