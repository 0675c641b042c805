#pragma once

#include <QIcon>

namespace kestrik::views {

// The tray icon, drawn for a light or a dark panel.
QIcon statusIcon(bool darkPanel);

} // namespace kestrik::views
