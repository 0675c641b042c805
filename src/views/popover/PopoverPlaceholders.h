#pragma once

#include "features/popover/PopoverFace.h"
#include "views/popover/SettingsOpening.h"

#include <functional>

class QWidget;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The views the signed-in popover hosts but that are built elsewhere: the content of the
// "Create" tab for each state of the shown submission, the "Tasks" tab and the location
// picker.

QWidget *makeComposeContent(AppState &app, ComposeContent content, QWidget *parent);

QWidget *makeMyDayView(AppState &app, QWidget *parent);

// `dismiss` closes the picker; it is called after a selection.
QWidget *makeLocationPicker(AppState &app, std::function<void()> dismiss, OpenSettingsAction openSettings,
                           QWidget *parent);

} // namespace kestrik::views
