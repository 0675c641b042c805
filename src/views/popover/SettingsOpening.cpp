/*
 * Closes the popover before running the opener; a missing controller or an empty action skips only
 * its own step.
 */
#include "views/popover/SettingsOpening.h"

#include "app/AppState.h"

namespace kestrik::views {

void openSettingsFromPopover(AppState &app, const OpenSettingsAction &openSettings)
{
    if (PopoverControlling *controller = app.popoverController()) {
        controller->closePopover();
    }
    if (openSettings) {
        openSettings();
    }
}

} // namespace kestrik::views
