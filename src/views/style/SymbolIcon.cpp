/*
 * Turns a symbol name into a pixmap: the table gives the SVG file, its text is read from the
 * resources, recoloured as text and rendered at device size. Two caches are shared by all callers,
 * the raw SVG text per file and the finished drawings in QPixmapCache. The text cache has no lock
 * and pixmaps belong to the GUI thread, so calls must stay on that thread.
 */
#include "views/style/SymbolIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

namespace kestrik::views::SymbolIcon {

namespace {

// One row of the table. `bodyElement` counts the file's shape elements from 0 in document order,
// and -1 leaves the icon an outline. "xmark.octagon.fill" has 1, so its second shape becomes the
// body.
struct Entry
{
    const char *symbol;
    const char *file;
    // For a ".fill" symbol: which drawing element of the file is the outer shape.
    int bodyElement = -1;
};

// The one place where symbol names meet icon files.
constexpr Entry table[] = {
    {"building.2.crop.circle", "building-2"},
    {"chevron.down", "chevron-down"},
    {"person.crop.circle", "circle-user-round"},
    {"gearshape", "settings"},
    {"xmark", "x"},
    {"checkmark", "check"},
    {"checkmark.circle.fill", "circle-check", 0},
    {"exclamationmark.triangle.fill", "triangle-alert", 0},
    {"xmark.circle.fill", "circle-x", 0},
    {"xmark.octagon.fill", "octagon-x", 1},
    {"doc.text", "file-text"},
    {"list.bullet", "list"},
    {"link", "link"},
    {"star", "star"},
    {"star.fill", "star", 0},
    {"record.circle", "circle-dot"},
    {"paperclip", "paperclip"},
    {"arrow.triangle.branch", "git-branch"},
    {"arrow.clockwise", "rotate-cw"},
    {"doc.on.doc", "copy"},
    {"film.fill", "film", 0},
    {"doc.fill", "file", 0},
    {"circlebadge.fill", "circle", 0},
    {"circle", "circle"},
    {"person", "user"},
    {"calendar", "calendar"},
    {"flag", "flag"},
    {"tag", "tag"},
    {"ellipsis.circle", "circle-ellipsis"},
    {"chevron.down.circle", "circle-chevron-down"},
    {"tag.circle", "tags"},
    {"checkmark.square.fill", "square-check", 0},
    {"square", "square"},
    {"calendar.circle", "calendar-days"},
    {"number.circle", "hash"},
    {"link.circle", "link-2"},
    {"envelope.circle", "mail"},
    {"phone.circle", "phone"},
    {"textformat.abc", "type"},
    {"trash", "trash-2"},
    {"slider.horizontal.3", "sliders-horizontal"},
    {"minus.circle", "circle-minus"},
    {"minus.circle.fill", "circle-minus", 0},

    {"magnifyingglass", "search"},
    {"line.3.horizontal.decrease.circle", "list-filter"},
    {"tray", "inbox"},
    {"arrow.turn.down.right", "corner-down-right"},
    {"bell", "bell"},
    {"circle.fill", "circle", 0},
    {"ellipsis", "ellipsis"},
};

const Entry *find(const QString &symbol)
{
    // The pointer refers to the static table, so it stays valid for the whole run.
    for (const Entry &entry : table) {
        if (symbol == QLatin1String(entry.symbol)) {
            return &entry;
        }
    }
    return nullptr;
}

QByteArray fileText(const char *file)
{
    static QHash<QString, QByteArray> cache;
    const QString name = QString::fromLatin1(file);
    auto it = cache.constFind(name);
    if (it == cache.constEnd()) {
        QFile svg(QStringLiteral(":/icons/%1.svg").arg(name));
        // A file that cannot be opened is kept as empty text and not tried again; the renderer
        // then rejects it and pixmap() gives a transparent square.
        it = cache.insert(name, svg.open(QIODevice::ReadOnly) ? svg.readAll() : QByteArray());
    }
    return *it;
}

// The icons draw in "currentColor" with a stroke width of 2; both are set per use. A badge
// gets its body filled and every other element stroked in white.
QByteArray tinted(QByteArray svg, const Entry &entry, const QColor &color, qreal strokeWidth)
{
    // HexRgb leaves the alpha out; pixmap() applies it as the painter's opacity.
    const QByteArray ink = color.name(QColor::HexRgb).toLatin1();
    const QByteArray width = QByteArray::number(strokeWidth, 'g', 3);
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + width + "\"");
    if (entry.bodyElement < 0) {
        svg.replace("currentColor", ink);
        return svg;
    }
    // Whatever draws in currentColor turns white first; the attributes inserted below then give
    // the body its ink.
    svg.replace("currentColor", "#ffffff");
    // The word boundary keeps "line" from matching a linearGradient element, which would shift the
    // count.
    static const QRegularExpression element(QStringLiteral("<(path|circle|rect|line|polyline|polygon|ellipse)\\b"));
    QString text = QString::fromUtf8(svg);
    int index = 0;
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch match = element.match(text, from);
        if (!match.hasMatch()) {
            break;
        }
        // With `bodyElement` 1, shape 0 gets a white outline, shape 1 the ink, and shape 2 a white
        // outline again.
        const QString attributes = index == entry.bodyElement
            ? QStringLiteral(" fill=\"%1\" stroke=\"%1\"").arg(QString::fromLatin1(ink))
            : QStringLiteral(" fill=\"none\" stroke=\"#ffffff\"");
        text.insert(match.capturedEnd(), attributes);
        // The match's end was measured before the insertion, so the added length is needed to
        // resume behind it.
        from = match.capturedEnd() + attributes.size();
        ++index;
    }
    return text.toUtf8();
}

} // namespace

bool isKnown(const QString &symbol)
{
    return find(symbol) != nullptr;
}

QPixmap pixmap(const QString &symbol, int logicalSize, const QColor &color, qreal devicePixelRatio,
               qreal strokeWidth)
{
    // Views redraw the same few symbols over and over (a list's rows): each drawing is
    // rendered from its SVG once and then taken from the application's pixmap cache.
    const QString key = QStringLiteral("kestrik-symbol|%1|%2|%3|%4|%5")
                            .arg(symbol)
                            .arg(logicalSize)
                            .arg(color.rgba(), 8, 16)
                            .arg(devicePixelRatio)
                            .arg(strokeWidth);
    // The key names each input of the drawing, alpha included; a new parameter must join it, or
    // different drawings would share one entry.
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    // Rounds up so that no fraction is cut off: 15 at a ratio of 1.25 is 18.75, which gives 19
    // pixels. The lower bound of 1 avoids a null pixmap for size 0.
    const int side = std::max(1, static_cast<int>(std::ceil(logicalSize * devicePixelRatio)));
    QPixmap result(side, side);
    // With the ratio set, the painter below works in logical units, so a rectangle of
    // `logicalSize` fills the pixmap.
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    const Entry *entry = find(symbol);
    if (entry == nullptr) {
        return result;
    }
    QSvgRenderer renderer(tinted(fileText(entry->file), *entry, color, strokeWidth));
    if (!renderer.isValid()) {
        return result;
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // Brings back the alpha that tinted() dropped, for the white parts of a badge too.
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, logicalSize, logicalSize));
    // The painter must let go of the pixmap before it is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const QString &symbol, int logicalSize, const QColor &color, qreal strokeWidth)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the icon is rendered at a ratio of 1.
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    QIcon result;
    result.addPixmap(pixmap(symbol, logicalSize, color, ratio, strokeWidth));
    return result;
}

} // namespace kestrik::views::SymbolIcon
