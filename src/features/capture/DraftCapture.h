#pragma once

#include "features/capture/StagedAttachment.h"

#include <QUuid>

#include <optional>

namespace kestrik {

// A screenshot, a finished recording or a pasted file on its way into the task draft, with
// the way its road puts it there.
struct DraftCapture
{
    // A pasted file or image is a `file`.
    enum class Kind { screenshot, recording, file };

    StagedAttachment attachment;
    Kind kind = Kind::screenshot;
    // Whether it begins a new task (the screenshot shortcut, a recording that replaces the
    // draft), prefilled from `templateID`'s template while that still exists; otherwise it
    // is added to the draft as it stands.
    bool startsNewTask = false;
    std::optional<QUuid> templateID;

    bool operator==(const DraftCapture &) const = default;
};

} // namespace kestrik
