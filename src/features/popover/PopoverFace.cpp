/*
 * Maps the sign-in state to a face of the popover, and the phase of a shown submission to the
 * content of the "Create" tab.
 */
#include "features/popover/PopoverFace.h"

namespace kestrik {

PopoverFace popoverFace(const AuthState &authState, bool keyringFailed)
{
    switch (authState.kind()) {
    // A keyring failure changes the face only while signed out; the other states ignore it.
    case AuthState::Kind::signedOut: return keyringFailed ? PopoverFace::keyringUnavailable : PopoverFace::signIn;
    case AuthState::Kind::validating: return PopoverFace::connecting;
    case AuthState::Kind::signedIn: return PopoverFace::signedIn;
    }
    return PopoverFace::signIn;
}

bool showsModeSwitch(PopoverTab activeTab, bool hasForegroundSubmit)
{
    return activeTab == PopoverTab::compose && !hasForegroundSubmit;
}

ComposeContent composeContent(const std::optional<ForegroundSubmitSession> &foregroundSubmit)
{
    if (!foregroundSubmit) {
        return ComposeContent::composer;
    }
    const ForegroundSubmitPhase &phase = foregroundSubmit->phase;
    if (phase.is<ForegroundSubmitPhase::Done>()) {
        return ComposeContent::taskDone;
    }
    if (phase.is<ForegroundSubmitPhase::BulkDone>()) {
        return ComposeContent::bulkDone;
    }
    if (phase.is<ForegroundSubmitPhase::Failed>()) {
        return ComposeContent::failed;
    }
    // Each phase not tested above counts as still running, so a new phase that ends a submission
    // needs a test of its own here.
    return ComposeContent::progress;
}

} // namespace kestrik
