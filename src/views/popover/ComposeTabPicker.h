#pragma once

#include "views/popover/CompactSegments.h"

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The "Create" / "Tasks" switch of the signed-in popover, mirroring AppState::activeTab.
class ComposeTabPicker : public CompactSegments
{
    Q_OBJECT
public:
    explicit ComposeTabPicker(AppState &app, QWidget *parent = nullptr);

private:
    void refresh();

    AppState &m_app;
};

} // namespace kestrik::views
