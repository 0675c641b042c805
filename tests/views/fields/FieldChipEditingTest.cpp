#include "views/fields/FieldChipsTestSupport.h"

#include "views/fields/AssigneeChip.h"
#include "views/fields/DueDateChip.h"
#include "views/fields/DueDatePopover.h"
#include "views/fields/PriorityChip.h"
#include "views/fields/StatusChip.h"
#include "views/fields/TagsChip.h"
#include "views/fields/TagsPopover.h"
#include "support/SystemColors.h"
#include "features/reminders/NotificationScheduler.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/PrivateSessionBus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

struct FieldChipEditing : FieldChipsFixture
{
    FieldChipsRow *row = nullptr;

    void SetUp() override
    {
        FieldChipsFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        showFields({DefaultField::status, DefaultField::assignee, DefaultField::dueDate, DefaultField::priority,
                    DefaultField::tags});
        row = makeRow(false);
    }

    // A check box takes clicks on its box and its text, not on the empty rest of its row.
    static void click(QCheckBox *box)
    {
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        settle();
    }

    // The names of the controls the keyboard reaches with `count` presses of Tab.
    static QStringList tabThrough(int count, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QStringList reached;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            const QWidget *focused = QApplication::focusWidget();
            const auto *button = qobject_cast<const QAbstractButton *>(focused);
            reached << (button != nullptr ? button->text() : focused->accessibleName());
        }
        return reached;
    }

    static QDateTime utc(int month, int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2025, month, day), QTime(hour, minute), QTimeZone::utc());
    }
    std::optional<QDateTime> due() { return draft().dueDate() ? std::optional(draft().dueDate()->toDateTime()) : std::nullopt; }
};

} // namespace

TEST_F(FieldChipEditing, StatusChipStoresTheNameAsGivenAndOffersTheDefault)
{
    auto *chip = chipOf<StatusChip>(row, "default-status");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("R&&D Review"),
                           QStringLiteral("Complete")}));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Status"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Default"));

    choose(chip, QStringLiteral("In Progress"));
    EXPECT_EQ(draft().status(), QStringLiteral("in progress"));
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("circlebadge.fill"), QStringLiteral("IN PROGRESS"),
                                      QColor(0x41, 0x94, 0xF6), true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("in progress"));
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress ✓"), QStringLiteral("R&&D Review"),
                           QStringLiteral("Complete"), QStringLiteral("---"), QStringLiteral("Default status")}));
    saveShot(*host, QStringLiteral("chips-status-chosen"));

    // Choosing the chosen status again keeps it, and its check.
    choose(chip, QStringLiteral("In Progress ✓").chopped(2));
    EXPECT_EQ(draft().status(), QStringLiteral("in progress"));
    EXPECT_TRUE(chip->visibleActions().at(1)->isChecked());

    choose(chip, QStringLiteral("R&&D Review"));
    EXPECT_EQ(draft().status(), QStringLiteral("R&D review"));
    EXPECT_EQ(chip->face().text, QStringLiteral("R&D REVIEW"));

    choose(chip, QStringLiteral("Default status"));
    EXPECT_EQ(draft().status(), std::nullopt);
    EXPECT_EQ(chip->face().text, QStringLiteral("Status"));
    EXPECT_EQ(chip->visibleActions().size(), 4);

    // A template's status that the list lacks: shown, untinted, nothing checked, and clearable.
    draft().setStatus(QStringLiteral("archived"));
    settle();
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("circlebadge.fill"), QStringLiteral("ARCHIVED"), std::nullopt, true}));
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("R&&D Review"),
                           QStringLiteral("Complete"), QStringLiteral("---"), QStringLiteral("Default status")}));
}

TEST_F(FieldChipEditing, MenuChipsWaitForTheListToOfferSomething)
{
    // A list whose statuses and members have not arrived yet.
    ListEntry entry = context().entry();
    ListContext empty(entry);
    StatusChip status(*h.state, empty);
    AssigneeChip assignee(*h.state, empty);
    EXPECT_FALSE(status.isEnabled());
    EXPECT_FALSE(assignee.isEnabled());
    empty.setStatuses({KSStatus{QStringLiteral("open"), std::nullopt, std::nullopt}});
    EXPECT_TRUE(status.isEnabled());

    // Members arrive with the list's details.
    holdMembers = true;
    ListContext loading(entry);
    AssigneeChip waiting(*h.state, loading);
    auto load = loading.load(h.state->client());
    ASSERT_TRUE(spinUntil([&] { return memberGate.waiting() > 0; }));
    EXPECT_FALSE(waiting.isEnabled());
    memberGate.open();
    ASSERT_TRUE(spinUntil([&] { return !loading.isLoading(); }));
    EXPECT_TRUE(waiting.isEnabled());
    EXPECT_EQ(waiting.visibleActions().size(), 3);

    // Priorities need no list.
    EXPECT_TRUE(chipOf<PriorityChip>(row, "default-priority")->isEnabled());
}

TEST_F(FieldChipEditing, AssigneeChipSwitchesMembersOnAndOff)
{
    auto *chip = chipOf<AssigneeChip>(row, "default-assignee");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Robin Baker"), QStringLiteral("sam@example.com"), QStringLiteral("User 13")}));

    choose(chip, QStringLiteral("Robin Baker"));
    choose(chip, QStringLiteral("User 13"));
    EXPECT_EQ(draft().assignees(), (std::set<std::int64_t>{11, 13}));
    EXPECT_EQ(chip->face().text, QStringLiteral("2 assignees"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("2 assignees"));
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Robin Baker ✓"), QStringLiteral("sam@example.com"),
                           QStringLiteral("User 13 ✓"), QStringLiteral("---"), QStringLiteral("Clear assignees")}));

    choose(chip, QStringLiteral("User 13"));
    EXPECT_EQ(draft().assignees(), (std::set<std::int64_t>{11}));
    EXPECT_EQ(chip->face().text, QStringLiteral("Robin Baker"));

    // An id that is no member of the list keeps the chip active and is cleared with the rest.
    draft().setAssignees({11, 99});
    settle();
    EXPECT_EQ(chip->face().text, QStringLiteral("Robin Baker"));
    choose(chip, QStringLiteral("Clear assignees"));
    EXPECT_TRUE(draft().assignees().empty());
    EXPECT_FALSE(chip->face().isActive);
    EXPECT_EQ(chip->visibleActions().size(), 3);
}

TEST_F(FieldChipEditing, PriorityChipPicksOneOfFourOrNone)
{
    auto *chip = chipOf<PriorityChip>(row, "default-priority");
    ASSERT_NE(chip, nullptr);
    choose(chip, QStringLiteral("High"));
    EXPECT_EQ(draft().priority(), 2);
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("flag"), QStringLiteral("High"), SystemColors::orange(), true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("High"));
    saveShot(*host, QStringLiteral("chips-priority-high"));

    // Priority 7 from a template: active, "Priority", no item checked, "No priority" offered.
    draft().setPriority(7);
    settle();
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("flag"), QStringLiteral("Priority"), std::nullopt, true}));
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Urgent"), QStringLiteral("High"), QStringLiteral("Normal"),
                           QStringLiteral("Low"), QStringLiteral("---"), QStringLiteral("No priority")}));
    choose(chip, QStringLiteral("No priority"));
    EXPECT_EQ(draft().priority(), std::nullopt);
}

TEST_F(FieldChipEditing, DueDatePopoverSetsTheDateTimeAndReminder)
{
    // A desktop whose notification service answers, so that a reminder can be asked for.
    h.notificationCenter->authorized = true;
    auto *chip = chipOf<DueDateChip>(row, "default-dueDate");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("calendar"), QStringLiteral("Due date"), std::nullopt, false}));
    auto *popover = open<DueDatePopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 260);
    // Without a date the field shows today at five and writes nothing; the reminder and
    // "Clear" wait for a date.
    EXPECT_EQ(popover->dueField()->dateTime(), QDateTime(QDate(2025, 1, 5), QTime(17, 0), QTimeZone::utc()));
    EXPECT_FALSE(draft().dueDate().has_value());
    EXPECT_FALSE(popover->remindBox()->isEnabled());
    EXPECT_FALSE(popover->clearButton()->isEnabled());
    EXPECT_FALSE(popover->leadPicker()->isVisibleTo(popover));
    EXPECT_EQ(popover->remindBox()->toolTip(), QStringLiteral("Schedules a desktop notification before the due time"));
    saveShot(*host, QStringLiteral("chips-due-date-empty"));

    QTest::mouseClick(popover->tomorrowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(due(), utc(1, 6, 14));
    EXPECT_TRUE(draft().includeDueTime());
    EXPECT_EQ(chip->face().text, QStringLiteral("Tomorrow at 9:00 AM"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Tomorrow at 9:00 AM"));
    EXPECT_EQ(host->topOverlay(), popover) << "a quick choice leaves the popover open";

    click(popover->remindBox());
    EXPECT_TRUE(draft().reminderEnabled());
    EXPECT_EQ(chip->face().text, QString::fromUtf8("Tomorrow at 9:00 AM \u23F0"));
    ASSERT_TRUE(popover->leadPicker()->isVisibleTo(popover));
    EXPECT_EQ(popover->leadPicker()->currentText(), QStringLiteral("15 min before"));
    popover->leadPicker()->setFocus();
    QTest::keyClick(popover->leadPicker(), Qt::Key_Down);
    EXPECT_EQ(draft().reminderLeadMinutes(), 30);
    saveShot(*host, QStringLiteral("chips-due-date-reminder"));

    // Turning the time off: the field and the chip show the date alone, the reminder is
    // kept but can no longer be changed, and no mark shows.
    click(popover->includeTimeBox());
    EXPECT_FALSE(draft().includeDueTime());
    EXPECT_EQ(chip->face().text, QStringLiteral("Tomorrow"));
    EXPECT_FALSE(popover->remindBox()->isEnabled());
    EXPECT_TRUE(popover->remindBox()->isChecked());
    EXPECT_TRUE(popover->leadPicker()->isVisibleTo(popover));
    EXPECT_FALSE(popover->dueField()->displayFormat().contains(QLatin1Char('h')));
    // A new date keeps the stored time of day.
    popover->dueField()->setDate(QDate(2025, 1, 9));
    EXPECT_EQ(due(), utc(1, 9, 14));
    EXPECT_EQ(chip->face().text, QStringLiteral("Jan 9, 2025"));

    // "Clear" drops the date and the reminder, and leaves the time switch and the lead.
    QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(draft().dueDate().has_value());
    EXPECT_FALSE(draft().reminderEnabled());
    EXPECT_FALSE(draft().includeDueTime());
    EXPECT_EQ(draft().reminderLeadMinutes(), 30);
    EXPECT_FALSE(popover->leadPicker()->isVisibleTo(popover));
    EXPECT_EQ(chip->face().text, QStringLiteral("Due date"));

    QTest::keyClick(popover, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(host->hasOverlay());
}

TEST_F(FieldChipEditing, DueFieldReadsTimesOnTheWallClockOfTheZone)
{
    auto *popover = open<DueDatePopover>(chipOf<DueDateChip>(row, "default-dueDate"));
    ASSERT_NE(popover, nullptr);
    QTest::mouseClick(popover->todayButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(due(), utc(1, 5, 22));
    // 02:30 on 9 March does not exist in New York: the first time after the gap is 03:00.
    popover->dueField()->setDateTime(QDateTime(QDate(2025, 3, 9), QTime(2, 30), QTimeZone::utc()));
    EXPECT_EQ(due(), utc(3, 9, 7));
    EXPECT_EQ(popover->dueField()->time(), QTime(3, 0));
    // 01:30 on 2 November happens twice: the first time, still in summer time.
    popover->dueField()->setDateTime(QDateTime(QDate(2025, 11, 2), QTime(1, 30), QTimeZone::utc()));
    EXPECT_EQ(due(), utc(11, 2, 5, 30));

    // A lead time that is not offered marks no item and stays until one is picked.
    draft().setReminderEnabled(true);
    draft().setReminderLeadMinutes(20);
    settle();
    EXPECT_EQ(popover->leadPicker()->currentIndex(), -1);
    EXPECT_EQ(draft().reminderLeadMinutes(), 20);
}

// A click on a part of the due field (the hour, the minutes, the day) selects that part,
// and the arrow keys step it, wherever on its figures the click falls; a double click too,
// which would otherwise select the ":" after a one-figure hour and leave the minutes to step.
TEST_F(FieldChipEditing, AClickOnAPartOfTheDueFieldSelectsItForTheArrows)
{
    auto *popover = open<DueDatePopover>(chipOf<DueDateChip>(row, "default-dueDate"));
    ASSERT_NE(popover, nullptr);
    QDateTimeEdit *field = popover->dueField();
    auto *line = field->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);

    struct Case
    {
        const char *name;
        QDateTimeEdit::Section part;
        // Where the part begins in "Jan 5, 2025 5:00 PM".
        int start;
        bool rightHalf;
        bool doubleClick;
        QDateTime stepped;
    };
    const std::vector<Case> cases{
        {"hour, left half", QDateTimeEdit::HourSection, 12, false, false, utc(1, 5, 23)},
        {"hour, right half", QDateTimeEdit::HourSection, 12, true, false, utc(1, 5, 23)},
        {"hour, double click", QDateTimeEdit::HourSection, 12, true, true, utc(1, 5, 23)},
        {"minutes", QDateTimeEdit::MinuteSection, 14, false, false, utc(1, 5, 22, 1)},
        {"minutes, double click", QDateTimeEdit::MinuteSection, 14, true, true, utc(1, 5, 22, 1)},
        {"day", QDateTimeEdit::DaySection, 4, true, false, utc(1, 6, 22)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Today at five; the keyboard on the quick button, as after choosing it.
        QTest::mouseClick(popover->todayButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(due(), utc(1, 5, 22));
        popover->todayButton()->setFocus();
        ASSERT_EQ(line->text(), QStringLiteral("Jan 5, 2025 5:00 PM"));
        // A pixel column on the part's first figure: left of its middle the caret would go
        // before it, right of it after.
        const int caret = c.start + (c.rightHalf ? 1 : 0);
        int x = -1;
        for (int column = 0; column < line->width(); ++column) {
            if (line->cursorPositionAt(QPoint(column, line->height() / 2)) == caret && (x < 0 || !c.rightHalf)) {
                x = column;
            }
        }
        ASSERT_GE(x, 0);
        const QPoint at(x, line->height() / 2);
        if (c.doubleClick) {
            QTest::mouseDClick(line, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(line, Qt::LeftButton, {}, at);
        }
        settle();
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->currentSection(), c.part);
        EXPECT_EQ(line->selectedText(), field->sectionText(c.part));
        QTest::keyClick(field, Qt::Key_Up);
        settle();
        EXPECT_EQ(due(), c.stepped);
    }
}

TEST_F(FieldChipEditing, QuickChoicesReadTheSystemClock)
{
    // The system's clock and zone, as the application uses them.
    DueDatePopover popover(draft(), h.state->notifications(), WallClock::system());
    const QDate before = QDate::currentDate();
    QTest::mouseClick(popover.todayButton(), Qt::LeftButton);
    const QDate after = QDate::currentDate();
    ASSERT_TRUE(draft().dueDate().has_value());
    const QDateTime local = draft().dueDate()->toDateTime().toLocalTime();
    EXPECT_EQ(local.time(), QTime(17, 0));
    EXPECT_TRUE(local.date() == before || local.date() == after);
}

// "Remind me" asks the desktop's notification service each time the popover opens: a
// reminder without one would be dropped in silence, so the toggle says why it is off.
TEST(DueDateReminder, RemindMeIsOfferedOnlyWhileANotificationServiceAnswers)
{
    struct Case
    {
        const char *name;
        bool serviceRuns;
        bool offered;
        QString toolTip;
    };
    const std::vector<Case> cases{
        {"a notification server on the bus", true, true,
         QStringLiteral("Schedules a desktop notification before the due time")},
        {"no notification server", false, false, QStringLiteral("Reminders need a desktop notification service.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
        QTemporaryDir folder;
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        if (c.serviceRuns) {
            ASSERT_TRUE(server.start());
        }
        NotificationScheduler::Dependencies deps;
        deps.center = std::make_shared<platform::FreedesktopNotificationCenter>(
            bus.connect(QStringLiteral("app")), QStringLiteral("KestrikBar"), QStringLiteral("kestrikbar"));
        deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
        NotificationScheduler notifications(std::move(deps));
        TaskDraft draft;
        draft.setDueDate(PointInTime::now().addingSeconds(86400));

        DueDatePopover popover(draft, notifications, WallClock::system());
        ASSERT_TRUE(spinUntil([&] { return notifications.serviceAvailable().has_value(); }));
        QApplication::processEvents();
        EXPECT_EQ(popover.remindBox()->isEnabled(), c.offered);
        EXPECT_EQ(popover.remindBox()->toolTip(), c.toolTip);
        EXPECT_FALSE(draft.reminderEnabled());
    }
}

TEST_F(FieldChipEditing, TagsPopoverSwitchesAndAddsNames)
{
    auto *chip = chipOf<TagsChip>(row, "default-tags");
    ASSERT_NE(chip, nullptr);
    draft().setTags({QStringLiteral("from-template")});
    settle();
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("tag"), QStringLiteral("from-template"), std::nullopt, true}));
    auto *popover = open<TagsPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 220);
    EXPECT_FALSE(popover->emptyNote()->isVisibleTo(popover));
    EXPECT_EQ(popover->listedNames(), (QStringList{QStringLiteral("Design"), QStringLiteral("Zeta"),
                                                   QStringLiteral("alpha"), QStringLiteral("from-template")}));
    EXPECT_TRUE(popover->tagSwitch(QStringLiteral("from-template"))->isChecked());
    // The keyboard starts at the first switch and goes down the popover, round inside it
    // ("Add" is off while the field is empty).
    EXPECT_EQ(QApplication::focusWidget(), popover->tagSwitch(QStringLiteral("Design")));
    EXPECT_EQ(tabThrough(6), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("from-template"),
                                          QStringLiteral("New tag"), QStringLiteral("Design"), QStringLiteral("Zeta")}));

    click(popover->tagSwitch(QStringLiteral("Zeta")));
    EXPECT_EQ(draft().tags(), (std::set<QString>{QStringLiteral("Zeta"), QStringLiteral("from-template")}));
    EXPECT_EQ(chip->face().text, QStringLiteral("2 tags"));

    // A name the space lacks goes once it is switched off.
    click(popover->tagSwitch(QStringLiteral("from-template")));
    EXPECT_EQ(popover->listedNames(),
              (QStringList{QStringLiteral("Design"), QStringLiteral("Zeta"), QStringLiteral("alpha")}));

    // Blanks only: "Add" is off, and Return keeps what was typed.
    QLineEdit *field = popover->newTagField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(popover->addButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_EQ(draft().tags().size(), 1U);

    // " Design " is added as "design", beside the space's "Design"; the field empties.
    field->clear();
    QTest::keyClicks(field, QStringLiteral(" Design "));
    EXPECT_TRUE(popover->addButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(draft().tags(), (std::set<QString>{QStringLiteral("Zeta"), QStringLiteral("design")}));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(popover->listedNames(), (QStringList{QStringLiteral("Design"), QStringLiteral("Zeta"),
                                                   QStringLiteral("alpha"), QStringLiteral("design")}));
    EXPECT_TRUE(popover->tagSwitch(QStringLiteral("design"))->isChecked());
    EXPECT_FALSE(popover->tagSwitch(QStringLiteral("Design"))->isChecked());
    // The switches made anew keep their place in the keyboard order.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(tabThrough(2, Qt::ShiftModifier), (QStringList{QStringLiteral("design"), QStringLiteral("alpha")}));
    field->setFocus();
    EXPECT_EQ(host->topOverlay(), popover);

    // A name with "&" is shown as it is, and the "Add" button adds like Return.
    QTest::keyClicks(field, QStringLiteral("R&D"));
    QTest::mouseClick(popover->addButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(popover->tagSwitch(QStringLiteral("r&d"))->text(), QStringLiteral("r&&d"));
    // The list grew with the new names and shows them all.
    EXPECT_FALSE(popover->tagSwitch(QStringLiteral("r&d"))->visibleRegion().isEmpty());
    saveShot(*host, QStringLiteral("chips-tags-popover"));

    // Typed text belongs to the chip: it is there again when the popover reopens.
    QTest::keyClicks(field, QStringLiteral("half"));
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(host->hasOverlay());
    popover = open<TagsPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->newTagField()->text(), QStringLiteral("half"));
}

TEST_F(FieldChipEditing, TagsPopoverOfASpaceWithoutTags)
{
    ListContext bare(context().entry());
    TagsChip chip(*h.state, bare);
    TagsPopover popover(chip, draft(), &bare);
    EXPECT_TRUE(popover.emptyNote()->isVisibleTo(&popover));
    EXPECT_EQ(popover.emptyNote()->text(), QStringLiteral("No tags in this Space yet"));
    EXPECT_TRUE(popover.listedNames().isEmpty());
    EXPECT_TRUE(popover.newTagField()->isVisibleTo(&popover));
    EXPECT_EQ(popover.newTagField()->placeholderText(), QStringLiteral("New tag"));
}
