/*
 * Shows one task of a list as a painted face, with a name, a list and a due moment, above a bar of
 * action chips. refreshFace() derives what is painted and refreshBar() sets the chips' symbols and
 * enabled state, while placeBar() and heightFor() use the same measuring helpers as paintEvent(),
 * so all three agree on the geometry. Actions that go to the service pass through perform(), which
 * disables the bar and starts a coroutine that may outlive the row. The status menu is filled from
 * the store's cache, which the row asks to have loaded when it is shown.
 */
#include "views/myday/MyDayRow.h"

#include "app/AppState.h"
#include "features/myday/MyDayRowChoices.h"
#include "features/myday/TaskTree.h"
#include "support/BranchNameFormatter.h"
#include "support/WordCapitalization.h"
#include "views/MenuText.h"
#include "views/WebLinkOpener.h"
#include "views/myday/ActionChip.h"
#include "views/myday/MyDayRowContext.h"
#include "views/popover/CappedLabel.h"
#include "views/popover/CopyFeedback.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace kestrik::views {

namespace {

constexpr int trailingPadding = 14;
constexpr int verticalPadding = 10;
constexpr int dotSize = 8;
constexpr int dotTop = 5;
constexpr int dotGap = 8;
constexpr int markerGap = 6;
constexpr int titleGap = 2;
constexpr int blockGap = 8;
constexpr int barHeight = 24;
constexpr int barSpacing = 6;
constexpr int detailSpacing = 6;
constexpr int separatorHeight = 1;
constexpr int maxNameLines = 2;
constexpr int narrowestName = 24;

const QString linkSymbol = QStringLiteral("link");
const QString remindTitle = QStringLiteral("Remind me");
const QString checkmarkSymbol = QStringLiteral("checkmark");
const QString bullet = QStringLiteral("•");

// The fonts and line heights rows are measured and drawn with.
struct Metrics
{
    QFont name = textFont(TextStyle::callout, QFont::Medium);
    QFont detail = textFont(TextStyle::caption);
    int nameLine = QFontMetrics(name).lineSpacing();
    int detailLine = QFontMetrics(detail).height();
    int marker = QFontMetrics(textFont(TextStyle::caption2)).height() - 2;
};

// Made again only when the application's font changes: a list measures every row.
const Metrics &metrics()
{
    static QFont base = QApplication::font();
    static Metrics current;
    if (QApplication::font() != base) {
        base = QApplication::font();
        current = Metrics();
    }
    // All callers share this one object, and a font change overwrites it in place: read the values
    // afresh for each measurement or painting, and do not keep them.
    return current;
}

int textLeft(int depth)
{
    return taskTreeInset(depth) + dotSize + dotGap;
}

int nameLeft(int depth)
{
    // A subtask's name starts after the marker, while its detail line starts at textLeft(), below
    // the marker.
    return textLeft(depth) + (depth >= 1 ? metrics().marker + markerGap : 0);
}

int nameWidth(int depth, int width)
{
    // Deep nesting in a narrow list could leave nothing or less: a row 100 wide with its name
    // starting at 70 leaves 100 - 14 - 70 = 16, which is raised to 24.
    return std::max(narrowestName, width - trailingPadding - nameLeft(depth));
}

QStringList nameLines(const QString &name, const QFont &font, int width)
{
    // Most names fit on one line; measuring them is cheaper than laying them out.
    if (!name.contains(QLatin1Char('\n')) && QFontMetrics(font).horizontalAdvance(name) <= width) {
        return {name};
    }
    return CappedLabel::linesOf(name, font, width, maxNameLines);
}

int blockHeight(int lines, const Metrics &metrics)
{
    // An empty name still takes one line. With name lines of 16 and a detail line of 14, two lines
    // give 2 × 16 + 2 + 14 = 48; the dot's lower edge, 5 + 8 = 13, is the least height.
    return std::max(dotTop + dotSize, std::max(1, lines) * metrics.nameLine + titleGap + metrics.detailLine);
}

// The operations of the bar that go to the service; `perform` runs them.
enum class OperationKind { complete, changeStatus, moveDueDate };

} // namespace

// What perform() needs for one action. The status matters only to changeStatus and the due date
// only to moveDueDate; the other callers leave them empty.
struct MyDayRow::Operation
{
    OperationKind kind;
    QString status;
    PointInTime dueDate;
};

namespace {

// Runs an operation to its end whatever happens to the row meanwhile: the row, the view
// and the state are each looked at again once the service has answered.
QCoro::Task<void> runOperation(QPointer<MyDayRow> row, QPointer<AppState> app, QPointer<MyDayStore> store,
                               KSTaskSummary task, OperationKind kind, QString status, PointInTime dueDate,
                               std::function<void(const QString &)> onError, std::function<void(MyDayRow *)> done)
{
    // The parameters are values and weak pointers because the coroutine goes on after its caller
    // has returned: a reference into the row could dangle after a co_await. An empty optional from
    // the store means that the operation succeeded.
    std::optional<QString> failure;
    if (store && kind == OperationKind::complete) {
        failure = co_await store->complete(std::move(task));
    } else if (store && kind == OperationKind::changeStatus) {
        failure = co_await store->updateStatus(std::move(task), std::move(status));
    } else if (store && kind == OperationKind::moveDueDate) {
        failure = co_await store->snooze(std::move(task), dueDate);
    }
    // The error is reported even when the row is gone, since the handler was passed in separately.
    // The badge is updated only if there was no failure; updateBadge() hands back a function that
    // may be unset, so it is tested before the second call.
    if (failure) {
        onError(*failure);
    } else if (app && app->updateBadge()) {
        app->updateBadge()();
    }
    // Runs after a failure too, or the row's chips would stay disabled.
    if (row) {
        done(row);
    }
}

} // namespace

MyDayRow::MyDayRow(std::shared_ptr<MyDayRowContext> context, KSTaskSummary task, int depth, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_task(std::move(task))
    , m_depth(depth)
{
    setObjectName(QStringLiteral("myDayRow"));

    m_copyLink = new ActionChip(this);
    m_copyLink->setObjectName(QStringLiteral("copyTaskLink"));
    connect(m_copyLink, &QToolButton::clicked, this, &MyDayRow::copyLink);

    m_copyBranch = new ActionChip(this);
    m_copyBranch->setObjectName(QStringLiteral("copyBranchName"));
    connect(m_copyBranch, &QToolButton::clicked, this, &MyDayRow::copyBranchName);

    // The menus are made when first opened: most rows of a long list never open theirs.
    m_remind = new ActionChip(this);
    m_remind->setObjectName(QStringLiteral("remindMe"));
    m_remind->setSymbol(QStringLiteral("bell"));
    m_remind->setHelp(remindTitle);
    m_remind->setChipMenu([this] { return makeRemindMenu(); });
    // Offered as the composer offers its reminder: only while the desktop's notification
    // service answers, which the tab asks each time it is shown.
    connect(&m_context->app().notifications(), &NotificationScheduler::serviceAvailableChanged, this,
            &MyDayRow::refreshBar);

    m_status = new ActionChip(this);
    m_status->setObjectName(QStringLiteral("changeStatus"));
    m_status->setHelp(QStringLiteral("Change status"));
    m_status->setChipMenu([this] { return makeStatusMenu(); });

    m_more = new ActionChip(this);
    m_more->setObjectName(QStringLiteral("moreActions"));
    m_more->setSymbol(QStringLiteral("ellipsis"));
    m_more->setHelp(QStringLiteral("More actions"));
    m_more->setChipMenu([this] { return makeMoreMenu(); });

    // The face comes first because refreshBar() takes the status colour from it. The chips get
    // their places later, in resizeEvent().
    refreshFace();
    refreshBar();
}

MyDayRow::~MyDayRow() = default;

QMenu *MyDayRow::makeRemindMenu()
{
    m_remindMenu = new QMenu(this);
    const std::vector<TimedChoice> reminders = reminderChoices(m_context->clock().now(), m_context->clock().zone());
    // An item keeps only its index, and the choices are worked out again when it is picked. Both
    // calls must therefore give the same choices in the same order; at() throws if the index is
    // out of range. The titles stay those of the time the menu was made.
    for (std::size_t i = 0; i < reminders.size(); ++i) {
        m_remindMenu->addAction(reminders[i].title, this, [this, i] {
            // Counted from the moment of the choice.
            const WallClock &clock = m_context->clock();
            scheduleReminder(PointInTime::fromDateTime(reminderChoices(clock.now(), clock.zone()).at(i).moment));
        });
    }
    return m_remindMenu;
}

QMenu *MyDayRow::makeStatusMenu()
{
    m_statusMenu = new QMenu(this);
    connect(m_statusMenu, &QMenu::aboutToShow, this, &MyDayRow::fillStatusMenu);
    // The menu follows the cache while it is open: its statuses may arrive meanwhile.
    connect(m_context->app().myDay(), &MyDayStore::statusesByListIDChanged, m_statusMenu, [this] {
        // A closed menu can wait, because aboutToShow fills it at the next opening.
        if (m_statusMenu->isVisible()) {
            fillStatusMenu();
        }
    });
    return m_statusMenu;
}

QMenu *MyDayRow::makeMoreMenu()
{
    m_moreMenu = new QMenu(this);
    m_moreMenu->addAction(QStringLiteral("Mark complete"), this,
                          [this] { perform({OperationKind::complete, {}, {}}); });
    m_dueDateMenu = m_moreMenu->addMenu(QStringLiteral("Move due date…"));
    const std::vector<TimedChoice> moves = dueDateChoices(m_context->clock().now(), m_context->clock().zone());
    // As in the reminder menu, the index is looked up again at the moment of the choice, so a menu
    // made yesterday does not move a task to a date counted from yesterday.
    for (std::size_t i = 0; i < moves.size(); ++i) {
        m_dueDateMenu->addAction(moves[i].title, this, [this, i] {
            const WallClock &clock = m_context->clock();
            const QDateTime moment = dueDateChoices(clock.now(), clock.zone()).at(i).moment;
            perform({OperationKind::moveDueDate, {}, PointInTime::fromDateTime(moment)});
        });
    }
    m_moreMenu->addAction(QStringLiteral("Open in Kestrik"), this, &MyDayRow::openInBrowser);
    return m_moreMenu;
}

QMenu *MyDayRow::remindMenu()
{
    return m_remind->chipMenu();
}

QMenu *MyDayRow::statusMenu()
{
    return m_status->chipMenu();
}

QMenu *MyDayRow::moreMenu()
{
    return m_more->chipMenu();
}

QMenu *MyDayRow::dueDateMenu()
{
    // The submenu is made inside makeMoreMenu(), so the outer menu has to be made before the
    // pointer can be returned.
    m_more->chipMenu();
    return m_dueDateMenu;
}

void MyDayRow::setTask(const KSTaskSummary &task, int depth)
{
    if (task == m_task && depth == m_depth) {
        // Nothing to tell anew: what the time changes, the list's clock asks for
        // (refreshFace()).
        return;
    }
    // Compared before m_task is overwritten. A task without a list counts as having an empty list
    // id.
    const bool otherList = (task.list ? task.list->id : QString()) != (m_task.list ? m_task.list->id : QString());
    m_task = task;
    m_depth = depth;
    refreshFace();
    refreshBar();
    // A new name may take one line instead of two, and a new depth shifts the inset: both move the
    // chips even though the row's size may stay the same.
    placeBar();
    // A hidden row leaves this to showEvent().
    if (otherList && isVisible()) {
        preloadStatuses();
    }
}

std::vector<QWidget *> MyDayRow::controls() const
{
    // The order is the bar's order from left to right, as placeBar() lays it out.
    return {m_copyLink, m_copyBranch, m_remind, m_status, m_more};
}

int MyDayRow::heightFor(const KSTaskSummary &task, int depth, int width)
{
    // Works from its arguments and the shared metrics, without any row's state. With name lines of
    // 16 and a detail line of 14, a one-line name gives 10 + 32 + 8 + 24 + 10 + 1 = 85 and a
    // two-line name 101. A change to the vertical layout must be made here, in placeBar() and in
    // paintEvent() together.
    const qsizetype lines = nameLines(task.name, metrics().name, nameWidth(depth, width)).size();
    return verticalPadding + blockHeight(static_cast<int>(lines), metrics()) + blockGap + barHeight + verticalPadding
         + separatorHeight;
}

void MyDayRow::refreshFace()
{
    MyDayRowFace face = myDayRowFace(m_task, m_depth, m_context->clock(), QLocale());
    // An unchanged face saves a repaint, which makes this cheap to call each time the clock asks.
    if (face == m_face) {
        return;
    }
    m_face = std::move(face);
    setAccessibleName(m_face.name);
    setAccessibleDescription(m_face.detailText());
    update();
}

void MyDayRow::refreshBar()
{
    m_copyLink->setSymbol(m_copiedLink ? checkmarkSymbol : linkSymbol);
    m_copyLink->setHelp(m_copiedLink ? QStringLiteral("Copied link") : QStringLiteral("Copy link"));
    m_copyBranch->setSymbol(m_copiedBranch ? checkmarkSymbol : QString());
    m_copyBranch->setDrawsBranchGlyph(!m_copiedBranch);
    m_copyBranch->setHelp(m_copiedBranch ? QStringLiteral("Copied branch name") : QStringLiteral("Copy Git branch name"));
    m_status->setSymbol(QStringLiteral("circle.fill"), m_face.statusColor.value_or(PopoverColors::secondary(palette())));
    for (QWidget *control : controls()) {
        control->setEnabled(!m_isWorking);
    }
    // Until the service has answered, a reminder is offered as usual.
    const bool noService = m_context->app().notifications().serviceAvailable() == false;
    // Must follow the loop, which has just set this chip by m_isWorking alone.
    m_remind->setEnabled(!m_isWorking && !noService);
    // Only the tool tip changes here; the accessible name stays the "Remind me" given by
    // setHelp().
    m_remind->setToolTip(noService ? NotificationScheduler::noServiceReminderText : remindTitle);
}

void MyDayRow::placeBar()
{
    // No layout manages the chips, so they are placed by hand from their size hints. With two
    // plain chips of 28, three menu chips of 35 and gaps of 6, they start at 0, 34, 68, 109 and
    // 150 from the inset.
    const int lines = static_cast<int>(nameLines(m_task.name, metrics().name, nameWidth(m_depth, width())).size());
    int x = taskTreeInset(m_depth);
    const int y = verticalPadding + blockHeight(lines, metrics()) + blockGap;
    for (QWidget *control : controls()) {
        const QSize size = control->sizeHint();
        control->setGeometry(x, y, size.width(), barHeight);
        x += size.width() + barSpacing;
    }
}

void MyDayRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width decides whether the name wraps, and so how far down the bar sits.
    placeBar();
}

void MyDayRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every time the row comes on screen: the popover opened again, or the list scrolled
    // it into view.
    preloadStatuses();
}

void MyDayRow::paintEvent(QPaintEvent *)
{
    // The qualified name is needed because the local variable hides the function of the same name.
    const Metrics &metrics = views::metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QColor text = colors.color(QPalette::Active, QPalette::WindowText);
    const QColor secondary = PopoverColors::secondary(colors);
    const int inset = m_face.leadingInset;

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_face.statusColor.value_or(secondary));
    painter.drawEllipse(QRectF(inset, verticalPadding + dotTop, dotSize, dotSize));

    const int top = verticalPadding;
    const int nameX = nameLeft(m_depth);
    if (m_face.showsSubtaskMarker) {
        painter.drawPixmap(QPointF(textLeft(m_depth), top + (metrics.nameLine - metrics.marker) / 2.0),
                           SymbolIcon::pixmap(QStringLiteral("arrow.turn.down.right"), metrics.marker,
                                              PopoverColors::tertiary(colors), devicePixelRatioF(), 2.5));
    }
    painter.setFont(metrics.name);
    painter.setPen(text);
    const int width = nameWidth(m_depth, this->width());
    const QStringList lines = nameLines(m_face.name, metrics.name, width);
    int y = top;
    for (const QString &line : lines) {
        painter.drawText(QRect(nameX, y, width, metrics.nameLine), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.nameLine;
    }
    // Counted from the number of lines and not taken from y, so that no lines at all still leave
    // the height of one, as in blockHeight().
    y = top + std::max(1, static_cast<int>(lines.size())) * metrics.nameLine + titleGap;

    // The detail line: the list's name takes what the due moment leaves.
    painter.setFont(metrics.detail);
    const QFontMetrics detail(metrics.detail);
    const int left = textLeft(m_depth);
    const int available = this->width() - trailingPadding - left;
    int dueWidth = 0;
    if (m_face.dueText) {
        // The due moment is measured first, so that a long list name is shortened and not the
        // date. With 200 available, a bullet of 4 and a date of 50, this is 4 + 6 + 50 = 60, and
        // the name gets 200 - (60 + 6) = 134.
        dueWidth = detail.horizontalAdvance(bullet) + detailSpacing + detail.horizontalAdvance(*m_face.dueText);
    }
    int x = left;
    // Draws one piece and moves x past what was really shown plus a gap, so the next piece follows
    // a shortened one closely. Room below zero counts as none.
    const auto draw = [&](const QString &piece, const QColor &color, int room) {
        const QString shown = detail.elidedText(piece, Qt::ElideRight, std::max(0, room));
        painter.setPen(color);
        painter.drawText(QRect(x, y, std::max(0, room), metrics.detailLine),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += detail.horizontalAdvance(shown) + detailSpacing;
    };
    if (m_face.listName) {
        draw(*m_face.listName, secondary, available - (m_face.dueText ? dueWidth + detailSpacing : 0));
    }
    if (m_face.dueText) {
        draw(bullet, secondary, available - (x - left));
        draw(*m_face.dueText, m_face.isPastDue ? PopoverColors::red() : secondary, available - (x - left));
    }

    // Fills the bottom line that heightFor() adds as separatorHeight, from the task's inset to the
    // right edge.
    painter.fillRect(QRect(inset, height() - separatorHeight, this->width() - inset, separatorHeight),
                     PopoverColors::separator(colors));
}

void MyDayRow::setWorking(bool working)
{
    if (working == m_isWorking) {
        return;
    }
    m_isWorking = working;
    // Goes through refreshBar() instead of enabling the chips directly, so the reminder chip stays
    // disabled if there is no notification service.
    refreshBar();
}

void MyDayRow::setCopiedLink(bool copied)
{
    m_copiedLink = copied;
    refreshBar();
}

void MyDayRow::setCopiedBranch(bool copied)
{
    m_copiedBranch = copied;
    refreshBar();
}

void MyDayRow::copyLink()
{
    CopyFeedback::copyText(m_task.browserURL());
    // The check mark and the "Copied link" help stay until the scheduled reset puts the usual ones
    // back through the same setter.
    setCopiedLink(true);
    CopyFeedback::scheduleReset(this, [this] { setCopiedLink(false); });
}

void MyDayRow::copyBranchName()
{
    const AppState &app = m_context->app();
    // Stays empty when there is no user, and the formatter is given that as it is.
    std::optional<QString> username;
    if (const auto &user = app.authState().user()) {
        username = user->displayName();
    }
    CopyFeedback::copyText(BranchNameFormatter::branchName(m_task.id, m_task.name, m_task.customTaskID, username,
                                                           app.settings().settings().branchNameFormat));
    setCopiedBranch(true);
    CopyFeedback::scheduleReset(this, [this] { setCopiedBranch(false); });
}

void MyDayRow::preloadStatuses()
{
    // A task without a list has no statuses to ask for.
    if (m_task.list) {
        m_context->preloadStatuses(m_task.list->id);
    }
}

void MyDayRow::fillStatusMenu()
{
    m_statusMenu->clear();
    std::vector<KSStatus> statuses;
    if (m_task.list) {
        const MyDayStore::StatusesByListID &cache = m_context->app().myDay()->statusesByListID();
        // A list that is not in the cache and one cached without statuses are treated alike: the
        // menu then shows a single disabled item.
        if (const auto found = cache.find(m_task.list->id); found != cache.end()) {
            statuses = found->second;
        }
    }
    if (statuses.empty()) {
        m_statusMenu->addAction(QStringLiteral("Loading statuses…"))->setEnabled(false);
        return;
    }
    for (const KSStatus &status : statuses) {
        // Offered capitalized, sent as the list names it.
        m_statusMenu->addAction(literalMenuText(capitalizedWords(status.status)), this,
                                [this, name = status.status] { perform({OperationKind::changeStatus, name, {}}); });
    }
}

// The callback holds the shared context and not the row, so a late failure can still be reported
// after the row has been deleted.
void MyDayRow::scheduleReminder(const PointInTime &fireDate)
{
    // A reminder that cannot be kept is said where it was set, as a failed action is.
    m_context->app().notifications().scheduleReminder(m_task.name, m_task.browserURL(), fireDate,
                                                      [context = m_context](const QString &why) {
                                                          context->onError()(why);
                                                      });
}

void MyDayRow::openInBrowser()
{
    // Only a web address opens; WebLinkOpener refuses any other scheme.
    const QUrl address(m_task.browserURL(), QUrl::StrictMode);
    // Text without a scheme parses as a relative address and opens nothing.
    if (address.isValid() && !address.isRelative()) {
        WebLinkOpener::open(address);
    }
}

void MyDayRow::perform(const Operation &operation)
{
    // Must come before the coroutine starts: it runs at once up to its first real wait and may
    // even finish there, and its setWorking(false) would then be overtaken by this call and leave
    // the bar disabled.
    setWorking(true);
    // The returned task is dropped on purpose, as a QCoro coroutine runs on without it. It gets
    // its own copy of the task, so a setTask() in the meantime does not change what is sent.
    runOperation(QPointer<MyDayRow>(this), QPointer<AppState>(&m_context->app()),
                 QPointer<MyDayStore>(m_context->app().myDay()), m_task, operation.kind, operation.status,
                 operation.dueDate, m_context->onError(), [](MyDayRow *row) { row->setWorking(false); });
}

} // namespace kestrik::views
