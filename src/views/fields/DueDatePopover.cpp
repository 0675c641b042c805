#include "views/fields/DueDatePopover.h"

#include "features/capture/TaskDraft.h"
#include "features/capture/fieldrows/DueDateChipModel.h"
#include "features/reminders/NotificationScheduler.h"
#include "support/RelativeDateText.h"
#include "support/WallTime.h"
#include "views/fields/PopoverChip.h"
#include "views/style/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// Makes a click on the field's text select the part under the pointer (the hour, the
// minutes, the day), which the arrow keys then step. Qt only drops the caret where the
// click falls, and a double click selects a "word": after a one-figure hour that is the
// ":", and the arrows went on stepping the minutes.
class ClickedPartSelector : public QObject
{
public:
    explicit ClickedPartSelector(QDateTimeEdit *field)
        : QObject(field)
        , m_field(field)
    {
        if (auto *text = field->findChild<QLineEdit *>()) {
            text->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool release = event->type() == QEvent::MouseButtonRelease;
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
        const auto *mouse = release || doubleClick ? static_cast<QMouseEvent *>(event) : nullptr;
        if (mouse == nullptr || mouse->button() != Qt::LeftButton) {
            return QObject::eventFilter(watched, event);
        }
        // A release comes after the press has placed the caret; a double click selects the
        // part as a click does, never a word.
        auto *text = static_cast<QLineEdit *>(watched);
        text->deselect();
        // The caret beside the pointer tells the field which part that is.
        text->setCursorPosition(text->cursorPositionAt(mouse->position().toPoint()));
        m_field->setSelectedSection(m_field->currentSection());
        return doubleClick;
    }

private:
    QDateTimeEdit *m_field;
};

} // namespace

DueDatePopover::DueDatePopover(TaskDraft &draft, NotificationScheduler &notifications, WallClock clock,
                               QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_notifications(notifications)
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("dueDatePopover"));
    setFixedWidth(260);
    const QDateTime now = m_clock.now();
    m_todayAtFive = DueDateChipModel::todayAtFive(now, m_clock.zone());
    m_tomorrowAtNine = DueDateChipModel::tomorrowAtNine(now, m_clock.zone());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *quick = new QHBoxLayout;
    quick->setSpacing(6);
    const auto quickButton = [this, quick](const QString &text, const QDateTime &moment) {
        auto *button = new QPushButton(text, this);
        button->setFont(textFont(TextStyle::subheadline));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, moment] {
            m_draft.setDueDate(PointInTime::fromDateTime(moment));
            m_draft.setIncludeDueTime(true);
        });
        quick->addWidget(button);
        return button;
    };
    m_today = quickButton(QStringLiteral("Today 5 PM"), m_todayAtFive);
    m_tomorrow = quickButton(QStringLiteral("Tomorrow 9 AM"), m_tomorrowAtNine);
    quick->addStretch(1);
    column->addLayout(quick);

    auto *dueRow = new QHBoxLayout;
    dueRow->setSpacing(8);
    auto *dueLabel = new QLabel(QStringLiteral("Due"), this);
    dueRow->addWidget(dueLabel);
    m_due = new QDateTimeEdit(this);
    m_due->setObjectName(QStringLiteral("dueField"));
    // Wall-clock times held as UTC, so that the field itself never shifts a time in a
    // daylight-saving gap of the machine's zone.
    m_due->setTimeSpec(Qt::UTC);
    m_due->setAccessibleName(QStringLiteral("Due"));
    new ClickedPartSelector(m_due);
    dueLabel->setBuddy(m_due);
    connect(m_due, &QDateTimeEdit::dateTimeChanged, this, &DueDatePopover::dueEdited);
    dueRow->addWidget(m_due, 1);
    column->addLayout(dueRow);

    m_includeTime = new QCheckBox(QStringLiteral("Include time"), this);
    connect(m_includeTime, &QCheckBox::clicked, &m_draft, &TaskDraft::setIncludeDueTime);
    column->addWidget(m_includeTime);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    column->addWidget(divider);

    m_remind = new QCheckBox(QStringLiteral("Remind me"), this);
    connect(m_remind, &QCheckBox::clicked, &m_draft, &TaskDraft::setReminderEnabled);
    column->addWidget(m_remind);

    m_notifyRow = new QWidget(this);
    auto *notify = new QHBoxLayout(m_notifyRow);
    notify->setContentsMargins(0, 0, 0, 0);
    notify->setSpacing(8);
    auto *notifyLabel = new QLabel(QStringLiteral("Notify"), m_notifyRow);
    notify->addWidget(notifyLabel);
    m_lead = new QComboBox(m_notifyRow);
    m_lead->setAccessibleName(QStringLiteral("Notify"));
    notifyLabel->setBuddy(m_lead);
    for (const auto &lead : DueDateChipModel::reminderLeadTimes()) {
        m_lead->addItem(lead.text, QVariant::fromValue(lead.minutes));
    }
    connect(m_lead, &QComboBox::activated, this,
            [this](int index) { m_draft.setReminderLeadMinutes(m_lead->itemData(index).value<std::int64_t>()); });
    notify->addWidget(m_lead, 1);
    column->addWidget(m_notifyRow);

    auto *clearRow = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setAutoDefault(false);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_draft.setDueDate(std::nullopt);
        m_draft.setReminderEnabled(false);
    });
    clearRow->addWidget(m_clear);
    clearRow->addStretch(1);
    column->addLayout(clearRow);

    for (const auto changed : {&TaskDraft::dueDateChanged, &TaskDraft::includeDueTimeChanged,
                               &TaskDraft::reminderEnabledChanged, &TaskDraft::reminderLeadMinutesChanged}) {
        connect(&m_draft, changed, this, &DueDatePopover::refresh);
    }
    // Asked anew at each opening: the service may have started or gone meanwhile.
    connect(&m_notifications, &NotificationScheduler::serviceAvailableChanged, this, &DueDatePopover::refresh);
    m_notifications.requestNotificationPermissionIfNeeded();
    refresh();
}

QDateTime DueDatePopover::shownMoment() const
{
    return m_draft.dueDate() ? m_draft.dueDate()->toDateTime() : m_todayAtFive;
}

QDateTime DueDatePopover::wallTimeOf(const QDateTime &moment) const
{
    const QDateTime local = moment.toTimeZone(m_clock.zone().isValid() ? m_clock.zone() : QTimeZone::utc());
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

void DueDatePopover::dueEdited(const QDateTime &wallTime)
{
    // Without the time of day only the date is edited: the stored time stays.
    const QTime time = m_draft.includeDueTime() ? wallTime.time() : wallTimeOf(shownMoment()).time();
    m_draft.setDueDate(PointInTime::fromDateTime(momentOfWallTime(wallTime.date(), time, m_clock.zone())));
}

void DueDatePopover::refresh()
{
    const bool hasDueDate = m_draft.dueDate().has_value();
    const bool includeTime = m_draft.includeDueTime();
    {
        // Showing a value writes nothing: the fallback date in particular stays unset.
        const QSignalBlocker quiet(m_due);
        QString format = mediumDateFormat(locale());
        if (includeTime) {
            format += QLatin1Char(' ') + shortTimeFormat(locale());
        }
        if (m_due->displayFormat() != format) {
            m_due->setDisplayFormat(format);
        }
        const QDateTime shown = wallTimeOf(shownMoment());
        if (m_due->dateTime() != shown) {
            m_due->setDateTime(shown);
        }
    }
    m_includeTime->setChecked(includeTime);
    m_remind->setChecked(m_draft.reminderEnabled());
    // Until the service has answered, a reminder is offered as usual.
    const bool noService = m_notifications.serviceAvailable() == false;
    m_remind->setEnabled(!noService && DueDateChipModel::canRemind(hasDueDate, includeTime));
    m_remind->setToolTip(noService ? NotificationScheduler::noServiceReminderText
                                   : QStringLiteral("Schedules a desktop notification before the due time"));
    if (m_notifyRow->isVisibleTo(this) != m_draft.reminderEnabled()) {
        m_notifyRow->setVisible(m_draft.reminderEnabled());
        PopoverChip::refit(this);
    }
    // A lead time that is not offered (the settings file may hold one) marks no item.
    m_lead->setCurrentIndex(m_lead->findData(QVariant::fromValue(m_draft.reminderLeadMinutes())));
    m_clear->setEnabled(hasDueDate);
}

} // namespace kestrik::views
