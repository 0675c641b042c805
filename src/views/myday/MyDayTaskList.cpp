/*
 * Shows sections and task rows in a scroll area while making widgets only for the lines near the
 * view. setLines() takes the lines, indexes them by key and measures them into running offsets;
 * makeLinesInView() then makes and drops widgets by those offsets, again on each scroll and
 * resize. Widgets already made are kept by key, so a row keeps its state when the lines change.
 * The offsets must be current before anything is placed, scrolled to or looked up by position. Tab
 * and Shift+Tab are handled here too, since the rows they lead to may not be made yet.
 */
#include "views/myday/MyDayTaskList.h"

#include "views/myday/MyDayRow.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace kestrik::views {

namespace {
// Section titles: caption, semibold, 14 in from the sides, 12 above and 6 below.
constexpr QMargins sectionMargins{14, 12, 14, 6};
// The popover's width: the list's until it is first laid out.
constexpr int assumedWidth = 380;
// The widths whose heights are kept: with and without the scroll bar. A resize through
// many widths keeps only the last ones.
constexpr std::size_t keptWidths = 2;

QFont sectionFont()
{
    return textFont(TextStyle::caption, QFont::DemiBold);
}

int sectionHeight()
{
    return sectionMargins.top() + QFontMetrics(sectionFont()).height() + sectionMargins.bottom();
}

// A widget with strong focus passes as well, since that policy contains the tab bit; one with
// click focus does not.
bool takesTab(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() && widget->isEnabled();
}

// Keeps the keyboard order. A row whose whole bar is disabled gives an empty result, and
// moveFocus() then passes over it.
std::vector<QWidget *> enabledControls(const MyDayRow *row)
{
    std::vector<QWidget *> controls = row->controls();
    std::erase_if(controls, [](const QWidget *control) { return !control->isEnabled(); });
    return controls;
}
} // namespace

// The scrolled widget, on which the rows lie. Tab and Shift+Tab from a row's control pass
// through it on their way up, so the list decides where they go.
class MyDayTaskList::Canvas : public QWidget
{
public:
    explicit Canvas(MyDayTaskList *list)
        : m_list(list)
    {
        setObjectName(QStringLiteral("myDayTaskCanvas"));
    }

protected:
    // The list has the first say; only when it finds no target does Qt's own focus order apply.
    bool focusNextPrevChild(bool next) override { return m_list->moveFocus(next) || QWidget::focusNextPrevChild(next); }

private:
    MyDayTaskList *m_list;
};

MyDayTaskList::MyDayTaskList(std::shared_ptr<MyDayRowContext> context, QWidget *parent)
    : QScrollArea(parent)
    , m_context(std::move(context))
    , m_canvas(new Canvas(this))
    , m_rowMeasure(&MyDayRow::heightFor)
{
    setObjectName(QStringLiteral("myDayTaskList"));
    setFrameShape(QFrame::NoFrame);
    // The canvas gets its size from measure(), so the scroll area must not stretch it to the
    // viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One stop for the keyboard, which then goes on to a row (focusInEvent).
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MyDayTaskList::makeLinesInView);
}

MyDayTaskList::~MyDayTaskList() = default;

// A widget not yet given a size has a viewport width that means nothing, and heights measured at
// it would be wrong.
int MyDayTaskList::lineWidth() const
{
    return testAttribute(Qt::WA_Resized) ? viewport()->width() : assumedWidth;
}

// The steps depend on their order: the index and the offsets are renewed first, since the loop
// over the made widgets looks up and places by them. Keys should be unique, as the index keeps
// only the last line of a repeated key.
void MyDayTaskList::setLines(std::vector<Line> lines)
{
    m_lines = std::move(lines);
    m_indexOfKey.clear();
    m_indexOfKey.reserve(static_cast<qsizetype>(m_lines.size()));
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_indexOfKey.insert(m_lines[i].key, i);
    }
    measure();
    // Rows that stay take their task's new value; those gone go, whatever they were doing.
    for (auto it = m_made.begin(); it != m_made.end();) {
        const auto found = m_indexOfKey.constFind(it.key());
        if (it.value().isNull()) {
            it = m_made.erase(it);
            continue;
        }
        if (found == m_indexOfKey.constEnd()) {
            // deleteLater() leaves the widget alive until control returns to the event loop, so it
            // is hidden now to keep it off the new layout.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_made.erase(it);
            continue;
        }
        if (auto *row = qobject_cast<MyDayRow *>(it.value().data())) {
            const Line &line = m_lines[*found];
            row->setTask(line.task, line.depth);
        }
        place(it.value(), *found);
        ++it;
    }
    makeLinesInView();
    // The size hint follows the content height, so the surrounding layout has to ask for it again.
    updateGeometry();
}

void MyDayTaskList::refreshFaces()
{
    for (const QPointer<QWidget> &made : std::as_const(m_made)) {
        if (auto *row = qobject_cast<MyDayRow *>(made.data())) {
            row->refreshFace();
        }
    }
}

// An empty function brings back the rows' own measure.
void MyDayTaskList::setRowMeasureForTesting(RowMeasure measure)
{
    m_rowMeasure = measure ? std::move(measure) : RowMeasure(&MyDayRow::heightFor);
}

// Keeps the width used last in front. With 380 and 366 kept in that order, asking for 366 swaps
// them; asking then for 400 drops 380 and leaves 400, 366. The reference holds only until the next
// call, which may move or drop entries.
MyDayTaskList::Heights &MyDayTaskList::heightsAt(int width)
{
    // Rows are measured in the application's font: another font, other heights.
    if (QApplication::font() != m_heightsFont) {
        m_heightsFont = QApplication::font();
        m_heights.clear();
    }
    auto found = std::find_if(m_heights.begin(), m_heights.end(),
                              [width](const Heights &heights) { return heights.width == width; });
    if (found == m_heights.end()) {
        if (m_heights.size() == keptWidths) {
            m_heights.pop_back();
        }
        m_heights.push_back(Heights{width, {}});
        // Adding an entry may move the vector's storage, so the iterator is taken anew.
        found = m_heights.end() - 1;
    }
    std::rotate(m_heights.begin(), found, found + 1);
    return m_heights.front();
}

// Builds the offsets as running sums: a section of 32 and rows of 60 and 74 give 0, 32, 92, 166.
// Line i reaches from offset i to offset i + 1, which is why there is one more offset than lines.
void MyDayTaskList::measure()
{
    const int width = lineWidth();
    m_measuredWidth = width;
    QHash<std::pair<int, QString>, int> &heights = heightsAt(width).rows;
    m_offsets.assign(m_lines.size() + 1, 0);
    const int section = sectionHeight();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        int height = section;
        if (line.kind == Line::Kind::task) {
            // Heights are shared by all tasks of equal depth and name, so a row's height must
            // depend on nothing else of the task. Anything new that affects it has to join this
            // key.
            const std::pair<int, QString> key(line.depth, line.task.name);
            auto cached = heights.constFind(key);
            if (cached == heights.constEnd()) {
                cached = heights.insert(key, m_rowMeasure(line.task, line.depth, width));
            }
            height = *cached;
        }
        m_offsets[i + 1] = m_offsets[i] + height;
    }
    m_canvas->resize(width, contentHeight());
}

// Brings the made widgets in line with the scroll position: first drops those no longer needed,
// then makes the missing ones. Widgets that stay are not placed again here; setLines() and
// resizeEvent() do that.
void MyDayTaskList::makeLinesInView()
{
    if (m_lines.empty()) {
        for (const QPointer<QWidget> &widget : std::as_const(m_made)) {
            if (widget) {
                widget->hide();
                widget->deleteLater();
            }
        }
        m_made.clear();
        return;
    }
    const int top = verticalScrollBar()->value();
    // Before layout the viewport can be smaller than the height the list asks for in sizeHint(),
    // so the larger of the two is filled.
    const int bottom = top + std::max(viewport()->height(), std::min(contentHeight(), maxHeight));
    // The lines across the view, and one beyond each edge for the keyboard to land on.
    const auto lineAt = [this](int y) {
        // Finds the line that covers y. With offsets 0, 32, 92, 166 and y = 40, the first offset
        // beyond is 92 at index 2, so the line is 1. Leaving the final offset out of the search
        // makes a y past the end give the last line.
        const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, y);
        return static_cast<std::ptrdiff_t>(after - m_offsets.begin()) - 1;
    };
    const auto last = static_cast<std::ptrdiff_t>(m_lines.size()) - 1;
    const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(lineAt(top) - 1, 0, last);
    const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(lineAt(bottom) + 1, 0, last);

    QSet<QString> wanted;
    for (std::ptrdiff_t i = first; i <= end; ++i) {
        wanted.insert(m_lines[static_cast<std::size_t>(i)].key);
    }
    const QWidget *focus = QApplication::focusWidget();
    for (auto it = m_made.begin(); it != m_made.end();) {
        QWidget *widget = it.value();
        const auto *row = qobject_cast<const MyDayRow *>(widget);
        // A row outside the view stays while it is busy or holds the focus, as dropping it would
        // lose its check mark or leave the keyboard nowhere. An entry whose widget is already gone
        // is erased.
        const bool keep = widget != nullptr
                       && (wanted.contains(it.key())
                           || (row != nullptr && (row->isBusy() || (focus != nullptr && row->isAncestorOf(focus)))));
        if (keep) {
            ++it;
            continue;
        }
        if (widget != nullptr) {
            widget->hide();
            widget->deleteLater();
        }
        it = m_made.erase(it);
    }
    for (std::ptrdiff_t i = first; i <= end; ++i) {
        const Line &line = m_lines[static_cast<std::size_t>(i)];
        // The subscript enters a null pointer for a key not made before, which the next lines fill
        // in.
        QPointer<QWidget> &made = m_made[line.key];
        if (made.isNull()) {
            made = makeLine(line);
            place(made, static_cast<std::size_t>(i));
            // A child added to a parent already on screen stays hidden until shown. Placing it
            // first means it appears at its final position.
            made->show();
        }
    }
}

// The canvas owns the widget as its parent; m_made only watches it.
QWidget *MyDayTaskList::makeLine(const Line &line)
{
    if (line.kind == Line::Kind::section) {
        auto *title = new QLabel(line.sectionTitle, m_canvas);
        title->setObjectName(QStringLiteral("myDaySectionTitle"));
        // A title that happens to contain markup is shown as it is written.
        title->setTextFormat(Qt::PlainText);
        title->setFont(sectionFont());
        title->setContentsMargins(sectionMargins);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, PopoverColors::secondary(palette));
        title->setPalette(palette);
        return title;
    }
    auto *row = new MyDayRow(m_context, line.task, line.depth, m_canvas);
    // The window's own Tab order skips the rows: the list walks them in the order shown.
    for (QWidget *control : row->controls()) {
        control->setFocusPolicy(Qt::ClickFocus);
    }
    return row;
}

// Needs offsets measured for the current lines, and an index below their count, since it also
// reads the offset after it.
void MyDayTaskList::place(QWidget *widget, std::size_t index)
{
    widget->setGeometry(0, m_offsets[index], m_measuredWidth, m_offsets[index + 1] - m_offsets[index]);
}

// The hash has no useful order, so the rows are sorted by their line index.
std::vector<MyDayRow *> MyDayTaskList::madeRows() const
{
    std::vector<std::pair<std::size_t, MyDayRow *>> rows;
    for (auto it = m_made.constBegin(); it != m_made.constEnd(); ++it) {
        auto *row = qobject_cast<MyDayRow *>(it.value().data());
        const auto found = m_indexOfKey.constFind(it.key());
        if (row != nullptr && found != m_indexOfKey.constEnd()) {
            rows.emplace_back(*found, row);
        }
    }
    std::sort(rows.begin(), rows.end());
    std::vector<MyDayRow *> ordered;
    for (const auto &[index, row] : rows) {
        ordered.push_back(row);
    }
    return ordered;
}

// Gives null for a key with no widget made and for a section's title.
MyDayRow *MyDayTaskList::rowOf(const QString &key) const
{
    return qobject_cast<MyDayRow *>(m_made.value(key).data());
}

// Scrolls by the least that brings the line in. With a view from 0 to 300, a line from 280 to 340
// moves the bar to 40; a line wholly in view moves nothing.
void MyDayTaskList::scrollToLine(std::size_t index)
{
    const int top = m_offsets[index];
    const int bottom = m_offsets[index + 1];
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + viewport()->height()) {
        bar->setValue(bottom - viewport()->height());
    }
}

MyDayRow *MyDayTaskList::revealRow(std::size_t index)
{
    if (index >= m_lines.size()) {
        return nullptr;
    }
    scrollToLine(index);
    // Setting the bar to the value it already has emits no signal, so the row is made by this
    // direct call.
    makeLinesInView();
    return rowOf(m_lines[index].key);
}

// Gives -1 for a widget that is not among the made ones or whose key has left the lines.
std::ptrdiff_t MyDayTaskList::lineIndexOf(const QWidget *widget) const
{
    for (auto it = m_made.constBegin(); it != m_made.constEnd(); ++it) {
        if (it.value() == widget) {
            const auto found = m_indexOfKey.constFind(it.key());
            return found == m_indexOfKey.constEnd() ? -1 : static_cast<std::ptrdiff_t>(*found);
        }
    }
    return -1;
}

// Climbs from the widget to the canvas and accepts a row only as a direct child of it. A null
// widget gives null.
MyDayRow *MyDayTaskList::rowContaining(QWidget *widget) const
{
    for (QWidget *w = widget; w != nullptr && w != m_canvas; w = w->parentWidget()) {
        if (auto *row = qobject_cast<MyDayRow *>(w); row != nullptr && row->parentWidget() == m_canvas) {
            return row;
        }
    }
    return nullptr;
}

// Tries the neighbouring control of the same row, then the nearest task row with an enabled
// control, then the widgets outside the list. Of five enabled controls, Tab on the third goes to
// the fourth, and Tab on the fifth goes to the first control of the next such row. Returns false
// when the focus is in no row or no target is found.
bool MyDayTaskList::moveFocus(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    MyDayRow *row = rowContaining(focus);
    if (row == nullptr) {
        return false;
    }
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const std::vector<QWidget *> controls = enabledControls(row);
    // Focus on something other than an enabled control is not found here, and the search goes
    // straight on to other rows.
    const auto at = std::find(controls.begin(), controls.end(), focus);
    if (at != controls.end()) {
        const auto index = at - controls.begin();
        if (next && index + 1 < static_cast<std::ptrdiff_t>(controls.size())) {
            controls[static_cast<std::size_t>(index + 1)]->setFocus(reason);
            return true;
        }
        if (!next && index > 0) {
            controls[static_cast<std::size_t>(index - 1)]->setFocus(reason);
            return true;
        }
    }
    const std::ptrdiff_t step = next ? 1 : -1;
    for (std::ptrdiff_t i = lineIndexOf(row) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(m_lines.size());
         i += step) {
        if (m_lines[static_cast<std::size_t>(i)].kind != Line::Kind::task) {
            continue;
        }
        // Scrolling may drop other rows, but the one being left still holds the focus and so is
        // kept.
        MyDayRow *target = revealRow(static_cast<std::size_t>(i));
        if (target == nullptr) {
            continue;
        }
        const std::vector<QWidget *> targets = enabledControls(target);
        if (!targets.empty()) {
            (next ? targets.front() : targets.back())->setFocus(reason);
            return true;
        }
    }
    return focusOutside(next);
}

// The focus chain is a ring, so the walk ends when it comes back to the list. Widgets inside the
// list are passed over, or the focus would return to where it came from.
bool MyDayTaskList::focusOutside(bool next)
{
    const auto step = [next](QWidget *w) { return next ? w->nextInFocusChain() : w->previousInFocusChain(); };
    for (QWidget *w = step(this); w != nullptr && w != this; w = step(w)) {
        if (!isAncestorOf(w) && w->window() == window() && takesTab(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void MyDayTaskList::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    const bool forward = event->reason() == Qt::TabFocusReason;
    // Focus from a click or from code stays on the list itself; only the keyboard's two directions
    // go on to a row.
    if (!forward && event->reason() != Qt::BacktabFocusReason) {
        return;
    }
    // The first row in view going forward, the last one going back.
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // A line partly in view counts: with a view from 100 to 400, one from 60 to 110 is taken
        // and one from 40 to 100 is not.
        if (m_lines[i].kind != Line::Kind::task || m_offsets[i + 1] <= top || m_offsets[i] >= bottom) {
            continue;
        }
        chosen = i;
        if (forward) {
            break;
        }
    }
    if (!chosen) {
        return;
    }
    if (MyDayRow *row = revealRow(*chosen)) {
        const std::vector<QWidget *> controls = enabledControls(row);
        if (!controls.empty()) {
            (forward ? controls.front() : controls.back())->setFocus(event->reason());
        }
    }
}

void MyDayTaskList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A vertical scroll bar coming or going also changes the viewport's width. A change of height
    // alone keeps the offsets and may only call for more lines.
    if (viewport()->width() != m_measuredWidth) {
        measure();
        for (auto it = m_made.constBegin(); it != m_made.constEnd(); ++it) {
            if (const auto found = m_indexOfKey.constFind(it.key()); found != m_indexOfKey.constEnd() && it.value()) {
                place(it.value(), *found);
            }
        }
    }
    makeLinesInView();
}

// Grows with the content up to the limit, beyond which the list scrolls.
QSize MyDayTaskList::sizeHint() const
{
    return {lineWidth(), std::min(contentHeight(), maxHeight)};
}

// The same height as the hint, so a layout does not squeeze the list below it; the width may
// shrink freely.
QSize MyDayTaskList::minimumSizeHint() const
{
    return {0, std::min(contentHeight(), maxHeight)};
}

} // namespace kestrik::views
