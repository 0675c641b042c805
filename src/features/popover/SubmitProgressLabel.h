#pragma once

#include "features/capture/ForegroundSubmitSession.h"

#include <QString>

namespace kestrik {

// The line under the spinner while a submission runs: that the template's list is still
// being found, which file is being uploaded, which line of a bulk job is being created, or
// the task being created. Counts are shown as the
// job reports them, a 0 included.
QString submitProgressLabel(const ForegroundSubmitSession &session);

} // namespace kestrik
