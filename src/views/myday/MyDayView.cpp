/*
 * Runs the Tasks tab: it turns application state, the task store's results and the user's choices
 * into one of five pages under a header, a search field and filter chips. Signals and menu actions
 * change the view model first; refreshTexts() and refreshContent() then redraw from it, so the
 * environment has to be read before either runs. Loads go out through refresh(), a coroutine, and
 * what they bring is drawn by the handlers of the store's signals. A changed refresh key, a
 * showing of the tab or a foreign load starts one. A single-shot timer, armed only while the tab
 * is visible, redraws when a day ends or a task passes its due moment.
 */
#include "views/myday/MyDayView.h"

#include "app/AppState.h"
#include "features/myday/DueBucket.h"
#include "features/myday/TaskTree.h"
#include "support/WordCapitalization.h"
#include "views/MenuText.h"
#include "views/myday/FilterChip.h"
#include "views/myday/MyDayRowContext.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayTaskList.h"
#include "views/popover/CappedLabel.h"
#include "views/popover/Spinner.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrik::views {

namespace {

constexpr int horizontalPadding = 14;
constexpr int statePageHeight = 160;
constexpr int noMatchPageHeight = 140;

// A full-width hairline.
class Separator : public QWidget
{
public:
    explicit Separator(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PopoverColors::separator(palette()));
    }
};

// Shows `text` literally: with the plain format Qt does not look for markup, so a name such as
// "<b>x</b>" keeps its brackets. The colour goes into every colour group of the label's own
// palette, so it stays the same in an inactive window.
QLabel *plainLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A page of the content area `height` high, its parts centred in a column.
QVBoxLayout *statePage(QWidget *page, int height, QMargins padding, int spacing)
{
    page->setFixedHeight(height);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(padding);
    column->setSpacing(spacing);
    // The first of two equal stretches. The caller adds its widgets and then a closing
    // addStretch(1); without that second one the parts would sit at the bottom of the page.
    column->addStretch(1);
    return column;
}

// The lines of one tree; the tasks move into them (each is drawn at most once).
std::vector<MyDayTaskList::Line> treeLines(std::vector<KSTaskSummary> &&tasks)
{
    std::vector<MyDayTaskList::Line> lines;
    // The rows are worked out in full before the loop moves any task away. They refer to the tasks
    // by index, so `tasks` must keep its order and size until the loop is done.
    const std::vector<TaskTreeRow> rows = TaskTreeList(tasks).rows();
    lines.reserve(rows.size());
    for (const TaskTreeRow &row : rows) {
        MyDayTaskList::Line line;
        // From here on tasks[row.index] is moved from, which is why the key below takes the id
        // from line.task.
        line.task = std::move(tasks[row.index]);
        line.depth = row.depth;
        // A task shows once, in the search results or in one section: its row stays when the
        // search starts or ends, or when the task moves to another section.
        line.key = QStringLiteral("task:") + line.task.id;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

MyDayView::MyDayView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("myDayView"));
    QPointer<MyDayView> self(this);
    // Made before buildPages(), which hands this context to the list. The callback holds a guarded
    // pointer instead of `this`, because the context is shared and can outlive the view.
    m_rowContext = std::make_shared<MyDayRowContext>(m_app, m_app.myDay()->clock(), [self](const QString &text) {
        // A row's action may end after the tab has gone: its text then has nowhere to go.
        if (self) {
            self->showRowError(text);
        }
    });

    // The build functions below fetch this column with layout() and cast it, so it has to be
    // installed before they run. The order of their calls is the order on screen, top to bottom.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    buildFilters();
    column->addWidget(new Separator(this));
    m_rowError = plainLabel(QString(), TextStyle::caption, PopoverColors::orange(), this);
    m_rowError->setObjectName(QStringLiteral("myDayRowError"));
    m_rowError->setWordWrap(true);
    m_rowError->setContentsMargins(horizontalPadding, 8, horizontalPadding, 0);
    m_rowError->hide();
    column->addWidget(m_rowError);
    buildPages();

    connect(&m_app, &AppState::authStateChanged, this, &MyDayView::refreshAll);
    connect(&m_app, &AppState::activeWorkspaceIDChanged, this, &MyDayView::refreshAll);
    connect(&m_app, &AppState::currentContextChanged, this, &MyDayView::refreshAll);
    MyDayStore *store = m_app.myDay();
    connect(store, &MyDayStore::tasksChanged, this, &MyDayView::onTasksChanged);
    connect(store, &MyDayStore::isLoadingChanged, this, [this] {
        m_refreshButton->setEnabled(!m_app.myDay()->isLoading());
        refreshContent();
    });
    connect(store, &MyDayStore::errorChanged, this, [this] {
        // Only a new failure is copied. When the store clears its error, the old text stays in
        // m_refreshFailure until refreshSucceeded, so the header does not drop it merely because
        // another attempt has begun.
        if (const std::optional<QString> &error = m_app.myDay()->error()) {
            m_refreshFailure = *error;
        }
        refreshContent();
    });
    connect(store, &MyDayStore::refreshSucceeded, this, [this] {
        m_refreshFailure.reset();
        refreshRefreshError();
        // The same tasks may have come again: they are told as the clock has them now.
        followClock();
    });
    connect(store, &MyDayStore::loadingMessageChanged, this,
            [this] { m_loadingLabel->setText(m_app.myDay()->loadingMessage()); });

    // Each timeout ends in armClock(), which works out a new wait, so the timer must not repeat by
    // itself. The precise type matters because Qt's coarse timers may be off by some five percent
    // of the interval.
    m_clockTimer.setSingleShot(true);
    m_clockTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clockTimer, &QTimer::timeout, this, &MyDayView::checkClock);

    // The connections above report changes only, so the store's present state is read once here.
    m_refreshButton->setEnabled(!store->isLoading());
    m_loadingLabel->setText(store->loadingMessage());
    watchContext();
    readEnvironment();
    refreshTexts();
    refreshContent();
}

MyDayView::~MyDayView() = default;

void MyDayView::buildHeader()
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(horizontalPadding, 10, horizontalPadding, 8);
    auto *title = new QLabel(QStringLiteral("Tasks"), this);
    title->setObjectName(QStringLiteral("myDayTitle"));
    applyTextStyle(title, TextStyle::headline);
    header->addWidget(title);
    m_refreshError = new CappedLabel(QString(), 1, this);
    m_refreshError->setObjectName(QStringLiteral("myDayRefreshError"));
    m_refreshError->setFont(textFont(TextStyle::caption));
    m_refreshError->setColor(PopoverColors::orange());
    m_refreshError->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An ignored width lets a long failure text take just the room left between title and button,
    // instead of widening the whole tab.
    m_refreshError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_refreshError->hide();
    header->addWidget(m_refreshError, 1);
    // Keeps the button at the right edge while the failure is hidden.
    header->addStretch(0);
    m_refreshButton = new PlainToolButton(this);
    m_refreshButton->setObjectName(QStringLiteral("refreshTasks"));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    // The icon follows the body font: a font 18 pixels high gives a symbol of 16 by 16.
    const int symbol = QFontMetrics(textFont(TextStyle::body)).height() - 2;
    // The colour is taken from the active group by name, so the icon does not come out in inactive
    // colours when it is made while the window lacks focus.
    m_refreshButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), symbol,
                                              palette().color(QPalette::Active, QPalette::WindowText)));
    m_refreshButton->setIconSize(QSize(symbol, symbol));
    m_refreshButton->setToolTip(QStringLiteral("Refresh tasks"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh tasks"));
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    header->addWidget(m_refreshButton);
    static_cast<QVBoxLayout *>(layout())->addLayout(header);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(horizontalPadding, 0, horizontalPadding, 8);
    m_search = new MyDaySearchField(this);
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, &MyDayView::onSearchTextChanged);
    searchRow->addWidget(m_search);
    static_cast<QVBoxLayout *>(layout())->addLayout(searchRow);
}

void MyDayView::buildFilters()
{
    auto *filters = new QHBoxLayout;
    filters->setContentsMargins(horizontalPadding, 0, horizontalPadding, 8);
    filters->setSpacing(8);
    // Each chip gets a function that fills its menu, so the entries come from the tasks and the
    // environment at the time of that call, not from the time the chip is built.
    m_statusChip = new FilterChip(QStringLiteral("circlebadge.fill"), QStringLiteral("Status"),
                                  [this](QMenu *menu) { fillStatusMenu(menu); }, this);
    m_statusChip->setObjectName(QStringLiteral("statusFilter"));
    m_assigneeChip = new FilterChip(QStringLiteral("person.crop.circle"), QStringLiteral("Assignee"),
                                    [this](QMenu *menu) { fillAssigneeMenu(menu); }, this);
    m_assigneeChip->setObjectName(QStringLiteral("assigneeFilter"));
    m_listChip = new FilterChip(QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("List"),
                                [this](QMenu *menu) { fillListMenu(menu); }, this);
    m_listChip->setObjectName(QStringLiteral("listFilter"));
    filters->addWidget(m_statusChip);
    filters->addWidget(m_assigneeChip);
    filters->addWidget(m_listChip);
    filters->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->addLayout(filters);
}

void MyDayView::buildPages()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    const QColor secondary = PopoverColors::secondary(palette());

    m_loadingPage = new QWidget(this);
    m_loadingPage->setObjectName(QStringLiteral("myDayLoading"));
    QVBoxLayout *loading = statePage(m_loadingPage, statePageHeight, {}, 6);
    loading->addWidget(new Spinner(16, m_loadingPage), 0, Qt::AlignHCenter);
    m_loadingLabel = plainLabel(QString(), TextStyle::callout, secondary, m_loadingPage);
    loading->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    loading->addStretch(1);

    m_errorPage = new QWidget(this);
    m_errorPage->setObjectName(QStringLiteral("myDayError"));
    QVBoxLayout *error = statePage(m_errorPage, statePageHeight, QMargins(20, 20, 20, 20), 8);
    m_errorLabel = plainLabel(QString(), TextStyle::callout, secondary, m_errorPage);
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    m_errorLabel->setWordWrap(true);
    error->addWidget(m_errorLabel);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), m_errorPage);
    m_tryAgain->setObjectName(QStringLiteral("tryAgainTasks"));
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { refresh(); });
    error->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    error->addStretch(1);

    m_emptyPage = new QWidget(this);
    m_emptyPage->setObjectName(QStringLiteral("myDayEmpty"));
    QVBoxLayout *empty = statePage(m_emptyPage, statePageHeight, QMargins(20, 0, 20, 0), 8);
    auto *tray = new QLabel(m_emptyPage);
    const int traySize = QFontMetrics(textFont(TextStyle::title2)).height();
    tray->setPixmap(SymbolIcon::pixmap(QStringLiteral("tray"), traySize, secondary, devicePixelRatioF()));
    empty->addWidget(tray, 0, Qt::AlignHCenter);
    m_emptyLabel = plainLabel(QString(), TextStyle::body, secondary, m_emptyPage);
    m_emptyLabel->setObjectName(QStringLiteral("myDayEmptyTitle"));
    m_emptyLabel->setAlignment(Qt::AlignHCenter);
    m_emptyLabel->setWordWrap(true);
    empty->addWidget(m_emptyLabel);
    empty->addStretch(1);

    m_noMatchPage = new QWidget(this);
    m_noMatchPage->setObjectName(QStringLiteral("myDayNoMatch"));
    QVBoxLayout *noMatch = statePage(m_noMatchPage, noMatchPageHeight, QMargins(20, 0, 20, 0), 10);
    m_noMatchLabel = plainLabel(QString(), TextStyle::callout, secondary, m_noMatchPage);
    m_noMatchLabel->setObjectName(QStringLiteral("myDayNoMatchTitle"));
    m_noMatchLabel->setAlignment(Qt::AlignHCenter);
    m_noMatchLabel->setWordWrap(true);
    noMatch->addWidget(m_noMatchLabel);
    m_noMatchHint = plainLabel(MyDayViewModel::noMatchHint(), TextStyle::caption, PopoverColors::tertiary(palette()),
                               m_noMatchPage);
    m_noMatchHint->setAlignment(Qt::AlignHCenter);
    m_noMatchHint->setWordWrap(true);
    noMatch->addWidget(m_noMatchHint);
    noMatch->addStretch(1);

    m_list = new MyDayTaskList(m_rowContext, this);

    // All pages share the column and start hidden. A hidden widget takes no room in a layout, so
    // the content area has the height of the page that refreshContent() shows.
    for (QWidget *page : {m_loadingPage, m_errorPage, m_emptyPage, m_noMatchPage, static_cast<QWidget *>(m_list)}) {
        page->hide();
        column->addWidget(page);
    }
}

// --- The state this tab reads ------------------------------------------------------------

void MyDayView::readEnvironment()
{
    // Built afresh and moved in whole: whatever is missing now, be it user or list, is left unset
    // and cannot linger from the previous state.
    MyDayEnvironment environment;
    // Both conditions count: a user object that is present while the state is not signed in gives
    // no user id.
    if (const std::optional<KSUser> &user = m_app.authState().user(); user && m_app.authState().isSignedIn()) {
        environment.signedInUserID = user->id;
    }
    environment.workspaceID = m_app.activeWorkspaceID();
    if (const ListContext *context = m_app.currentContext()) {
        environment.currentList = MyDayEnvironment::CurrentList{context->entry().list.id, context->entry().list.name,
                                                                context->statuses(), context->members()};
    }
    m_model.environment = std::move(environment);
}

void MyDayView::watchContext()
{
    ListContext *context = m_app.currentContext();
    // The same context keeps its connections. Without this return, harmless as the repeated calls
    // from refreshAll() and showEvent() look, each would reconnect for nothing.
    if (context == m_watchedContext) {
        return;
    }
    // The old context may still be alive and emitting, so its two connections are cut before the
    // new ones replace the handles. On the first call the handles are empty, and disconnecting
    // them does nothing.
    disconnect(m_contextStatuses);
    disconnect(m_contextMembers);
    m_watchedContext = context;
    if (context != nullptr) {
        // Its statuses and members fill the menus, which read them when they open.
        m_contextStatuses = connect(context, &ListContext::statusesChanged, this, &MyDayView::readEnvironment);
        m_contextMembers = connect(context, &ListContext::membersChanged, this, &MyDayView::readEnvironment);
    }
}

void MyDayView::refreshAll()
{
    // The order matters: the texts, the content and the refresh key are all derived from the
    // environment read here. A call that finds the key unchanged redraws but starts no load.
    watchContext();
    readEnvironment();
    refreshTexts();
    refreshContent();
    refreshIfKeyChanged();
}

// --- Choices --------------------------------------------------------------------------

void MyDayView::chooseStatus(const std::optional<QString> &status)
{
    // No value means all statuses. The tasks already loaded are filtered and drawn at once; a
    // request follows only if the choice changes the refresh key. The two choosers below work in
    // the same way.
    m_model.selectedStatus = status;
    refreshTexts();
    refreshContent();
    refreshIfKeyChanged();
}

void MyDayView::chooseAssignee(const TaskAssigneeFilter &filter)
{
    m_model.assigneeFilter = filter;
    refreshTexts();
    refreshContent();
    refreshIfKeyChanged();
}

void MyDayView::chooseList(TaskListFilter filter)
{
    m_model.listFilter = filter;
    refreshTexts();
    refreshContent();
    refreshIfKeyChanged();
}

void MyDayView::showRowError(const QString &text)
{
    m_model.rowError = text;
    refreshRowError();
}

void MyDayView::onSearchTextChanged(const QString &text)
{
    m_model.searchText = text;
    // Leaving the search drops the row error and the store's search state before the redraw, which
    // then shows the loaded tasks again. Typing never calls refreshIfKeyChanged(), so a keystroke
    // starts no load through refresh().
    if (!m_model.isSearching()) {
        m_model.rowError.reset();
        refreshRowError();
        m_app.myDay()->clearWorkspaceSearch();
    }
    refreshContent();
}

void MyDayView::fillStatusMenu(QMenu *menu)
{
    menu->addAction(QStringLiteral("All statuses"), this, [this] { chooseStatus(std::nullopt); });
    // The choices are drawn from the loaded tasks as the model filters them now, so the menu
    // depends on the other filters too.
    const std::vector<QString> statuses = m_model.availableStatuses(m_model.filteredTasks(m_app.myDay()->tasks()));
    // Returning before the separator keeps the menu from ending in a bare line.
    if (statuses.empty()) {
        return;
    }
    menu->addSeparator();
    for (const QString &status : statuses) {
        // Only the label is capitalized; the action passes on the status as it was given. It is
        // captured by value because `statuses` is gone by the time the user picks an entry.
        menu->addAction(literalMenuText(capitalizedWords(status)), this, [this, status] { chooseStatus(status); });
    }
}

void MyDayView::fillAssigneeMenu(QMenu *menu)
{
    menu->addAction(QStringLiteral("Assigned to me"), this, [this] { chooseAssignee(TaskAssigneeFilter::mine()); });
    menu->addAction(QStringLiteral("Anyone"), this, [this] { chooseAssignee(TaskAssigneeFilter::anyone()); });
    menu->addAction(QStringLiteral("Unassigned"), this, [this] { chooseAssignee(TaskAssigneeFilter::unassigned()); });
    const std::vector<AssigneeChoice> people =
        m_model.availableAssignees(m_model.filteredTasks(m_app.myDay()->tasks()));
    if (people.empty()) {
        return;
    }
    menu->addSeparator();
    for (const AssigneeChoice &person : people) {
        // The person is copied into the action, since `people` ends with this function. The filter
        // takes the name along with the id.
        menu->addAction(literalMenuText(person.name), this,
                        [this, person] { chooseAssignee(TaskAssigneeFilter::person(person.id, person.name)); });
    }
}

void MyDayView::fillListMenu(QMenu *menu)
{
    menu->addAction(QStringLiteral("All lists"), this, [this] { chooseList(TaskListFilter::all); });
    // Without a current list "All lists" is the only entry. The action stores just
    // TaskListFilter::current, neither the id nor the name of the list shown here.
    if (const auto &current = m_model.environment.currentList) {
        menu->addAction(literalMenuText(current->name), this, [this] { chooseList(TaskListFilter::current); });
    }
}

// --- Drawing ----------------------------------------------------------------------------

void MyDayView::refreshTexts()
{
    m_search->lineEdit()->setPlaceholderText(m_model.searchPlaceholder());
    m_statusChip->setTitle(m_model.statusChipTitle());
    m_assigneeChip->setTitle(m_model.assigneeChipTitle());
    m_listChip->setTitle(m_model.listChipTitle());
    m_emptyLabel->setText(m_model.emptyStateTitle());
}

void MyDayView::refreshRowError()
{
    // Visibility follows whether a value is present, not its length: an empty string that is
    // present would still show the label.
    m_rowError->setText(m_model.rowError.value_or(QString()));
    m_rowError->setVisible(m_model.rowError.has_value());
}

void MyDayView::refreshRefreshError()
{
    // Without tasks the content's error state tells it.
    const bool shown = m_refreshFailure && !m_app.myDay()->tasks().empty();
    m_refreshError->setText(m_refreshFailure.value_or(QString()));
    m_refreshError->setToolTip(m_refreshFailure.value_or(QString()));
    // isHidden() tells the widget's own flag, whereas isVisible() is also false while the tab
    // itself is off screen. Equal values mean the flag has to flip: hidden is true and shown is
    // true, so the label is shown.
    if (m_refreshError->isHidden() == shown) {
        m_refreshError->setVisible(shown);
    }
}

void MyDayView::refreshContent()
{
    const MyDayStore &store = *m_app.myDay();
    const bool searching = m_model.isSearching();
    std::vector<KSTaskSummary> shown;
    // The two sources never mix: a search draws on the store's search results, everything else on
    // its loaded tasks, and each passes through its own filter of the model.
    if (searching) {
        shown = m_model.filteredSearchResults(store.searchAssigned(m_model.trimmedSearchText()));
    } else {
        shown = m_model.filteredTasks(store.tasks());
    }
    // The third flag looks at the unfiltered tasks, so the model can tell "nothing loaded" from
    // "all filtered away". The last two are never both true: three rows found give true, false
    // while searching, and false, true otherwise. This call must come before `shown` is moved from
    // below.
    m_shownContent = MyDayViewModel::content(store.isLoading(), store.error().has_value(), !store.tasks().empty(),
                                             searching, searching && !shown.empty(), !searching && !shown.empty());

    std::vector<MyDayTaskList::Line> lines;
    if (m_shownContent == MyDayContent::searchResults) {
        lines = treeLines(std::move(shown));
    } else if (m_shownContent == MyDayContent::grouped) {
        TodayTaskGroups groups = MyDayViewModel::groups(shown, store.clock());
        // Pointers, because the tasks are moved out of `groups`, which lives until the loop is
        // done. The order here is the order of the sections on screen.
        const std::pair<std::vector<KSTaskSummary> *, QString> sections[] = {
            {&groups.overdue, MyDayViewModel::overdueTitle()},
            {&groups.today, MyDayViewModel::dueTodayTitle()},
            {&groups.later, MyDayViewModel::laterTitle()},
        };
        for (const auto &[tasks, title] : sections) {
            // An empty group gets no heading. With two overdue tasks, none today and one later,
            // each given a row, the list has five lines: heading, two tasks, heading, one task.
            if (tasks->empty()) {
                continue;
            }
            MyDayTaskList::Line heading;
            heading.kind = MyDayTaskList::Line::Kind::section;
            heading.sectionTitle = title;
            // The prefix keeps headings apart from the "task:" keys, as the list looks up both
            // kinds in one table.
            heading.key = QStringLiteral("section:") + title;
            lines.push_back(std::move(heading));
            std::vector<MyDayTaskList::Line> tree = treeLines(std::move(*tasks));
            lines.insert(lines.end(), std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()));
        }
    }
    // Called for the other pages too, then with no lines, so the list does not hold on to lines of
    // an earlier state while it is hidden.
    m_list->setLines(std::move(lines));

    // The label keeps its last text when there is no error; its page is chosen separately, by
    // m_shownContent.
    if (store.error()) {
        m_errorLabel->setText(*store.error());
    }
    if (searching) {
        m_noMatchLabel->setText(m_model.noMatchTitle());
    }
    // Every entry compares the same value with different states, so at most one page is shown.
    const std::pair<QWidget *, bool> pages[] = {
        {m_loadingPage, m_shownContent == MyDayContent::loading},
        {m_errorPage, m_shownContent == MyDayContent::error},
        {m_noMatchPage, m_shownContent == MyDayContent::noMatch},
        {m_emptyPage, m_shownContent == MyDayContent::empty},
        {m_list, m_shownContent == MyDayContent::searchResults || m_shownContent == MyDayContent::grouped},
    };
    for (const auto &[page, shownNow] : pages) {
        // A page whose flag is already right is left alone, which matters because this runs on
        // every keystroke.
        if (page->isHidden() == shownNow) {
            page->setVisible(shownNow);
        }
    }
    // Comes along with each redraw, since whether the header tells the failure depends on the
    // store having tasks.
    refreshRefreshError();
}

// --- The passing time -------------------------------------------------------------------

void MyDayView::followClock()
{
    // setLines() leaves the face of a kept row as it was, so the times written in the rows are
    // renewed here before the next wait is worked out.
    m_list->refreshFaces();
    armClock();
}

void MyDayView::armClock()
{
    // Cleared first, so that a hidden tab is left with neither a running timer nor a moment to
    // wait for. showEvent() arms it again.
    m_clockTimer.stop();
    m_nextClockChange.reset();
    if (!isVisible()) {
        return;
    }
    const WallClock &clock = m_app.myDay()->clock();
    const QDateTime now = clock.now();
    // A new day moves tasks between sections and renames their days; a task turns red the
    // first millisecond after its due moment. Every loaded task is looked at, so that the
    // moment stays right while the search and the filters only hide rows.
    QDateTime next = TodayBounds::of(clock).tomorrow;
    const double nowMs = static_cast<double>(now.toMSecsSinceEpoch());
    for (const KSTaskSummary &task : m_app.myDay()->tasks()) {
        const std::optional<double> due = taskDueMoment(task);
        // The due moment is in seconds, the clock in milliseconds. A task due exactly now is not
        // skipped, as its change is still one millisecond ahead.
        if (!due || *due * 1000.0 < nowMs) {
            continue;
        }
        // The first whole millisecond after the due moment: 1000.0005 seconds is 1000000.5
        // milliseconds, rounded down to 1000000, plus one gives 1000001. The UTC zone does not
        // affect the comparison, which goes by instants.
        const QDateTime pastDue =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*due * 1000.0)) + 1, QTimeZone::utc());
        next = std::min(next, pastDue);
    }
    m_nextClockChange = next;
    // At least one millisecond, even if the moment has just been reached. The upper bound can wake
    // the timer early; checkClock() then finds the moment still ahead and arms it for what is
    // left.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next), 1, longestClockSleep.count());
    m_clockTimer.start(std::chrono::milliseconds(wait));
}

void MyDayView::checkClock()
{
    // The clock decides, not the timeout, because a wait may have been cut short. Once the moment
    // is reached, the tasks are grouped anew and the rows told anew, and followClock() arms the
    // next wait; before that only the wait is renewed.
    if (m_nextClockChange && m_app.myDay()->clock().now() >= *m_nextClockChange) {
        refreshContent();
        followClock();
    } else {
        armClock();
    }
}

std::optional<std::chrono::milliseconds> MyDayView::nextClockCheck() const
{
    // Qt reports a negative remaining time for a stopped timer; callers get no value instead.
    if (!m_clockTimer.isActive()) {
        return std::nullopt;
    }
    return m_clockTimer.remainingTimeAsDuration();
}

// --- Refreshing -------------------------------------------------------------------------

void MyDayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. They call for no new load.
    if (event->spontaneous()) {
        return;
    }
    // Each time the tab comes on screen, the popover opening included.
    watchContext();
    // The rows offer reminders only while the desktop's notification service answers; it
    // may have started or gone since the tab was last shown.
    m_app.notifications().requestNotificationPermissionIfNeeded();
    readEnvironment();
    refreshTexts();
    refreshContent();
    followClock();
    // Set before the load, so that a later refreshIfKeyChanged() with the same key does not load a
    // second time. Showing the tab always calls for a load, even when the key is the one of last
    // time.
    m_lastKey = m_model.refreshKey();
    startRefresh();
}

void MyDayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clockTimer.stop();
}

void MyDayView::refreshIfKeyChanged()
{
    // Changes made while the tab is hidden start nothing and leave m_lastKey alone; the next
    // showEvent() takes the key and loads.
    if (!isVisible()) {
        return;
    }
    const QString key = m_model.refreshKey();
    if (key == m_lastKey) {
        return;
    }
    // Remembered before the outcome is known: a failed load is not repeated just because this is
    // called again with the same key.
    m_lastKey = key;
    startRefresh();
}

void MyDayView::onTasksChanged()
{
    // New tasks bring new due moments, so the wait is worked out again after the redraw.
    refreshContent();
    armClock();
    // Another part of the program refreshed the shared list with filters of its own (the
    // badge's count, the tab switch): the tab loads its own tasks again, unless a refresh
    // of its own with its current filters is still under way and will land after it.
    const MyDayStore &store = *m_app.myDay();
    const std::optional<QString> workspace = m_app.activeWorkspaceID();
    if (!isVisible() || !store.loadedQuery() || !workspace || m_model.refreshEmptiesWithoutRequest()
        || m_running.contains(m_model.refreshKey())) {
        return;
    }
    // Workspace and filters must both match what the store last loaded. This is also what ends the
    // round: once the tab's own load has landed, the two are equal and no further one starts.
    if (*store.loadedQuery() != MyDayStore::LoadedQuery{*workspace, m_model.requestFilters()}) {
        startRefresh();
    }
}

void MyDayView::startRefresh()
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its handle.
    refresh();
}

QCoro::Task<void> MyDayView::refresh()
{
    m_model.rowError.reset();
    refreshRowError();
    MyDayStore *store = m_app.myDay();
    // The model can tell beforehand that the result is empty. The store is then emptied without a
    // request, nothing is awaited, and no key enters m_running.
    if (m_model.refreshEmptiesWithoutRequest()) {
        store->setTasks({});
        store->clearWorkspaceSearch();
        co_return;
    }
    // The view or the application may be gone when a load comes back. After the co_await only
    // these guarded pointers and the coroutine's own locals may be used, not members directly.
    QPointer<MyDayView> self(this);
    QPointer<AppState> app(&m_app);
    const QString key = m_model.refreshKey();
    // Entered before the wait, so that onTasksChanged() can see the load under way. Keys may
    // repeat: two loads of the same key enter it twice, and as each removes one entry, the key
    // stays until both have ended.
    m_running.append(key);
    const TaskQueryFilters filters = m_model.requestFilters();
    const std::optional<std::int64_t> user = m_model.environment.signedInUserID;
    // Compared by value, so any mix of choices that amounts to the user's own tasks takes this
    // path. Without a signed-in user the general load below is used.
    if (user && filters == MyDayStore::ownTasksFilters(*user)) {
        // The user's own tasks: the same load as the badge's count, which it serves too.
        co_await store->refreshOwnTasks(m_app.activeWorkspaceID(), *user);
    } else {
        co_await store->refresh(m_app.activeWorkspaceID(), filters);
    }
    if (self) {
        self->m_running.removeOne(key);
    }
    // The badge follows whatever became of the view.
    if (app && app->updateBadge()) {
        // The first call fetches the callback, the second runs it; the condition above covers a
        // callback that was never set.
        app->updateBadge()();
    }
}

} // namespace kestrik::views
