/*
 * Builds the whole result of a bulk job in the constructor: a headline, a scrolling list of
 * created tasks, the failures and the closing buttons. Afterwards only the copy marks change.
 * Copying one link or all of them puts text on the clipboard, records what was copied in
 * m_copiedTaskID or m_copiedAll, and lets showMarks() redraw the buttons from those two fields; a
 * scheduled reset clears them again. Retrying and "Done" are passed to AppState, and the view does
 * not close itself.
 */
#include "views/popover/BulkDoneView.h"

#include "app/AppState.h"
#include "features/popover/BulkDoneContent.h"
#include "views/WebLinkOpener.h"
#include "views/popover/CappedLabel.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/ResultViewParts.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/PlainText.h"
#include "views/style/SymbolIcon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// In pixels: rows that need 90 get a list 90 high, rows that need 600 get 240 and a scroll bar.
constexpr int listMaxHeight = 240;

// A created task's name as a flat link: one line cut off with "…", clickable over the
// whole width of its row.
class TaskTitleButton : public QAbstractButton
{
public:
    // The button takes whatever width the row leaves but keeps a fixed height. hasLink only sets
    // the look here; the row disables the button and connects the click.
    TaskTitleButton(const QString &name, bool hasLink, QWidget *parent)
        : QAbstractButton(parent)
        , m_hasLink(hasLink)
    {
        setText(name);
        setFont(textFont(TextStyle::callout));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(hasLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    // The width is a small constant and not the name's own, so a long name cannot widen the
    // popover; it is cut when painted instead.
    QSize sizeHint() const override { return {40, fontMetrics().height() + 2}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_hasLink ? PopoverColors::accent(palette()) : palette().color(QPalette::WindowText));
        // Cut anew at each paint for the current width, while text() keeps the full name.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (hasFocus()) {
            drawFocusRing(painter, *this, 3.0);
        }
    }

private:
    bool m_hasLink;
};

// The list's faint rounded backing.
class ListBacking : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The wash is the text colour at 4% opacity, so it darkens a light theme and lightens a dark
    // one without a colour of its own.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = palette().color(QPalette::WindowText);
        wash.setAlphaF(0.04);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, wash);
    }
};

// One failed line over its reason. The line is held to one row and the reason to two, so a long
// error message cannot push the buttons far down. The labels are children of the returned widget,
// which belongs to `parent`.
QWidget *failureEntry(const BulkFailure &failure, QWidget *parent)
{
    auto *entry = new QWidget(parent);
    auto *column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new CappedLabel(failure.line, 1, entry);
    line->setObjectName(QStringLiteral("failedLine"));
    line->setFont(textFont(TextStyle::callout, QFont::Medium));
    column->addWidget(line);
    auto *message = new CappedLabel(failure.message, 2, entry);
    message->setObjectName(QStringLiteral("failureMessage"));
    message->setFont(textFont(TextStyle::caption));
    message->setColor(PopoverColors::secondary(entry->palette()));
    column->addWidget(message);
    return entry;
}

} // namespace

// From here on the body must read m_created and m_failures, since the parameters have been moved
// from. The widgets are built once from these lists and are not rebuilt, so the lists have to stay
// as they are.
BulkDoneView::BulkDoneView(AppState &app, std::vector<CreatedTask> created, std::vector<BulkFailure> failures,
                           std::optional<QUuid> retryJobID, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_created(std::move(created))
    , m_failures(std::move(failures))
    , m_retryJobID(retryJobID)
{
    setObjectName(QStringLiteral("bulkDone"));
    setMinimumHeight(180);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // Centred vertically in whatever height the popover gives it.
    column->addStretch(1);

    auto *header = new QHBoxLayout;
    const QFont headline = textFont(TextStyle::headline);
    // One failure is enough for the warning symbol: with 5 tasks created and 1 failed, the
    // headline counts 5 beside an orange triangle.
    const bool allCreated = m_failures.empty();
    header->addWidget(ResultViewParts::symbol(allCreated ? QStringLiteral("checkmark.circle.fill")
                                                         : QStringLiteral("exclamationmark.triangle.fill"),
                                              QFontMetrics(headline).height(),
                                              allCreated ? PopoverColors::green() : PopoverColors::orange(), this));
    auto *headlineLabel = new QLabel(bulkCreatedHeadline(m_created.size()), this);
    headlineLabel->setObjectName(QStringLiteral("headline"));
    headlineLabel->setFont(headline);
    header->addWidget(headlineLabel, 1);
    column->addLayout(header);

    if (!m_created.empty()) {
        // Made without a parent because setWidget() below hands it to the scroll area, which then
        // owns it and the rows in it.
        auto *backing = new ListBacking;
        auto *rows = new QVBoxLayout(backing);
        rows->setContentsMargins(0, 2, 0, 2);
        rows->setSpacing(2);
        for (const CreatedTask &task : m_created) {
            // Also appends to m_rows, so the indexes of titleButton() and copyButton() follow the
            // order of m_created.
            rows->addWidget(createdTaskRow(task, backing));
        }
        m_list = new QScrollArea(this);
        m_list->setObjectName(QStringLiteral("createdTaskList"));
        m_list->setFrameShape(QFrame::NoFrame);
        // Lets the rows follow the list's width, so that names are elided; with the horizontal bar
        // off, anything wider could not be reached.
        m_list->setWidgetResizable(true);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->viewport()->setAutoFillBackground(false);
        m_list->setWidget(backing);
        // As tall as its rows, up to the cap; beyond that it scrolls.
        m_list->setFixedHeight(std::min(listMaxHeight, backing->sizeHint().height()));
        column->addWidget(m_list);

        if (allTaskLinks(m_created)) {
            // Created without a label: showMarks() at the end of the constructor sets its text and
            // symbol.
            m_copyAll = ResultViewParts::button(QString(), this);
            m_copyAll->setFont(textFont(TextStyle::caption));
            m_copyAll->setAccessibleName(QStringLiteral("Copy all task links"));
            connect(m_copyAll, &QPushButton::clicked, this, &BulkDoneView::copyAllLinks);
            column->addWidget(m_copyAll, 0, Qt::AlignLeft);
        }
    }

    if (!m_failures.empty()) {
        auto *count = ResultViewParts::secondaryText(QString::number(m_failures.size()) + QStringLiteral(" failed"),
                                                     TextStyle::callout, this);
        count->setObjectName(QStringLiteral("failedCount"));
        column->addWidget(count);
        for (const BulkFailure &failure : m_failures) {
            column->addWidget(failureEntry(failure, this));
        }
        // A retry needs both a failure and a job. m_retryJobID is set only at construction, so the
        // click can dereference it without another check.
        if (m_retryJobID) {
            m_retryFailed = ResultViewParts::button(QStringLiteral("Retry failed"), this);
            m_retryFailed->setFont(textFont(TextStyle::caption));
            connect(m_retryFailed, &QPushButton::clicked, this,
                    [this] { m_app.retryForegroundSubmit(*m_retryJobID); });
            column->addWidget(m_retryFailed, 0, Qt::AlignLeft);
        }
    }

    column->addWidget(ResultViewParts::templateListLine(m_app, this));
    column->addWidget(ResultViewParts::keptCapturesLine(m_app, this));

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_done = ResultViewParts::prominentButton(QStringLiteral("Done"), this);
    connect(m_done, &QPushButton::clicked, this, [this] { m_app.dismissForegroundSubmit(); });
    bottom->addWidget(m_done);
    column->addLayout(bottom);
    column->addStretch(1);

    // Has to come after the rows and m_copyAll exist, as it gives the copy buttons their first
    // icons.
    showMarks();
}

void BulkDoneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard leaves with the composer: it lands on "Done", so Return ends the result
    // and Shift+Tab reaches the retry.
    if (!m_appeared) {
        // Show events come again each time the view is hidden and shown. The flag keeps a later
        // one from pulling the focus away from where the user left it.
        m_appeared = true;
        takeKeyboard();
    }
}

void BulkDoneView::takeKeyboard()
{
    m_done->setFocus(Qt::OtherFocusReason);
}

// Builds one row and records its buttons in m_rows. A task without a link gets a disabled title
// and no copy button, so its entry's `copy` stays null and users of m_rows must check for that.
QWidget *BulkDoneView::createdTaskRow(const CreatedTask &task, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(6);

    Row entry;
    entry.taskID = task.id;
    auto *title = new TaskTitleButton(task.name, task.url.has_value(), row);
    // Qt shows tooltip text that looks like HTML as rich text, so the name or address goes through
    // plainText() first.
    title->setToolTip(plainText(task.url.value_or(task.name)));
    title->setAccessibleName(task.name);
    title->setEnabled(task.url.has_value());
    if (task.url) {
        // Captured by value, so the click does not depend on the `task` reference. Strict parsing
        // makes a malformed address an invalid QUrl instead of a corrected one.
        const QString url = *task.url;
        // The result stays on screen, so several tasks can be opened in turn.
        connect(title, &QAbstractButton::clicked, this, [url] { WebLinkOpener::open(QUrl(url, QUrl::StrictMode)); });
    }
    line->addWidget(title, 1);
    entry.title = title;

    if (task.url) {
        auto *copy = new PlainToolButton(row);
        copy->setAutoRaise(true);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"));
        copy->setToolTip(QStringLiteral("Copy link"));
        copy->setAccessibleName(QStringLiteral("Copy link for ") + task.name);
        const CreatedTask copied = task;
        connect(copy, &QToolButton::clicked, this, [this, copied] { copyTaskLink(copied); });
        line->addWidget(copy);
        entry.copy = copy;
    }
    m_rows.push_back(entry);
    return row;
}

// Marks this task and drops the "all" mark, so at most one of the two kinds of mark is set. A task
// without a link leaves both the clipboard and the marks alone.
void BulkDoneView::copyTaskLink(const CreatedTask &task)
{
    if (!task.url) {
        return;
    }
    CopyFeedback::copyText(*task.url);
    m_copiedTaskID = task.id;
    m_copiedAll = false;
    showMarks();
    scheduleCopyReset();
}

void BulkDoneView::copyAllLinks()
{
    // Worked out again from m_created. The method is public and can be called when the button was
    // not made, hence the check for no links.
    const std::optional<QString> links = allTaskLinks(m_created);
    if (!links) {
        return;
    }
    CopyFeedback::copyText(*links);
    m_copiedAll = true;
    m_copiedTaskID.reset();
    showMarks();
    scheduleCopyReset();
}

// Clears both kinds of mark whichever copy asked for it, then redraws.
void BulkDoneView::scheduleCopyReset()
{
    CopyFeedback::scheduleReset(this, [this] {
        m_copiedTaskID.reset();
        m_copiedAll = false;
        showMarks();
    });
}

// Redraws the copy buttons purely from m_copiedTaskID and m_copiedAll, so call it after changing
// either. Unmarked buttons are set as well, which takes the checkmark off the previously copied
// row.
void BulkDoneView::showMarks()
{
    const int glyph = QFontMetrics(textFont(TextStyle::caption)).height();
    for (const Row &row : m_rows) {
        if (row.copy == nullptr) {
            continue;
        }
        // An empty optional equals no ID, so with nothing copied the rows all show the link
        // symbol.
        const bool copied = m_copiedTaskID == row.taskID;
        row.copy->setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("link"), glyph,
                                           copied ? PopoverColors::green() : PopoverColors::secondary(palette())));
        row.copy->setIconSize(QSize(glyph, glyph));
        row.copy->setProperty("copied", copied);
    }
    if (m_copyAll != nullptr) {
        ResultViewParts::showCopyState(m_copyAll, m_copiedAll, QStringLiteral("Copy All Links"), QStringLiteral("link"));
    }
}

} // namespace kestrik::views
