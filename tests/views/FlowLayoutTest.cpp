/*
 * Checks FlowLayout with fixed-size widgets against positions, heights and size hints worked out
 * by hand, with 6 pixels between chips and between rows.
 */
#include "views/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

using kestrik::views::FlowLayout;

namespace {

QWidget *chip(QWidget *parent, int width, int height)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(width, height);
    return widget;
}

} // namespace

TEST(FlowLayout, WrapsChipsAndCentresThemInTheirRow)
{
    QWidget host;
    auto *layout = new FlowLayout(&host);
    QWidget *a = chip(&host, 40, 20);
    QWidget *b = chip(&host, 40, 30);
    QWidget *c = chip(&host, 20, 10);
    QWidget *wide = chip(&host, 150, 16);
    for (QWidget *w : {a, b, c, wide}) {
        layout->addWidget(w);
    }
    EXPECT_EQ(layout->spacing(), 6);

    layout->setGeometry(QRect(10, 20, 100, 400));

    // The first row is 40 + 6 + 40 = 86 wide; c would make it 112, over 100, and wraps. In that
    // row of height 30, a is centred at 20 + (30 - 20) / 2 = 25. The next rows start at 20 + 30 +
    // 6 = 56 and 56 + 10 + 6 = 72.
    EXPECT_EQ(a->geometry(), QRect(10, 25, 40, 20));
    EXPECT_EQ(b->geometry(), QRect(56, 20, 40, 30));
    EXPECT_EQ(c->geometry(), QRect(10, 56, 20, 10));
    // Wider than the layout: a row of its own, sticking out to the right.
    EXPECT_EQ(wide->geometry(), QRect(10, 72, 150, 16));
}

TEST(FlowLayout, HeightFollowsTheWidthAndTheHintIsOneRow)
{
    QWidget host;
    auto *layout = new FlowLayout(&host);
    for (int width : {40, 40, 20}) {
        layout->addWidget(chip(&host, width, 10));
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    // 40 + 6 + 40 + 6 + 20 = 112 just fits one row. At 100 the last chip wraps: 10 + 6 + 10 = 26.
    // At 0 each chip has its own row: 3 * 10 + 2 * 6 = 42.
    EXPECT_EQ(layout->heightForWidth(112), 10);
    EXPECT_EQ(layout->heightForWidth(100), 26);
    EXPECT_EQ(layout->heightForWidth(0), 42);
    EXPECT_EQ(layout->sizeHint(), QSize(112, 10));
    EXPECT_EQ(layout->minimumSize(), QSize(40, 10));
}

TEST(FlowLayout, HiddenChipsTakeNoPlace)
{
    QWidget host;
    auto *layout = new FlowLayout(&host);
    QWidget *first = chip(&host, 40, 10);
    QWidget *hidden = chip(&host, 40, 10);
    QWidget *last = chip(&host, 40, 10);
    for (QWidget *w : {first, hidden, last}) {
        layout->addWidget(w);
    }
    host.show();
    hidden->hide();
    layout->setGeometry(QRect(0, 0, 100, 100));
    // 40 + 6 = 46: the hidden chip leaves neither its width nor a second gap.
    EXPECT_EQ(last->geometry().topLeft(), QPoint(46, 0));
    EXPECT_EQ(layout->heightForWidth(100), 10);
}

TEST(FlowLayout, AWidgetSizedByItsLayoutGrowsTallerWhenNarrower)
{
    QWidget host;
    auto *layout = new FlowLayout(&host, 6);
    for (int i = 0; i < 5; ++i) {
        layout->addWidget(chip(&host, 30, 10));
    }
    host.resize(200, 10);
    host.show();
    EXPECT_EQ(host.heightForWidth(200), 10);
    EXPECT_EQ(host.heightForWidth(70), 42); // two per row: 30 + 6 + 30 = 66
}
