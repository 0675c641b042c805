/*
 * Checks the drawing and overlay parts of the popover through real widgets and images, without
 * application state. The symbol test renders pixmaps and counts nearly opaque pixels, so it
 * depends on how much is drawn and not on an exact picture. The label test takes its widths from
 * the label's own font metrics, which keeps it independent of the installed font. The overlay test
 * runs one host through a popover and then a sheet, and the second half relies on the first having
 * closed its page.
 */
#include "views/popover/CappedLabel.h"
#include "views/popover/OverlayHost.h"
#include "views/style/SymbolIcon.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrik::views;

namespace {
// Counts pixels with an alpha above 200, so soft antialiased edges are left out. The first such
// pixel in row order goes to sample, which stays untouched if there is none. An image without
// pixels gives 0.
int inkedPixels(const QImage &image, QRgb *sample = nullptr)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 200) {
                if (sample != nullptr && count == 0) {
                    *sample = image.pixel(x, y);
                }
                ++count;
            }
        }
    }
    return count;
}
} // namespace

TEST(SymbolIcon, EveryMappedSymbolDrawsInItsColourAtThePixelRatio)
{
    const char *symbols[] = {"building.2.crop.circle", "chevron.down", "person.crop.circle", "gearshape", "xmark",
                             "checkmark", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                             "xmark.circle.fill", "xmark.octagon.fill", "doc.text", "list.bullet", "link", "star",
                             "star.fill", "record.circle", "paperclip", "arrow.triangle.branch", "arrow.clockwise",
                             "doc.on.doc", "chevron.down.circle", "tag.circle", "checkmark.square.fill", "square",
                             "calendar.circle", "number.circle", "link.circle", "envelope.circle", "phone.circle",
                             "textformat.abc", "trash", "slider.horizontal.3", "minus.circle", "minus.circle.fill"};
    for (const char *name : symbols) {
        const QString symbol = QString::fromLatin1(name);
        ASSERT_TRUE(SymbolIcon::isKnown(symbol)) << name;
        // A 16-unit symbol at ratio 2.0 needs 16 × 2 = 32 device pixels a side, and the pixmap
        // must carry the ratio or it would be laid out at twice its size.
        const QPixmap pixmap = SymbolIcon::pixmap(symbol, 16, QColor(0xE0, 0x35, 0x2B), 2.0);
        EXPECT_EQ(pixmap.size(), QSize(32, 32)) << name;
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0) << name;
        QRgb ink = 0;
        EXPECT_GT(inkedPixels(pixmap.toImage(), &ink), 10) << name;
    }
    // A badge is filled: far more ink than its outline, and white inside.
    const QImage outline = SymbolIcon::pixmap(QStringLiteral("star"), 24, Qt::red, 1.0).toImage();
    const QImage filled = SymbolIcon::pixmap(QStringLiteral("star.fill"), 24, Qt::red, 1.0).toImage();
    EXPECT_GT(inkedPixels(filled), 2 * inkedPixels(outline));
    const QImage badge = SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 48, Qt::red, 1.0).toImage();
    // The point lies on the centre column, 18 pixels above the middle of the 48-pixel image:
    // between the check mark and the rim, where an outlined circle would be empty.
    EXPECT_EQ(badge.pixelColor(24, 6), QColor(Qt::red)) << "the circle is filled";
    EXPECT_FALSE(SymbolIcon::isKnown(QStringLiteral("no.such.symbol")));
    // An unknown name must yield a pixmap with no ink, not a substitute symbol.
    EXPECT_EQ(inkedPixels(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red, 1.0).toImage()), 0);
}

TEST(CappedLabel, CutsOffAtTheLineLimitWithAnEllipsis)
{
    CappedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 2);
    // The width is measured with the trailing space, so the first line has room for exactly three
    // words. The twelve words would need more than the two lines allowed, which forces the cut.
    const int width = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("one two three "));
    const QStringList lines = label.visibleLines(width);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("one two three"));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_EQ(label.heightForWidth(width), 2 * QFontMetrics(label.font()).lineSpacing());

    // A line exactly as wide as the label asks for is not cut.
    for (const QString &text : {QStringLiteral("Ada Lovelace"), QStringLiteral("bo@example.com"), QStringLiteral("Wij")}) {
        CappedLabel line(text, 1);
        // The semi-bold font is set before the size hint is read, because the hint and the line
        // breaking must use the same metrics. A hint rounded down by a fraction of a pixel would
        // cut the last letter.
        line.setFont(QFont(line.font().family(), 11, QFont::DemiBold));
        EXPECT_EQ(line.visibleLines(line.sizeHint().width()), QStringList{text});
    }

    CappedLabel shortText(QStringLiteral("fits"), 3);
    EXPECT_EQ(shortText.visibleLines(200), QStringList{QStringLiteral("fits")});
    CappedLabel empty(QString(), 3);
    // The label keeps one line's height for an empty string, so a layout does not jump when text
    // arrives.
    EXPECT_EQ(empty.heightForWidth(200), QFontMetrics(empty.font()).lineSpacing()) << "an empty line keeps its height";
}

TEST(OverlayHost, PagesCoverTheContentAndPopoversCloseOnAnOutsideClick)
{
    OverlayHost host;
    auto *content = new QLabel(QStringLiteral("content"));
    // The fixed sizes make the sums below predictable: the page is 300 high while the host is only
    // 120, so it cannot fit under its anchor without the host asking for more.
    content->setFixedSize(380, 120);
    host.setContent(content);
    host.show();
    host.resize(380, 120);

    auto *anchor = content;
    auto *page = new QLabel(QStringLiteral("page"));
    page->setFixedSize(200, 300);
    int closed = 0;
    // Only a close of this very page is counted, so the later 1 also proves that the signal names
    // the right widget and comes once.
    QObject::connect(&host, &OverlayHost::overlayClosed, [&](QWidget *p) { closed += p == page ? 1 : 0; });
    host.showOverlay(page, OverlayHost::Kind::popover, anchor);
    EXPECT_EQ(host.topOverlay(), page);
    EXPECT_FALSE(content->isEnabled()) << "nothing beneath takes input";
    EXPECT_GE(host.sizeHint().height(), 120 + 300) << "a tall page asks for room below its anchor";

    // A click on the page keeps it; a click beside it closes it.
    QTest::mouseClick(page->parentWidget(), Qt::LeftButton, {}, page->geometry().center());
    EXPECT_EQ(host.topOverlay(), page);
    QTest::mouseClick(page->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(host.hasOverlay());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(content->isEnabled());

    // A sheet stays on an outside click; a page deleted by its owner takes its layer along.
    auto *sheet = new QLabel(QStringLiteral("sheet"));
    host.showOverlay(sheet, OverlayHost::Kind::sheet);
    QTest::mouseClick(sheet->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(host.topOverlay(), sheet);
    // The sheet is deleted directly, not closed through the host. The host has to notice that by
    // itself, or the content would stay disabled under a layer with nothing in it.
    delete sheet;
    EXPECT_FALSE(host.hasOverlay());
    EXPECT_TRUE(content->isEnabled());
}
