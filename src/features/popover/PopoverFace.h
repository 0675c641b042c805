#pragma once

#include "app/AuthState.h"
#include "app/PopoverTab.h"
#include "features/capture/ForegroundSubmitSession.h"

#include <optional>

namespace kestrik {

// The three faces of the popover, one per sign-in state.
enum class PopoverFace { signIn, connecting, signedIn };

PopoverFace popoverFace(const AuthState &authState);

// The mode switch stands in the tab row only on the "Create" tab while no submission is
// shown there.
bool showsModeSwitch(PopoverTab activeTab, bool hasForegroundSubmit);

// What the "Create" tab shows: the composer, or the view of the shown submission's phase.
enum class ComposeContent { composer, progress, taskDone, bulkDone, failed };

ComposeContent composeContent(const std::optional<ForegroundSubmitSession> &foregroundSubmit);

} // namespace kestrik
