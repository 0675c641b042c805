#pragma once

#include "views/popover/CompactSegments.h"

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The single-task / one-task-per-line switch of the "Create" tab, mirroring
// AppState::isBulkMode. Leaving bulk mode discards the bulk text; entering it keeps the
// single-task draft.
class ComposeModePicker : public CompactSegments
{
    Q_OBJECT
public:
    explicit ComposeModePicker(AppState &app, QWidget *parent = nullptr);

private:
    void refresh();

    AppState &m_app;
};

} // namespace kestrik::views
