/*
 * Checks when the panel counts as dark: the window colour matters only if the desktop name
 * includes KDE, also as one entry of a colon-separated list; with other names, or none, even white
 * gives dark.
 */
#include "platform/PanelTheme.h"

#include <gtest/gtest.h>

using kestrik::platform::panelIsDark;

TEST(PanelTheme, DarkUnlessPlasmaWithALightScheme)
{
    struct Case
    {
        const char *desktop;
        QColor window;
        bool dark;
    };
    const std::vector<Case> cases{
        {"GNOME", Qt::white, true},
        {"XFCE", Qt::white, true},
        {"", Qt::white, true},
        {"KDE", QColor(0xEF, 0xF0, 0xF1), false},
        {"KDE", QColor(0x20, 0x23, 0x26), true},
        {"ubuntu:KDE", Qt::white, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(panelIsDark(QString::fromUtf8(c.desktop), c.window), c.dark);
    }
}
