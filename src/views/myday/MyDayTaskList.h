#pragma once

#include "api/KSTaskSummary.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace kestrik::views {

class MyDayRow;
class MyDayRowContext;

// The scrolling list of the Tasks tab: section titles and task rows, at most 380 high.
//
// Only what is on screen is made: the list knows every line's height beforehand and makes
// the rows and titles in view, and one line beyond each edge, as it scrolls; a row that
// leaves the view is deleted unless something of it is still going on (an action, a copy's
// check mark) or it holds the keyboard. A row of the same key across new lines (the same
// task in the same section) is kept with its state.
//
// The keyboard goes through the rows in the order they are shown, scrolling as it goes:
// Tab from outside lands on the first row in view, Shift+Tab on the last, and Tab past the
// first or last row leaves the list.
class MyDayTaskList : public QScrollArea
{
    Q_OBJECT
public:
    struct Line
    {
        enum class Kind { section, task };
        Kind kind = Kind::task;
        QString sectionTitle;
        KSTaskSummary task;
        int depth = 0;
        // Names the row across updates: its section and its task's id.
        QString key;
    };

    static constexpr int maxHeight = 380;

    explicit MyDayTaskList(std::shared_ptr<MyDayRowContext> context, QWidget *parent = nullptr);
    ~MyDayTaskList() override;

    // Rows of the same key keep their face: what the passing time changes in it,
    // refreshFaces() tells.
    void setLines(std::vector<Line> lines);
    // The rows made tell their tasks as the clock has them now.
    void refreshFaces();
    [[nodiscard]] const std::vector<Line> &lines() const { return m_lines; }
    // Top to bottom, the lines' offsets and the whole height at the current width.
    [[nodiscard]] int contentHeight() const { return m_offsets.empty() ? 0 : m_offsets.back(); }
    [[nodiscard]] int lineTop(std::size_t index) const { return m_offsets.at(index); }

    // The rows made now, top to bottom.
    [[nodiscard]] std::vector<MyDayRow *> madeRows() const;
    // The row of the line at `index`, made and scrolled into view.
    MyDayRow *revealRow(std::size_t index);
    [[nodiscard]] MyDayRow *rowOf(const QString &key) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The canvas moves the keyboard through the rows.
    bool moveFocus(bool next);

    // How a row's height is found: MyDayRow::heightFor(), unless a test watches the calls.
    // Heights already known stay.
    using RowMeasure = std::function<int(const KSTaskSummary &task, int depth, int width)>;
    void setRowMeasureForTesting(RowMeasure measure);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    class Canvas;

    // Heights of rows by depth and name at one width: most stay the same from one update
    // (and keystroke) to the next.
    struct Heights
    {
        int width = -1;
        QHash<std::pair<int, QString>, int> rows;
    };

    [[nodiscard]] int lineWidth() const;
    Heights &heightsAt(int width);
    void measure();
    void makeLinesInView();
    QWidget *makeLine(const Line &line);
    void place(QWidget *widget, std::size_t index);
    [[nodiscard]] std::ptrdiff_t lineIndexOf(const QWidget *widget) const;
    [[nodiscard]] MyDayRow *rowContaining(QWidget *widget) const;
    bool focusOutside(bool next);
    void scrollToLine(std::size_t index);

    std::shared_ptr<MyDayRowContext> m_context;
    Canvas *m_canvas;
    std::vector<Line> m_lines;
    QHash<QString, std::size_t> m_indexOfKey;
    // Offsets of each line's top, and the end of the last one, at m_measuredWidth.
    std::vector<int> m_offsets;
    int m_measuredWidth = -1;
    // The heights at the last few widths, the latest first: the scroll bar coming and going
    // switches between two of them, which then costs no new layout of the names. All are
    // measured in m_heightsFont, the application's font of the time.
    std::vector<Heights> m_heights;
    QFont m_heightsFont;
    RowMeasure m_rowMeasure;
    QHash<QString, QPointer<QWidget>> m_made;
};

} // namespace kestrik::views
