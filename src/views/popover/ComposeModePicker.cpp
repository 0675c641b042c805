/*
 * Shows the app's bulk mode as two icon segments, index 0 for off and 1 for on. A click changes
 * AppState, and its isBulkModeChanged signal brings the selection back through refresh().
 */
#include "views/popover/ComposeModePicker.h"

#include "app/AppState.h"

namespace kestrik::views {

ComposeModePicker::ComposeModePicker(AppState &app, QWidget *parent)
    : CompactSegments({{{}, QStringLiteral("doc.text"), QStringLiteral("Single task"), {}},
                       {{}, QStringLiteral("list.bullet"), QStringLiteral("Multiple tasks — one per line"), {}}},
                      parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("composeModePicker"));
    setAccessibleName(QStringLiteral("Compose mode"));
    connect(this, &CompactSegments::segmentClicked, this, [this](int index) {
        if (index == 0 && m_app.isBulkMode()) {
            m_app.setIsBulkMode(false);
            m_app.setBulkLines(QString());
        } else if (index == 1 && !m_app.isBulkMode()) {
            m_app.setIsBulkMode(true);
        }
    });
    connect(&m_app, &AppState::isBulkModeChanged, this, &ComposeModePicker::refresh);
    // The signal reports later changes; this call shows the mode the app is already in.
    refresh();
}

void ComposeModePicker::refresh()
{
    setSelectedIndex(m_app.isBulkMode() ? 1 : 0);
}

} // namespace kestrik::views
