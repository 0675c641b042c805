// The faces, menus and rules of the custom-field chips, as pure functions of a field and
// the draft's custom values.

#include "features/capture/customfields/CheckboxFieldChipModel.h"
#include "features/capture/customfields/CustomFieldEditor.h"
#include "features/capture/customfields/DateFieldChipModel.h"
#include "features/capture/customfields/DropdownFieldChipModel.h"
#include "features/capture/customfields/LabelsFieldChipModel.h"
#include "features/capture/customfields/TextFieldChipModel.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

using Values = std::map<QString, CustomValue>;

// A missing name (nullopt) and an empty one (QString()) are different inputs, and the drop-down
// tests depend on the difference, so keep them apart. The initializer is positional and follows
// the member order of CustomFieldOption.
CustomFieldOption option(const char *id, std::optional<QString> name, std::optional<QString> label = std::nullopt,
                         std::optional<QString> color = std::nullopt)
{
    return CustomFieldOption{QString::fromLatin1(id), std::move(name), std::move(label), std::move(color)};
}

// Without the options argument, typeConfig stays as a new CustomField has it; an empty vector sets
// a typeConfig whose list is empty. The menu test passes both forms.
CustomField field(const char *id, const char *name, const char *type, std::optional<std::vector<CustomFieldOption>> options = {})
{
    CustomField f;
    f.id = QString::fromLatin1(id);
    f.name = QString::fromLatin1(name);
    f.type = QString::fromLatin1(type);
    if (options) {
        f.typeConfig = CustomField::TypeConfig{std::move(options)};
    }
    return f;
}

// A drop-down whose options show every naming and colour form.
CustomField area()
{
    // The ids are unique but the names are not: o1 and o6 are both "Kitchen", which lets the menu
    // test tell a match by id from a match by name. Order counts too, since that test compares row
    // by row and reads items[1] as o2.
    return field("cf-area", "Area", "drop_down",
                 std::vector{option("o1", QStringLiteral("Kitchen"), std::nullopt, QStringLiteral("#AABBCC")),
                             option("o2", std::nullopt, QStringLiteral("Bath"), QStringLiteral("  aabbcc\t")),
                             option("o3", QString(), QStringLiteral("ignored label"), QStringLiteral("#abc")),
                             option("o4", std::nullopt, std::nullopt, QStringLiteral("#AABBCCDD")),
                             option("o5", QStringLiteral("Garden"), std::nullopt, QStringLiteral("green")),
                             option("o6", QStringLiteral("Kitchen"), std::nullopt, std::nullopt)});
}

Values stored(const QString &fieldID, CustomValue value)
{
    return Values{{fieldID, std::move(value)}};
}

} // namespace

TEST(CustomFieldEditors, TheTypeNamePicksTheEditorExactly)
{
    // Four type names have an editor of their own and must match in exact lower case. The other
    // rows, the empty name among them, expect the text editor: "Drop_Down" gets a text field
    // although "drop_down" gets the menu.
    const std::vector<std::pair<const char *, CustomFieldEditor>> cases{
        {"drop_down", CustomFieldEditor::dropdown}, {"labels", CustomFieldEditor::labels},
        {"checkbox", CustomFieldEditor::checkbox},  {"date", CustomFieldEditor::date},
        {"text", CustomFieldEditor::text},          {"short_text", CustomFieldEditor::text},
        {"number", CustomFieldEditor::text},        {"url", CustomFieldEditor::text},
        {"email", CustomFieldEditor::text},         {"phone", CustomFieldEditor::text},
        // Letter case counts: these are text fields.
        {"Drop_Down", CustomFieldEditor::text},     {"LABELS", CustomFieldEditor::text},
        {"Checkbox", CustomFieldEditor::text},      {"Date", CustomFieldEditor::text},
        {"", CustomFieldEditor::text},
    };
    for (const auto &[type, editor] : cases) {
        EXPECT_EQ(customFieldEditor(QString::fromLatin1(type)), editor) << type;
    }
}

// A reader has to look at which kind of value is stored before using it. On a mismatch it gives
// its own unset form: no option id, an empty set, unchecked, no date or an empty text.
TEST(CustomFieldEditors, AValueOfAnotherCaseReadsAsUnset)
{
    // A text left under fields that are now of other kinds, and the other way round.
    const Values text = stored(QStringLiteral("f"), CustomValue{CustomValue::Text{QStringLiteral("o1")}});
    // The stored text "o1" looks like an option id. A reader that took the string without checking
    // its kind would return it here instead of nullopt.
    EXPECT_EQ(DropdownFieldChipModel::storedOptionID(text, QStringLiteral("f")), std::nullopt);
    EXPECT_TRUE(LabelsFieldChipModel::selectedIDs(text, QStringLiteral("f")).empty());
    EXPECT_FALSE(CheckboxFieldChipModel::isChecked(text, QStringLiteral("f")));
    EXPECT_EQ(DateFieldChipModel::storedDate(text, QStringLiteral("f")), std::nullopt);

    // This local variable hides the option() helper for the rest of the test, so the helper can't
    // be called below this point.
    const Values option = stored(QStringLiteral("f"), CustomValue{CustomValue::Option{QStringLiteral("o1")}});
    EXPECT_EQ(TextFieldChipModel::storedText(option, QStringLiteral("f")), QString());
    EXPECT_EQ(DropdownFieldChipModel::storedOptionID(option, QStringLiteral("other")), std::nullopt);

    // The text chip takes text and number values alike, whatever the field's type.
    const Values number = stored(QStringLiteral("f"), CustomValue{CustomValue::Number{QStringLiteral(" 12 ")}});
    // A number value carries its characters, not a parsed number, so the blanks around 12 have to
    // come back unchanged.
    EXPECT_EQ(TextFieldChipModel::storedText(number, QStringLiteral("f")), QStringLiteral(" 12 "));
    EXPECT_EQ(TextFieldChipModel::storedText(text, QStringLiteral("f")), QStringLiteral("o1"));
}

TEST(DropdownFieldChip, FaceFollowsTheStoredOptionItsNameAndColour)
{
    struct Case
    {
        const char *name;
        std::optional<QString> storedID;
        ChipFace face;
        QString accessibilityValue;
    };
    const QString icon = QStringLiteral("chevron.down.circle");
    // Both accepted spellings lead to this one colour: "#AABBCC" for o1, and for o2 lower-case
    // digits with blanks around them and no #.
    const QColor tint(0xAA, 0xBB, 0xCC);
    // Being active depends on finding the option, not on having text to show. For o3 the name is
    // present but empty, so the label is not used and the face reads "Area: ", still active. For
    // "gone" no option is found, so the face is the same as with nothing stored.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, {icon, QStringLiteral("Area"), std::nullopt, false}, QStringLiteral("Not set")},
        {"name and # colour", QStringLiteral("o1"), {icon, QStringLiteral("Area: Kitchen"), tint, true}, QStringLiteral("Kitchen")},
        {"label, colour in blanks", QStringLiteral("o2"), {icon, QStringLiteral("Area: Bath"), tint, true}, QStringLiteral("Bath")},
        // An empty name is still the name; three digits are no colour.
        {"empty name, short colour", QStringLiteral("o3"), {icon, QStringLiteral("Area: "), std::nullopt, true}, QString()},
        {"no name, eight digits", QStringLiteral("o4"), {icon, QStringLiteral("Area: "), std::nullopt, true}, QString()},
        {"colour name", QStringLiteral("o5"), {icon, QStringLiteral("Area: Garden"), std::nullopt, true}, QStringLiteral("Garden")},
        // An option removed since the value was stored.
        {"unknown id", QStringLiteral("gone"), {icon, QStringLiteral("Area"), std::nullopt, false}, QStringLiteral("Not set")},
        {"id in another case", QStringLiteral("O1"), {icon, QStringLiteral("Area"), std::nullopt, false}, QStringLiteral("Not set")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DropdownFieldChipModel::face(area(), c.storedID), c.face) << c.name;
        EXPECT_EQ(DropdownFieldChipModel::accessibilityValue(area(), c.storedID), c.accessibilityValue) << c.name;
        // Whatever the id, once one is stored it can be cleared.
        EXPECT_EQ(DropdownFieldChipModel::offersClear(c.storedID), c.storedID.has_value()) << c.name;
    }
}

TEST(DropdownFieldChip, MenuListsEveryOptionAndChecksByIdNotByName)
{
    // o6 shares its name with o1, so matching by name would check the first row as well as the
    // last.
    const auto items = DropdownFieldChipModel::menuItems(area(), QStringLiteral("o6"));
    QStringList texts;
    std::vector<bool> checks;
    for (const auto &item : items) {
        texts << item.text;
        checks.push_back(item.isChecked);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Bath"), QString(), QString(),
                                  QStringLiteral("Garden"), QStringLiteral("Kitchen")}));
    EXPECT_EQ(checks, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(items[1].key, QStringLiteral("o2"));
    // The first option with the id is the selected one.
    EXPECT_EQ(DropdownFieldChipModel::selectedOption(area(), QStringLiteral("o6"))->id, QStringLiteral("o6"));
    // No configuration, or one without options: nothing to choose.
    for (const CustomField &bare : {field("x", "X", "drop_down"), field("x", "X", "drop_down", std::vector<CustomFieldOption>{})}) {
        // These fields have no option "o1", so the menu must come back empty and the face falls
        // back to the field name alone.
        EXPECT_TRUE(DropdownFieldChipModel::menuItems(bare, QStringLiteral("o1")).empty());
        EXPECT_EQ(DropdownFieldChipModel::face(bare, QStringLiteral("o1")).text, QStringLiteral("X"));
    }
}

TEST(LabelsFieldChip, CountsEveryStoredIdAndTogglesOneAtATime)
{
    const CustomField labels = field("cf-l", "Labels", "labels",
                                     std::vector{option("a", QStringLiteral("Alpha")), option("b", QStringLiteral("Beta"))});
    struct Case
    {
        const char *name;
        std::set<QString> selected;
        QString text;
        bool isActive;
        QString accessibilityValue;
        std::vector<bool> checks;
    };
    // Count and checks come from different sources. For {a, gone} the count is the size of the
    // stored set, giving "Labels: 2", while the menu has rows for the field's own options, so
    // Alpha is checked and "gone" has no row.
    const std::vector<Case> cases{
        {"none", {}, QStringLiteral("Labels"), false, QStringLiteral("0 selected"), {false, false}},
        {"one", {QStringLiteral("b")}, QStringLiteral("Labels: 1"), true, QStringLiteral("1 selected"), {false, true}},
        // An id no longer among the options still counts.
        {"with an unknown id", {QStringLiteral("a"), QStringLiteral("gone")}, QStringLiteral("Labels: 2"), true,
         QStringLiteral("2 selected"), {true, false}},
    };
    for (const Case &c : cases) {
        const ChipFace face = LabelsFieldChipModel::face(labels, c.selected);
        EXPECT_EQ(face, (ChipFace{QStringLiteral("tag.circle"), c.text, std::nullopt, c.isActive})) << c.name;
        EXPECT_EQ(LabelsFieldChipModel::accessibilityValue(c.selected.size()), c.accessibilityValue) << c.name;
        std::vector<bool> checks;
        for (const auto &item : LabelsFieldChipModel::menuItems(labels, c.selected)) {
            checks.push_back(item.isChecked);
        }
        EXPECT_EQ(checks, c.checks) << c.name;
    }

    // Both toggles below start from this same set. "gone" has to survive in both results: dropping
    // unknown ids would lose stored data when an unrelated label is toggled.
    const std::set<QString> start{QStringLiteral("a"), QStringLiteral("gone")};
    EXPECT_EQ(LabelsFieldChipModel::toggled(start, QStringLiteral("b")),
              (std::set<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone")}));
    EXPECT_EQ(LabelsFieldChipModel::toggled(start, QStringLiteral("a")), std::set<QString>{QStringLiteral("gone")});
    EXPECT_TRUE(LabelsFieldChipModel::toggled({QStringLiteral("a")}, QStringLiteral("a")).empty());
}

TEST(CheckboxFieldChip, ShowsTheNameInBothStates)
{
    const CustomField done = field("cf-c", "Done", "checkbox");
    // The state shows in the icon and the active flag; the text is the bare field name, without a
    // ": value" part.
    EXPECT_EQ(CheckboxFieldChipModel::face(done, false),
              (ChipFace{QStringLiteral("square"), QStringLiteral("Done"), std::nullopt, false}));
    EXPECT_EQ(CheckboxFieldChipModel::face(done, true),
              (ChipFace{QStringLiteral("checkmark.square.fill"), QStringLiteral("Done"), std::nullopt, true}));
    EXPECT_EQ(CheckboxFieldChipModel::accessibilityValue(false), QStringLiteral("Unchecked"));
    EXPECT_EQ(CheckboxFieldChipModel::accessibilityValue(true), QStringLiteral("Checked"));
    EXPECT_TRUE(CheckboxFieldChipModel::isChecked(stored(QStringLiteral("cf-c"), CustomValue{CustomValue::Checkbox{true}}),
                                                  QStringLiteral("cf-c")));
}

TEST(DateFieldChip, ShowsAndSetsTheCalendarDayOfTheUsersZone)
{
    const QTimeZone newYork(QByteArray("America/New_York"));
    // A zone id that the system doesn't know gives an invalid QTimeZone, and the expected times
    // below would then mean nothing.
    if (!newYork.isValid()) {
        GTEST_SKIP() << "the time zone database lacks America/New_York";
    }
    const CustomField launch = field("cf-d", "Launch", "date");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 03:00 UTC on 5 January is still the evening of the 4th in New York.
    const PointInTime late = PointInTime::fromDateTime(QDateTime(QDate(2025, 1, 5), QTime(3, 0), QTimeZone::utc()));
    // New York is five hours behind UTC in January, so its clocks read 22:00. Formatting in UTC
    // would show Jan 5.
    EXPECT_EQ(DateFieldChipModel::face(launch, late, newYork, english),
              (ChipFace{QStringLiteral("calendar.circle"), QStringLiteral("Launch: Jan 4, 2025"), std::nullopt, true}));
    EXPECT_EQ(DateFieldChipModel::face(launch, late, QTimeZone::utc(), QLocale(QLocale::German, QLocale::Germany)).text,
              QStringLiteral("Launch: 5. Jan. 2025"));
    EXPECT_EQ(DateFieldChipModel::face(launch, std::nullopt, newYork, english),
              (ChipFace{QStringLiteral("calendar.circle"), QStringLiteral("Launch"), std::nullopt, false}));

    // Picking a day keeps the time of day, on the wall clock: 10:00 in January (UTC-5) is
    // 10:00 in July (UTC-4) too.
    const QDateTime tenInJanuary(QDate(2025, 1, 5), QTime(15, 0, 0, 250), QTimeZone::utc());
    // The old moment, 15:00:00.250 UTC, is 10:00:00.250 in New York, and on 1 July that wall-clock
    // time is 14:00:00.250 UTC. Keeping the UTC time instead would land on 11:00 local time. The
    // 250 ms show that the part below a second is kept too.
    EXPECT_EQ(DateFieldChipModel::pickedMoment(QDate(2025, 7, 1), tenInJanuary, newYork).toDateTime(),
              QDateTime(QDate(2025, 7, 1), QTime(14, 0, 0, 250), QTimeZone::utc()));
    // The day of a spring change has no 02:30: the first time after the gap.
    const QDateTime halfPastTwo(QDate(2025, 1, 5), QTime(7, 30), QTimeZone::utc());
    // 07:30 UTC in January is 02:30 in New York. On 9 March 2025 clocks there jump from 02:00 to
    // 03:00, so the result is 03:00 local time, or 07:00 UTC. Pushing the missing time on by an
    // hour would give 03:30, or 07:30 UTC, and fail here.
    EXPECT_EQ(DateFieldChipModel::pickedMoment(QDate(2025, 3, 9), halfPastTwo, newYork).toDateTime(),
              QDateTime(QDate(2025, 3, 9), QTime(7, 0), QTimeZone::utc()));

    const Values value = stored(QStringLiteral("cf-d"), CustomValue{CustomValue::Date{late.secondsSinceReferenceDate}});
    EXPECT_EQ(DateFieldChipModel::storedDate(value, QStringLiteral("cf-d")), late);
    // A date value can exist without a moment in it, and it then reads as unset, like a missing
    // entry.
    EXPECT_EQ(DateFieldChipModel::storedDate(stored(QStringLiteral("cf-d"), CustomValue{CustomValue::Date{}}),
                                             QStringLiteral("cf-d")),
              std::nullopt);
}

TEST(TextFieldChip, IconAndPlaceholderFollowTheType)
{
    struct Case
    {
        const char *type;
        const char *icon;
        // A QString, unlike the two fields above, because the ellipsis in the URL placeholder is
        // not a Latin-1 character and fromLatin1 would garble it.
        QString placeholder;
    };
    const std::vector<Case> cases{
        {"number", "number.circle", QStringLiteral("0")},
        {"url", "link.circle", QStringLiteral("https://…")},
        {"email", "envelope.circle", QStringLiteral("name@example.com")},
        {"phone", "phone.circle", QStringLiteral("+1 555 000 0000")},
        {"text", "textformat.abc", QStringLiteral("Value")},
        {"short_text", "textformat.abc", QStringLiteral("Value")},
        {"Number", "textformat.abc", QStringLiteral("Value")},
    };
    for (const Case &c : cases) {
        const QString type = QString::fromLatin1(c.type);
        EXPECT_EQ(TextFieldChipModel::icon(type), QString::fromLatin1(c.icon)) << c.type;
        EXPECT_EQ(TextFieldChipModel::placeholder(type), c.placeholder) << c.type;
    }
    // The face shows the text as stored, blanks and all.
    const CustomField contact = field("cf-t", "Contact", "short_text");
    // Of the two blanks after the colon, one belongs to the separator and one to the stored text.
    // Trimming the text would fail here.
    EXPECT_EQ(TextFieldChipModel::face(contact, QStringLiteral(" Robin ")),
              (ChipFace{QStringLiteral("textformat.abc"), QStringLiteral("Contact:  Robin "), std::nullopt, true}));
    EXPECT_EQ(TextFieldChipModel::face(contact, QString()),
              (ChipFace{QStringLiteral("textformat.abc"), QStringLiteral("Contact"), std::nullopt, false}));
    EXPECT_EQ(TextFieldChipModel::accessibilityValue(QString()), QStringLiteral("Not set"));
    EXPECT_EQ(TextFieldChipModel::accessibilityValue(QStringLiteral(" Robin ")), QStringLiteral(" Robin "));
}

TEST(TextFieldChip, TheNumberWarningReadsTheTextWithoutTheUsersLocale)
{
    struct Case
    {
        const char *text;
        bool warns;
    };
    // Outer blanks, an exponent, a leading plus, "inf" and a hexadecimal float (0x1p3 is 1 times 2
    // to the 3rd, so 8) are accepted. Empty text gives no warning, but text made of blanks does. A
    // blank between digits, a unit and digits outside ASCII all warn.
    const std::vector<Case> cases{
        {"", false},     {"12", false},    {" 1.5\t", false}, {"-0", false},  {"1e3", false}, {"0x1p3", false},
        {"+2", false},   {"inf", false},   {"1,5", true},     {"1 000", true}, {"abc", true},  {"   ", true},
        {"12 kg", true}, {"١٢", true},
    };
    // A decimal comma is no decimal separator here, in the C locale as in German.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        // This sets the default for the whole process. If the check parsed by the default locale,
        // "1,5" would pass as a number under German and the row that expects a warning would fail.
        QLocale::setDefault(locale);
        for (const Case &c : cases) {
            const QString text = QString::fromUtf8(c.text);
            EXPECT_EQ(TextFieldChipModel::showsNumberWarning(QStringLiteral("number"), text), c.warns)
                << c.text << " in " << locale.name().toStdString();
            // Only number fields check what is typed.
            EXPECT_FALSE(TextFieldChipModel::showsNumberWarning(QStringLiteral("text"), text)) << c.text;
        }
    }
    // The loop ends with German as the process-wide default, which later tests in the same run
    // would inherit. A failed EXPECT does not leave the function, so this step still runs after a
    // mismatch.
    QLocale::setDefault(QLocale::c());
}

TEST(TextFieldChip, CommittingStoresTheTextAsTypedInTheFieldsCase)
{
    // The type picks the kind of value, not the content: "1,5" triggers the warning, yet it is
    // committed as a Number with its characters unchanged.
    EXPECT_EQ(TextFieldChipModel::committedValue(QStringLiteral("number"), QStringLiteral("1,5")),
              (CustomValue{CustomValue::Number{QStringLiteral("1,5")}}));
    EXPECT_EQ(TextFieldChipModel::committedValue(QStringLiteral("url"), QStringLiteral(" example.com ")),
              (CustomValue{CustomValue::Text{QStringLiteral(" example.com ")}}));
    // What the warning flagged is still stored, and sends nothing.
    EXPECT_EQ(TextFieldChipModel::committedValue(QStringLiteral("number"), QStringLiteral("abc")).jsonValue(), std::nullopt);

    // With both texts empty there is nothing to clear. Text in either argument is enough, and a
    // single blank counts as text.
    EXPECT_FALSE(TextFieldChipModel::canClear(QString(), QString()));
    EXPECT_TRUE(TextFieldChipModel::canClear(QString(), QStringLiteral(" ")));
    EXPECT_TRUE(TextFieldChipModel::canClear(QStringLiteral("x"), QString()));
}
