#pragma once

#include <functional>
#include <utility>

namespace kestrik {

// Wraps a report callback (progress, phase) so that an exception it throws ends with the
// call: the work that reports to it goes on and ends as it would have. A report that fails
// is a report not seen, never a failure of the work. An empty callback stays empty.
template<class... Args>
std::function<void(Args...)> isolatedCallback(std::function<void(Args...)> callback)
{
    if (!callback) {
        return {};
    }
    return [callback = std::move(callback)](Args... args) {
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) {
            // Dropped on purpose: the caller's work must not depend on its reports.
        }
    };
}

} // namespace kestrik
