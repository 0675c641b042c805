/*
 * Breaks text into lines that fit a width and draws them, eliding at the line limit. Measuring and
 * painting both go through linesOf(), so the height given to the layout matches the lines drawn.
 * Nothing is cached: the lines are worked out again for each query and each paint, and a change of
 * text or font only has to announce a new size.
 */
#include "views/popover/CappedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kestrik::views {

CappedLabel::CappedLabel(QString text, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The whole text, so assistive tools also get what the ellipsis hides.
    setAccessibleName(m_text);
}

void CappedLabel::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Alignment moves lines but does not change how they wrap, so a repaint is enough.
void CappedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void CappedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList CappedLabel::visibleLines(int width) const
{
    return linesOf(m_text, font(), width, m_maxLines);
}

// Returns no lines for a width of zero or less. With a limit of 2, "a\nb\nc" gives "a" and then "b
// c": at the limit the remaining paragraphs are joined with spaces, and the ellipsis appears only
// if that tail is too wide.
QStringList CappedLabel::linesOf(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (width <= 0) {
        return lines;
    }
    const QFontMetrics metrics(font);
    // Explicit line breaks start new paragraphs; each wraps on its own.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width);
            // True for the line that fills the limit; a limit of 0 makes it always false. It is
            // cut only if text remains after it, so text that ends exactly at the limit stays
            // whole.
            const bool last = maxLines > 0 && lines.size() + 1 == maxLines;
            const QString rest = paragraphs[p].mid(line.textStart());
            if (last && (line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size())) {
                // Cut off here: the rest of the text goes into one elided line.
                QString tail = rest;
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q) {
                    tail += QLatin1Char(' ') + paragraphs[q];
                }
                lines << metrics.elidedText(tail, Qt::ElideRight, width);
                layout.endLayout();
                return lines;
            }
            lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

int CappedLabel::heightForWidth(int width) const
{
    // At least one line, so a label without a usable width still keeps its place.
    const int count = std::max<qsizetype>(1, visibleLines(width).size());
    return QFontMetrics(font()).lineSpacing() * count;
}

QSize CappedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would wrap, and cut, a line that just fits.
    const int natural =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0))));
    // Only the first paragraph sets the width: 120.3 becomes 121, while 500 is held to 320 and the
    // text wraps into more height.
    const int width = std::min(natural, 320);
    return {width, heightForWidth(std::max(1, width))};
}

QSize CappedLabel::minimumSizeHint() const
{
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).lineSpacing()};
}

void CappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString &line : visibleLines(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), int(m_alignment | Qt::AlignVCenter), line);
        y += metrics.lineSpacing();
    }
}

// A new font changes both the wrapping and the line height, so the layout must ask for the size
// again.
void CappedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace kestrik::views
