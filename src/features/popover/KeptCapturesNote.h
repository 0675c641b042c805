#pragma once

#include "features/capture/DraftCapture.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The line the progress and result views of a submission add while screenshots, recordings
// or pasted files taken meanwhile wait for the next task: "Screenshot kept for the next
// task", "2 recordings kept for the next task", "1 screenshot and 1 recording kept for the
// next task", "1 screenshot, 1 recording and 2 files kept for the next task". None while
// nothing waits.
std::optional<QString> keptCapturesNote(const std::vector<DraftCapture> &kept);

} // namespace kestrik
