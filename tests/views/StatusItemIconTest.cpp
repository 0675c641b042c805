#include "views/StatusItemIcon.h"

#include "testsupport/Contrast.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrik::views;
using kestrik::test::pixelsContrasting;

namespace {
int inkPixels(const QImage &image, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return count;
}

// The icon as a panel of `panel` shows it.
QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    return shown;
}

const StatusItemIcon::Ink plainInk{Qt::black, std::nullopt};
} // namespace

TEST(StatusItemIcon, DrawsTheGlyphAndPaintsTheBadgeIntoTheCorner)
{
    const QImage plain = StatusItemIcon::render(36, plainInk, {});
    const QImage badged = StatusItemIcon::render(36, plainInk, QStringLiteral(" 3"));
    const QRect apex(16, 7, 4, 4);     // the chevron's tip, near the top centre
    const QRect bar(10, 26, 16, 4);    // the bar along the bottom
    const QRect corner(28, 28, 8, 8);  // where the badge sits
    EXPECT_GT(inkPixels(plain, apex), 0);
    EXPECT_GT(inkPixels(plain, bar), 0);
    EXPECT_EQ(inkPixels(plain, QRect(0, 0, 4, 4)), 0);
    EXPECT_GT(inkPixels(badged, corner), inkPixels(plain, corner));
}

TEST(StatusItemIcon, ReadsOnLightAndDarkPanelsWhateverTheGuess)
{
    // Without colours from the tray host, the guess at the panel's shade may be wrong: the
    // glyph must stand out from either.
    const std::vector<QColor> panels{QColor(0xEE, 0xEE, 0xEE), Qt::white, QColor(0x33, 0x33, 0x33), Qt::black,
                                     QColor(0x80, 0x80, 0x80)};
    for (const bool guessDark : {true, false}) {
        const auto ink = StatusItemIcon::Ink::forTray(std::nullopt, guessDark);
        ASSERT_TRUE(ink.outline.has_value());
        const QImage icon = StatusItemIcon::render(22, ink, {});
        for (const QColor &panel : panels) {
            SCOPED_TRACE(testing::Message() << "guessed dark " << guessDark << ", panel " << panel.name().toStdString());
            EXPECT_GE(pixelsContrasting(onPanel(icon, panel), icon.rect(), panel, 3.0), 40);
        }
    }
}

TEST(StatusItemIcon, TakesTheColourTheTrayHostAsksFor)
{
    const QColor published(0x1A, 0x3C, 0xC8);
    const auto ink = StatusItemIcon::Ink::forTray(published, true);
    EXPECT_EQ(ink, (StatusItemIcon::Ink{published, std::nullopt}));
    const QImage icon = StatusItemIcon::render(36, ink, {});
    // The middle of the bar is the colour itself, and nothing else is drawn beside it.
    EXPECT_EQ(icon.pixelColor(18, 28), published);
    EXPECT_EQ(inkPixels(icon, QRect(0, 0, 36, 4)), 0);
    // An invalid colour is no colour.
    EXPECT_TRUE(StatusItemIcon::Ink::forTray(QColor(), true).outline.has_value());
}
