/*
 * Switches the app's active tab from two text segments; the highlight follows AppState's change
 * signal through refresh().
 */
#include "views/popover/ComposeTabPicker.h"

#include "app/AppState.h"

namespace kestrik::views {

namespace {
// Same order as the segments below: a clicked index looks its tab up here without a range check.
constexpr PopoverTab tabs[] = {PopoverTab::compose, PopoverTab::myDay};
}

ComposeTabPicker::ComposeTabPicker(AppState &app, QWidget *parent)
    : CompactSegments({{QStringLiteral("Create"), {}, {}, {}}, {QStringLiteral("Tasks"), {}, {}, {}}}, parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("composeTabPicker"));
    connect(this, &CompactSegments::segmentClicked, this, [this](int index) {
        const PopoverTab tab = tabs[index];
        if (m_app.activeTab() != tab) {
            m_app.setActiveTab(tab);
        }
    });
    connect(&m_app, &AppState::activeTabChanged, this, &ComposeTabPicker::refresh);
    refresh();
}

void ComposeTabPicker::refresh()
{
    // Any tab other than compose lights the second segment.
    setSelectedIndex(m_app.activeTab() == PopoverTab::compose ? 0 : 1);
}

} // namespace kestrik::views
