// What a Tasks row shows of its task on a fixed clock, and the moments behind its
// "Remind me" and "Move due date…" choices.

#include "features/myday/MyDayRowChoices.h"
#include "features/myday/MyDayRowFace.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

const QTimeZone newYork("America/New_York");
// Fixing the locale keeps texts such as "5:00 PM" and "Jan 5, 2025" independent of the machine's
// settings.
const QLocale english(QLocale::English, QLocale::UnitedStates);

QDateTime wall(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), newYork);
}

// The moment is captured by value, so the clock stays valid after a temporary argument is gone,
// and it stands still for the whole test.
WallClock clockAt(const QDateTime &now)
{
    return WallClock{[now] { return now; }, newYork};
}

// The colour argument has three meanings: std::nullopt gives a task without a status, "(none)" a
// status without a colour, and other text is passed on unchecked, so malformed colours can be
// tried. Likewise, withList set to false leaves out the list, while an empty listName gives a list
// that has no name.
KSTaskSummary task(std::optional<QString> color, std::optional<QString> listName, std::optional<QString> dueDate,
                   bool withList = true)
{
    KSTaskSummary t;
    t.id = QStringLiteral("t1");
    t.name = QStringLiteral("Water the plants");
    if (color) {
        t.status = KSStatus{QStringLiteral("open"), *color == QStringLiteral("(none)") ? std::nullopt : color,
                            std::nullopt};
    }
    if (withList) {
        t.list = KSTaskSummary::ListRef{QStringLiteral("L1"), std::move(listName)};
    }
    t.dueDate = std::move(dueDate);
    return t;
}

// Due dates are held as text in milliseconds since 1970.
QString ms(const QDateTime &moment)
{
    return QString::number(moment.toMSecsSinceEpoch());
}

} // namespace

// The clock stands at 15:00 on 14 March 2025. The detail line joins the list name and the due part
// with a bullet, and a due part on its own keeps its leading bullet. Past due is decided to the
// moment and not by day: 14:59 is past and 15:01 is not, though both read "Today". A colour of the
// wrong length or with other than hexadecimal digits gives no dot. The inset is 14 at the top
// level and 50 two levels down, so the two levels add 36.
TEST(MyDayRowFace, TheDotTheDetailLineAndTheIndent)
{
    const QDateTime now = wall(2025, 3, 14, 15, 0);
    struct Case
    {
        const char *name;
        KSTaskSummary task;
        int depth;
        std::optional<QColor> dot;
        QString detail;
        bool past;
        int inset;
        bool marker;
    };
    const std::vector<Case> cases = {
        {"a coloured status, a list, due later today",
         task(QStringLiteral("#4194F6"), QStringLiteral("Garden"), ms(wall(2025, 3, 14, 17, 0))), 0,
         QColor(0x41, 0x94, 0xF6), QStringLiteral("Garden • Today at 5:00 PM"), false, 14, false},
        {"no status", task(std::nullopt, QStringLiteral("Garden"), std::nullopt), 0, std::nullopt,
         QStringLiteral("Garden"), false, 14, false},
        {"a status without colour", task(QStringLiteral("(none)"), QStringLiteral("Garden"), std::nullopt), 0,
         std::nullopt, QStringLiteral("Garden"), false, 14, false},
        {"five digits", task(QStringLiteral("#12345"), std::nullopt, std::nullopt), 0, std::nullopt, QString(), false,
         14, false},
        {"not hexadecimal", task(QStringLiteral("zzzzzz"), std::nullopt, std::nullopt), 0, std::nullopt, QString(),
         false, 14, false},
        {"due, no list", task(std::nullopt, std::nullopt, ms(wall(2025, 3, 15, 9, 30)), false), 0, std::nullopt,
         QStringLiteral("• Tomorrow at 9:30 AM"), false, 14, false},
        {"a minute ago is past", task(std::nullopt, std::nullopt, ms(now.addSecs(-60)), false), 0, std::nullopt,
         QStringLiteral("• Today at 2:59 PM"), true, 14, false},
        {"a minute ahead is not", task(std::nullopt, std::nullopt, ms(now.addSecs(60)), false), 0, std::nullopt,
         QStringLiteral("• Today at 3:01 PM"), false, 14, false},
        {"a date further off", task(std::nullopt, std::nullopt, ms(wall(2025, 1, 5, 9, 0)), false), 0, std::nullopt,
         QStringLiteral("• Jan 5, 2025 at 9:00 AM"), true, 14, false},
        {"a due text that is not a number hides the due part, not the list",
         task(std::nullopt, QStringLiteral("Garden"), QStringLiteral("12abc")), 0, std::nullopt,
         QStringLiteral("Garden"), false, 14, false},
        {"a list without a name", task(std::nullopt, std::nullopt, std::nullopt), 0, std::nullopt, QString(), false,
         14, false},
        {"a subtask two levels down", task(std::nullopt, QStringLiteral("Garden"), std::nullopt), 2, std::nullopt,
         QStringLiteral("Garden"), false, 50, true},
    };
    for (const Case &c : cases) {
        const MyDayRowFace face = myDayRowFace(c.task, c.depth, clockAt(now), english);
        EXPECT_EQ(face.statusColor, c.dot) << c.name;
        EXPECT_EQ(face.detailText(), c.detail) << c.name;
        EXPECT_EQ(face.isPastDue, c.past) << c.name;
        EXPECT_EQ(face.leadingInset, c.inset) << c.name;
        EXPECT_EQ(face.showsSubtaskMarker, c.marker) << c.name;
        EXPECT_EQ(face.name, QStringLiteral("Water the plants")) << c.name;
    }
}

// Here the real clock runs on between taking the time and building the face, so the due dates lie
// a full hour to either side and a slow run cannot tip the result. Only " at " is looked for in
// the text, since an hour ahead may be today or tomorrow, depending on when the test runs.
TEST(MyDayRowFace, PastOrNotOnTheSystemClock)
{
    const WallClock system = WallClock::system();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const MyDayRowFace past = myDayRowFace(task(std::nullopt, std::nullopt, ms(now.addSecs(-3600)), false), 0, system,
                                           english);
    const MyDayRowFace ahead = myDayRowFace(task(std::nullopt, std::nullopt, ms(now.addSecs(3600)), false), 0, system,
                                            english);
    EXPECT_TRUE(past.isPastDue);
    EXPECT_FALSE(ahead.isPastDue);
    ASSERT_TRUE(ahead.dueText.has_value());
    EXPECT_TRUE(ahead.dueText->contains(QStringLiteral(" at "))) << ahead.dueText->toStdString();
}

// The offsets count from the moment passed in, while the named choices fall on fixed hours of a
// calendar day. Asked at 22:30, "In 3 hours" is therefore 01:30 on the next day, and at(2) picks
// it by its place in the list. The order of the choices is thus part of what is checked.
TEST(MyDayRowChoices, RemindersAndDueDatesCountFromTheMomentOfTheChoice)
{
    // Turning each moment into New York time does not change which moment it is; it puts both
    // sides of the comparison in the same zone.
    const auto titlesAndMoments = [](const std::vector<TimedChoice> &choices) {
        std::vector<std::pair<QString, QDateTime>> out;
        for (const TimedChoice &c : choices) {
            out.emplace_back(c.title, c.moment.toTimeZone(newYork));
        }
        return out;
    };
    using Out = std::vector<std::pair<QString, QDateTime>>;
    // From 10:00 the first three choices add 30 minutes, 1 hour and 3 hours; the last ignores the
    // time of day and gives 09:00 on 15 March.
    EXPECT_EQ(titlesAndMoments(reminderChoices(wall(2025, 3, 14, 10, 0), newYork)),
              (Out{{QStringLiteral("In 30 minutes"), wall(2025, 3, 14, 10, 30)},
                   {QStringLiteral("In 1 hour"), wall(2025, 3, 14, 11, 0)},
                   {QStringLiteral("In 3 hours"), wall(2025, 3, 14, 13, 0)},
                   {QStringLiteral("Tomorrow morning"), wall(2025, 3, 15, 9, 0)}}));
    // Late in the evening, three hours run into the next day.
    EXPECT_EQ(reminderChoices(wall(2025, 3, 14, 22, 30), newYork).at(2).moment, wall(2025, 3, 15, 1, 30));

    // Friday at 20:00: "This evening" is 18:00 of the same day, two hours back.
    EXPECT_EQ(titlesAndMoments(dueDateChoices(wall(2025, 3, 14, 20, 0), newYork)),
              (Out{{QStringLiteral("+1 hour"), wall(2025, 3, 14, 21, 0)},
                   {QStringLiteral("This evening"), wall(2025, 3, 14, 18, 0)},
                   {QStringLiteral("Tomorrow 9 AM"), wall(2025, 3, 15, 9, 0)},
                   {QStringLiteral("Next Monday"), wall(2025, 3, 17, 9, 0)}}));
    // From a Monday morning, next Monday is a week on.
    EXPECT_EQ(dueDateChoices(wall(2025, 3, 17, 8, 0), newYork).at(3).moment, wall(2025, 3, 24, 9, 0));
}
