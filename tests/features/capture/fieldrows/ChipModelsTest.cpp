/*
 * Checks the chips for status, assignees, priority, due date and tags, together with the colour
 * rule for active and inactive chips. Hand-made lists and a chosen value go into model functions
 * that are called without an object, and the results are compared with tables of expected ones. A
 * face is compared whole, as icon, text, tint and active flag, while menus are checked for their
 * keys, texts and check marks. The due-date functions receive the current time, zone and locale as
 * arguments, so the expected titles depend neither on the clock nor on the machine's settings.
 */
#include "features/capture/fieldrows/AssigneeChipModel.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/DueDateChipModel.h"
#include "features/capture/fieldrows/PriorityChipModel.h"
#include "features/capture/fieldrows/StatusChipModel.h"
#include "features/capture/fieldrows/TagsChipModel.h"
#include "support/SystemColors.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

const QColor accent(0x30, 0x60, 0xF0);
const QColor primary(0x10, 0x10, 0x10);

// Takes the colour by value, so the constants above stay as they are. QColor stores alpha as an
// integer, and setting the expected alpha through setAlphaF gives it Qt's own rounding, which an
// exact comparison needs.
QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The order matters, because the status cases name the checked item by its index here. The colours
// cover four forms: with #, without #, malformed with five digits, and missing.
std::vector<KSStatus> statuses()
{
    return {KSStatus{QStringLiteral("to do"), QStringLiteral("#d3d3d3"), std::nullopt},
            KSStatus{QStringLiteral("in progress"), QStringLiteral("4194f6"), std::nullopt},
            KSStatus{QStringLiteral("blocked"), QStringLiteral("#12345"), std::nullopt},
            KSStatus{QStringLiteral("review"), std::nullopt, std::nullopt}};
}

// A missing name and an empty one are both possible inputs, and the assignee test uses both.
Member member(std::int64_t id, std::optional<QString> name, std::optional<QString> email = std::nullopt)
{
    Member m;
    m.id = id;
    m.username = std::move(name);
    m.email = std::move(email);
    return m;
}

// Keeps the given order and any duplicates, since sorting and merging are what the tag list is
// tested for.
std::vector<KSTag> tags(std::initializer_list<const char *> names)
{
    std::vector<KSTag> out;
    for (const char *name : names) {
        out.push_back(KSTag{QString::fromUtf8(name), std::nullopt, std::nullopt});
    }
    return out;
}

} // namespace

TEST(ChipColors, ActiveChipsWearTheirTintOrTheAccentInactiveOnesThePrimaryColour)
{
    struct Case
    {
        const char *name;
        bool isActive;
        std::optional<QColor> tint;
        QColor foreground;
    };
    const std::vector<Case> cases{
        {"active with a tint", true, SystemColors::orange(), SystemColors::orange()},
        {"active without a tint", true, std::nullopt, accent},
        {"inactive with a tint", false, SystemColors::orange(), primary},
        {"inactive without a tint", false, std::nullopt, primary},
    };
    for (const Case &c : cases) {
        const ChipColors colors = chipColors(c.isActive, c.tint, accent, primary);
        EXPECT_EQ(colors.foreground, c.foreground) << c.name;
        // The fill follows the foreground when active and the primary colour when not. An active
        // chip without a tint is filled with the accent at 0.14; an inactive one gets primary at
        // 0.05 even if it has a tint. The border is the same in both states.
        EXPECT_EQ(colors.fill, c.isActive ? withAlpha(c.foreground, 0.14f) : withAlpha(primary, 0.05f)) << c.name;
        EXPECT_EQ(colors.border, withAlpha(primary, 0.12f)) << c.name;
    }
}

TEST(StatusChip, FaceMenuAndColourFollowTheChosenName)
{
    struct Case
    {
        const char *name;
        std::optional<QString> selected;
        ChipFace face;
        QString accessibilityValue;
        int checked; // index of the checked item, -1 for none
    };
    const QString icon = QStringLiteral("circlebadge.fill");
    // The face shows the name in upper case, while the accessibility value keeps it as stored.
    // Being active needs just a chosen name; the tint also needs a list entry with that exact name
    // and a readable colour. So "In Progress" looks like "in progress" on the chip but has no tint
    // and checks no item. Upper-casing may lengthen a name: "straße" becomes "STRASSE".
    const std::vector<Case> cases{
        {"none", std::nullopt, {icon, QStringLiteral("Status"), std::nullopt, false}, QStringLiteral("Default"), -1},
        {"with a colour", QStringLiteral("in progress"),
         {icon, QStringLiteral("IN PROGRESS"), QColor(0x41, 0x94, 0xF6), true}, QStringLiteral("in progress"), 1},
        {"colour with #", QStringLiteral("to do"), {icon, QStringLiteral("TO DO"), QColor(0xD3, 0xD3, 0xD3), true},
         QStringLiteral("to do"), 0},
        // A malformed or missing colour leaves the chip in the accent colour.
        {"malformed colour", QStringLiteral("blocked"), {icon, QStringLiteral("BLOCKED"), std::nullopt, true},
         QStringLiteral("blocked"), 2},
        {"no colour", QStringLiteral("review"), {icon, QStringLiteral("REVIEW"), std::nullopt, true},
         QStringLiteral("review"), 3},
        // A stored name the list does not have (a template's) still shows, untinted.
        {"unknown status", QStringLiteral("archived"), {icon, QStringLiteral("ARCHIVED"), std::nullopt, true},
         QStringLiteral("archived"), -1},
        // Names match exactly, case included.
        {"other case", QStringLiteral("In Progress"), {icon, QStringLiteral("IN PROGRESS"), std::nullopt, true},
         QStringLiteral("In Progress"), -1},
        {"full upper-casing", QString::fromUtf8("straße"), {icon, QString::fromUtf8("STRASSE"), std::nullopt, true},
         QString::fromUtf8("straße"), -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StatusChipModel::face(c.selected, statuses()), c.face) << c.name;
        EXPECT_EQ(StatusChipModel::accessibilityValue(c.selected), c.accessibilityValue) << c.name;
        const auto items = StatusChipModel::menuItems(statuses(), c.selected);
        // ASSERT rather than EXPECT, because the loop below indexes four items and must not run on
        // a shorter list.
        ASSERT_EQ(items.size(), 4U);
        for (int i = 0; i < 4; ++i) {
            // With checked at -1 the comparison is false for all four indexes, so the case expects
            // no check mark at all.
            EXPECT_EQ(items[static_cast<std::size_t>(i)].isChecked, i == c.checked) << c.name << " item " << i;
        }
    }
    // Items are capitalized for reading; their keys are the names as the service gave them.
    const auto items = StatusChipModel::menuItems(statuses(), std::nullopt);
    EXPECT_EQ(items[1].text, QStringLiteral("In Progress"));
    EXPECT_EQ(items[1].key, QStringLiteral("in progress"));
    // A chosen name that the list lacks gets no menu item of its own, unlike a chosen tag, which
    // joins the tag list.
    EXPECT_TRUE(StatusChipModel::menuItems({}, QStringLiteral("x")).empty());
}

TEST(AssigneeChip, TitleCountsKnownMembersAndFaceAnyAssignment)
{
    // Members 2 to 5 cover the fallbacks for a name: missing or empty, each with and without an
    // e-mail address. Their order here is the order expected of the menu items.
    const std::vector<Member> members{member(1, QStringLiteral("Robin Baker")), member(2, std::nullopt,
                                      QStringLiteral("sam@example.com")), member(3, std::nullopt),
                                      member(4, QString(), QStringLiteral("kim@example.com")), member(5, QString())};
    struct Case
    {
        const char *name;
        std::set<std::int64_t> assignees;
        QString title;
        bool isActive;
    };
    // Title and active flag use different counts. For {1, 99} one id is found among the members,
    // so the title is that member's name and not "2 assignees". For {99} none is found, so the
    // title is the placeholder, yet the chip is active because the set is not empty.
    const std::vector<Case> cases{
        {"nobody", {}, QStringLiteral("Assignee"), false},
        {"one", {1}, QStringLiteral("Robin Baker"), true},
        {"one known by e-mail", {2}, QStringLiteral("sam@example.com"), true},
        {"one known by id", {3}, QStringLiteral("User 3"), true},
        // An empty user name is no name: the e-mail address, else the id, stands for it.
        {"one with an empty name", {4}, QStringLiteral("kim@example.com"), true},
        {"one with an empty name and no e-mail", {5}, QStringLiteral("User 5"), true},
        {"two", {1, 2}, QStringLiteral("2 assignees"), true},
        {"all", {1, 2, 3, 4, 5}, QStringLiteral("5 assignees"), true},
        // Ids that are no member of the list are not counted, but the chip is active.
        {"unknown only", {99}, QStringLiteral("Assignee"), true},
        {"one known, one unknown", {1, 99}, QStringLiteral("Robin Baker"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AssigneeChipModel::title(members, c.assignees), c.title) << c.name;
        EXPECT_EQ(AssigneeChipModel::face(members, c.assignees),
                  (ChipFace{QStringLiteral("person"), c.title, std::nullopt, c.isActive}))
            << c.name;
    }
    // 99 is assigned but is no member, so it adds no row: five members give five items.
    const auto items = AssigneeChipModel::menuItems(members, {2, 99});
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[1], (ChipMenuItem<std::int64_t>{2, QStringLiteral("sam@example.com"), true}));
    EXPECT_EQ(items[3], (ChipMenuItem<std::int64_t>{4, QStringLiteral("kim@example.com"), false}));
    EXPECT_EQ(items[4], (ChipMenuItem<std::int64_t>{5, QStringLiteral("User 5"), false}));
    EXPECT_FALSE(items[0].isChecked);

    // Choosing toggles one id and leaves the others.
    EXPECT_EQ(AssigneeChipModel::toggled({1, 99}, 2), (std::set<std::int64_t>{1, 2, 99}));
    EXPECT_EQ(AssigneeChipModel::toggled({1, 2, 99}, 2), (std::set<std::int64_t>{1, 99}));
}

TEST(PriorityChip, FaceAndChecksForEveryValue)
{
    struct Case
    {
        std::optional<std::int64_t> priority;
        ChipFace face;
    };
    const QString flag = QStringLiteral("flag");
    const std::vector<Case> cases{
        {std::nullopt, {flag, QStringLiteral("Priority"), std::nullopt, false}},
        {1, {flag, QStringLiteral("Urgent"), SystemColors::red(), true}},
        {2, {flag, QStringLiteral("High"), SystemColors::orange(), true}},
        {3, {flag, QStringLiteral("Normal"), SystemColors::blue(), true}},
        {4, {flag, QStringLiteral("Low"), SystemColors::gray(), true}},
        // A template can carry any number: active, but named and tinted as no priority.
        {7, {flag, QStringLiteral("Priority"), std::nullopt, true}},
        {0, {flag, QStringLiteral("Priority"), std::nullopt, true}},
        {-1, {flag, QStringLiteral("Priority"), std::nullopt, true}},
    };
    for (const Case &c : cases) {
        const QString name = c.priority ? QString::number(*c.priority) : QStringLiteral("none");
        EXPECT_EQ(PriorityChipModel::face(c.priority), c.face) << name.toStdString();
        const auto items = PriorityChipModel::menuItems(c.priority);
        ASSERT_EQ(items.size(), 4U);
        for (const auto &item : items) {
            // Compares an optional with a plain number. An empty optional equals no number, so
            // without a priority no item may be checked; the same holds for 7, 0 and -1, which
            // match none of the keys 1 to 4.
            EXPECT_EQ(item.isChecked, c.priority == item.key) << name.toStdString() << " item " << item.key;
        }
    }
    const auto items = PriorityChipModel::menuItems(std::nullopt);
    QStringList names;
    for (const auto &item : items) {
        // Number and name are joined so that one comparison covers the keys, the texts and their
        // order.
        names << QString::number(item.key) + QLatin1Char(' ') + item.text;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("1 Urgent"), QStringLiteral("2 High"), QStringLiteral("3 Normal"),
                                  QStringLiteral("4 Low")}));
}

TEST(DueDateChip, TitlesByDateTimeAndReminder)
{
    const QTimeZone newYork(QByteArray("America/New_York"));
    if (!newYork.isValid()) {
        GTEST_SKIP() << "the time zone database lacks America/New_York";
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now = QDateTime(QDate(2025, 1, 5), QTime(15, 0), QTimeZone::utc()); // 10:00 in New York
    // The hour is in UTC, five hours ahead of New York in January: at(5, 22) is 5:00 PM there and
    // at(6, 14) is 9:00 AM.
    const auto at = [](int day, int hour) {
        return PointInTime::fromDateTime(QDateTime(QDate(2025, 1, day), QTime(hour, 0), QTimeZone::utc()));
    };
    struct Case
    {
        const char *name;
        std::optional<PointInTime> dueDate;
        bool includeTime;
        bool reminder;
        QString title;
    };
    // "Today" and "Tomorrow" are counted from now, 5 January in New York; other days are written
    // out as dates. The reminder sign needs a date, includeTime and reminder together. Without a
    // date both flags are ignored, and the title is the placeholder even though they are set.
    const std::vector<Case> cases{
        {"no date", std::nullopt, true, true, QStringLiteral("Due date")},
        {"today with time", at(5, 22), true, false, QStringLiteral("Today at 5:00 PM")},
        {"with a reminder", at(6, 14), true, true, QString::fromUtf8("Tomorrow at 9:00 AM \u23F0")},
        // Without the time, no reminder is made and none is shown; the time stays stored.
        {"reminder without time", at(6, 14), false, true, QStringLiteral("Tomorrow")},
        {"later date", at(9, 14), false, false, QStringLiteral("Jan 9, 2025")},
        {"in the past", at(2, 14), true, true, QString::fromUtf8("Jan 2, 2025 at 9:00 AM \u23F0")},
    };
    for (const Case &c : cases) {
        const QString title = DueDateChipModel::title(c.dueDate, c.includeTime, c.reminder, now, newYork, english);
        EXPECT_EQ(title, c.title) << c.name;
        // The face takes the finished title and is told separately whether a date exists, so the
        // chip's state does not depend on the wording.
        EXPECT_EQ(DueDateChipModel::face(title, c.dueDate.has_value()),
                  (ChipFace{QStringLiteral("calendar"), c.title, std::nullopt, c.dueDate.has_value()}))
            << c.name;
    }

    // A reminder needs a date with its time.
    EXPECT_TRUE(DueDateChipModel::canRemind(true, true));
    EXPECT_FALSE(DueDateChipModel::canRemind(true, false));
    EXPECT_FALSE(DueDateChipModel::canRemind(false, true));

    QStringList leads;
    for (const auto &lead : DueDateChipModel::reminderLeadTimes()) {
        leads << QString::number(lead.minutes) + QLatin1Char('=') + lead.text;
    }
    EXPECT_EQ(leads, (QStringList{QStringLiteral("0=At due time"), QStringLiteral("5=5 min before"),
                                  QStringLiteral("10=10 min before"), QStringLiteral("15=15 min before"),
                                  QStringLiteral("30=30 min before"), QStringLiteral("60=60 min before")}));

    // The quick choices, late in the evening: today at five has passed, and stays today.
    const QDateTime evening(QDate(2025, 1, 6), QTime(3, 30), QTimeZone::utc()); // 22:30 on the 5th
    // In UTC it is already the 6th, so the day has to be taken in the given zone. Five in the
    // afternoon on the 5th is 22:00 UTC, and nine the next morning is 14:00 UTC on the 6th.
    // Counting from the UTC day would make both a day late.
    EXPECT_EQ(DueDateChipModel::todayAtFive(evening, newYork), QDateTime(QDate(2025, 1, 5), QTime(22, 0), QTimeZone::utc()));
    EXPECT_EQ(DueDateChipModel::tomorrowAtNine(evening, newYork),
              QDateTime(QDate(2025, 1, 6), QTime(14, 0), QTimeZone::utc()));
}

TEST(TagsChip, TitleListedNamesAndAdding)
{
    struct TitleCase
    {
        std::set<QString> tags;
        QString title;
    };
    // One tag is shown by name; from two on, the title gives the count.
    for (const TitleCase &c : std::vector<TitleCase>{{{}, QStringLiteral("Tags")},
                                                     {{QStringLiteral("design")}, QStringLiteral("design")},
                                                     {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("2 tags")},
                                                     {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                                      QStringLiteral("3 tags")}}) {
        EXPECT_EQ(TagsChipModel::title(c.tags), c.title);
        EXPECT_EQ(TagsChipModel::face(c.tags), (ChipFace{QStringLiteral("tag"), c.title, std::nullopt, !c.tags.empty()}));
    }

    struct ListCase
    {
        const char *name;
        std::vector<KSTag> space;
        std::set<QString> selected;
        // A vector, because the order is part of the result. A std::set<QString> would sort by
        // UTF-16 code unit, which differs from code point order in the last case.
        std::vector<QString> listed;
    };
    // The last case separates two orders that agree for most text. UTF-16 holds a character beyond
    // U+FFFF as two surrogates from the range D800 to DFFF, so comparing code units would put it
    // before U+FFxx. By code point it comes after, as expected here.
    const std::vector<ListCase> lists{
        {"nothing", {}, {}, {}},
        // Upper case sorts before lower case: code points, not the locale.
        {"sorted by code point", tags({"alpha", "Zeta", "beta"}), {}, {"Zeta", "alpha", "beta"}},
        // A chosen name the space lacks is listed in its sorted place.
        {"a chosen name joins", tags({"bug", "feature"}), {QStringLiteral("chore")}, {"bug", "chore", "feature"}},
        {"a chosen space tag once", tags({"bug"}), {QStringLiteral("bug")}, {"bug"}},
        {"names differing in case are two", tags({"Design"}), {QStringLiteral("design")}, {"Design", "design"}},
        {"a space tag listed twice shows once", tags({"bug", "bug"}), {}, {"bug"}},
        {"beyond U+FFFF after U+FFxx", tags({"\xF0\x9F\x90\x9B", "\xEF\xBC\x81"}), {}, {"\xEF\xBC\x81", "\xF0\x9F\x90\x9B"}},
    };
    for (const ListCase &c : lists) {
        EXPECT_EQ(TagsChipModel::listedNames(c.space, c.selected), c.listed) << c.name;
    }

    struct AddCase
    {
        const char *name;
        std::set<QString> tags;
        QString typed;
        bool canAdd;
        // Holds the new set of tags first and then the text left in the input field, which is
        // empty after a successful add.
        TagsChipModel::TagAddition result;
    };
    // The typed name is trimmed and lower-cased before it meets the set, but names already there
    // are left alone. "Design" typed beside a stored "Design" thus becomes "design" and gives two
    // tags. Trimming stops at a line break: " a\n " loses its outer blanks and becomes "a\n".
    const std::vector<AddCase> adds{
        {"trimmed and lower case", {}, QStringLiteral("  Design\t"), true, {{QStringLiteral("design")}, QString()}},
        {"already there", {QStringLiteral("design")}, QStringLiteral("DESIGN"), true,
         {{QStringLiteral("design")}, QString()}},
        {"beside a capitalised name", {QStringLiteral("Design")}, QStringLiteral("Design"), true,
         {{QStringLiteral("Design"), QStringLiteral("design")}, QString()}},
        // Blank text adds nothing and stays in the field.
        {"only spaces", {QStringLiteral("x")}, QStringLiteral("   "), false, {{QStringLiteral("x")}, QStringLiteral("   ")}},
        {"empty", {}, QString(), false, {{}, QString()}},
        // Line breaks are not trimmed: they are part of the name.
        {"a line break", {}, QStringLiteral(" a\n "), true, {{QStringLiteral("a\n")}, QString()}},
        {"inner blanks kept", {}, QStringLiteral(" Needs Review "), true, {{QStringLiteral("needs review")}, QString()}},
        {"no-break space trimmed", {}, QString::fromUtf16(u"\u00A0Ops\u00A0"), true, {{QStringLiteral("ops")}, QString()}},
        {"beyond ASCII", {}, QString::fromUtf8("ÜBER"), true, {{QString::fromUtf8("über")}, QString()}},
    };
    for (const AddCase &c : adds) {
        // canAdd looks at the typed text and not at the set, so a tag that is already there can
        // still be added; the set then stays the same and the field is emptied.
        EXPECT_EQ(TagsChipModel::canAdd(c.typed), c.canAdd) << c.name;
        EXPECT_EQ(TagsChipModel::addingTag(c.tags, c.typed), c.result) << c.name;
    }
}
