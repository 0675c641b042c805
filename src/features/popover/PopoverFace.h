#pragma once

#include "app/AuthState.h"
#include "app/PopoverTab.h"
#include "features/capture/ForegroundSubmitSession.h"

#include <optional>

namespace kestrik {

// The faces of the popover, one per sign-in state, and one for an account whose token the
// desktop keyring holds but can't give now (it stayed locked, or it can't be reached):
// asking for the token again there would only make a second one.
enum class PopoverFace { signIn, connecting, signedIn, keyringUnavailable };

PopoverFace popoverFace(const AuthState &authState, bool keyringFailed = false);

// The mode switch stands in the tab row only on the "Create" tab while no submission is
// shown there.
bool showsModeSwitch(PopoverTab activeTab, bool hasForegroundSubmit);

// What the "Create" tab shows: the composer, or the view of the shown submission's phase.
enum class ComposeContent { composer, progress, taskDone, bulkDone, failed };

ComposeContent composeContent(const std::optional<ForegroundSubmitSession> &foregroundSubmit);

} // namespace kestrik
