#pragma once

#include <functional>

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// Opens, or brings forward, the settings window. Supplied by the application shell.
using OpenSettingsAction = std::function<void()>;

// What the popover's gear and "Add Account…" do: close the popover when a controller is
// installed, then open the settings window. Bringing the application forward is the
// opener's part on this desktop: it raises and activates the window it shows.
void openSettingsFromPopover(AppState &app, const OpenSettingsAction &openSettings);

} // namespace kestrik::views
