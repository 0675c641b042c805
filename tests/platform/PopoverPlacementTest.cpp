/*
 * Checks where the popover's top left corner lands for a given icon, cursor and available area.
 */
#include "platform/PopoverPlacement.h"

#include <gtest/gtest.h>

using kestrik::platform::popoverPosition;

TEST(PopoverPlacement, UnderTheIconElseAtTheCursorAlwaysOnScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect topPanel(0, 32, 1280, 768); // available area below a top panel
    const QSize popover(360, 500);
    struct Case
    {
        const char *name;
        std::optional<QRect> icon;
        QPoint cursor;
        QRect available;
        QPoint expected;
    };
    // The popover is centred on the icon with a gap of 4: x is 610 - 180 = 430, y is 31 + 4 = 35.
    // Opening upwards, y is 770 - 4 - 500 = 266. On the right, x stops at 1280 - 360 = 920.
    const std::vector<Case> cases = {
        {"centred under an icon", QRect(600, 1, 22, 30), {}, topPanel, {430, 35}},
        {"kept inside on the right", QRect(1257, 1, 22, 30), {}, topPanel, {920, 35}},
        {"panel at the bottom opens upwards", QRect(1257, 770, 22, 30), {}, QRect(0, 0, 1280, 768), {920, 266}},
        {"no geometry: at the cursor", std::nullopt, {100, 10}, topPanel, {0, 32}},
        {"empty geometry counts as none", QRect(), {700, 790}, screen, {520, 286}},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(popoverPosition(tc.icon, tc.cursor, popover, tc.available), tc.expected) << tc.name;
    }
}
