/*
 * Edits one date field of the draft. A changed day goes through picked to AppState, and Clear
 * stores an empty date; neither handler touches the widgets, which refresh updates when the draft
 * reports a change. While nothing is stored, the moment of opening stands in for the value.
 */
#include "views/customfields/DateFieldPopover.h"

#include "app/AppState.h"
#include "features/capture/customfields/DateFieldChipModel.h"
#include "support/RelativeDateText.h"
#include "views/popover/CappedLabel.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrik::views {

// Members are initialised in declaration order, so m_clock must stay declared before m_openedAt,
// which reads it.
DateFieldPopover::DateFieldPopover(AppState &app, CustomField field, WallClock clock, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_field(std::move(field))
    , m_clock(std::move(clock))
    , m_openedAt(m_clock.now())
{
    setObjectName(QStringLiteral("dateFieldPopover"));
    setFixedWidth(240);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Above the field, so that a long name neither is cut nor squeezes the field.
    m_heading = new CappedLabel(m_field.name, 0, this);
    column->addWidget(m_heading);
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("customDateField"));
    m_date->setAccessibleName(m_field.name);
    m_date->setDisplayFormat(mediumDateFormat(locale()));
    connect(m_date, &QDateEdit::dateChanged, this, &DateFieldPopover::picked);
    column->addWidget(m_date);

    auto *clearRow = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setAutoDefault(false);
    connect(m_clear, &QPushButton::clicked, this,
            [this] { m_app.setCustomValue(CustomValue{CustomValue::Date{std::nullopt}}, m_field.id); });
    clearRow->addWidget(m_clear);
    clearRow->addStretch(1);
    column->addLayout(clearRow);

    connect(&m_app.draft(), &TaskDraft::customChanged, this, &DateFieldPopover::refresh);
    refresh();
}

QDateTime DateFieldPopover::shownMoment() const
{
    const auto stored = DateFieldChipModel::storedDate(m_app.draft().custom(), m_field.id);
    return stored ? stored->toDateTime() : m_openedAt;
}

void DateFieldPopover::picked(QDate day)
{
    // The draft still holds the old value here, so shownMoment gives the moment before the change.
    const PointInTime moment = DateFieldChipModel::pickedMoment(day, shownMoment(), m_clock.zone());
    m_app.setCustomValue(CustomValue{CustomValue::Date{moment.secondsSinceReferenceDate}}, m_field.id);
}

void DateFieldPopover::refresh()
{
    // The day depends on the zone: a moment at 02:00 UTC on January 5 shows as January 4 five
    // hours further west. An invalid zone would yield no valid date, hence UTC.
    const QTimeZone zone = m_clock.zone().isValid() ? m_clock.zone() : QTimeZone::utc();
    const QDate shownDay = shownMoment().toTimeZone(zone).date();
    if (m_date->date() != shownDay) {
        // Showing a day stores nothing: today in particular stays unset.
        const QSignalBlocker quiet(m_date);
        m_date->setDate(shownDay);
    }
    // Goes by the stored value, not the shown day, so the opening-day fallback leaves Clear
    // disabled.
    m_clear->setEnabled(DateFieldChipModel::storedDate(m_app.draft().custom(), m_field.id).has_value());
}

} // namespace kestrik::views
