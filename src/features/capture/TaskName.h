#pragma once

#include "support/TextTrimming.h"

#include <QString>

namespace kestrik {

// The one rule for task names, used by every check that decides whether a name may be
// submitted (the central state's submit, the composer's Create button) and by the
// request itself: a name is what is left after trimming white space and line breaks,
// so a name of only spaces or line breaks is no name.
inline QString trimmedTaskName(const QString &name)
{
    return trimWhitespacesAndNewlines(name);
}

inline bool isTaskNameEmpty(const QString &name)
{
    return trimmedTaskName(name).isEmpty();
}

} // namespace kestrik
