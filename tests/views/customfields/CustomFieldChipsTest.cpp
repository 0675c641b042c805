// The custom-field chips editing the draft as a person would: menus chosen, boxes ticked,
// popovers opened, typed into and dismissed, under the offscreen platform.

#include "views/fields/FieldChipsTestSupport.h"

#include "views/customfields/CheckboxFieldChip.h"
#include "views/customfields/CustomFieldChip.h"
#include "views/customfields/DateFieldChip.h"
#include "views/customfields/DateFieldPopover.h"
#include "views/customfields/DropdownFieldChip.h"
#include "views/customfields/LabelsFieldChip.h"
#include "views/customfields/TextFieldChip.h"
#include "views/customfields/TextFieldPopover.h"
#include "views/fields/ChipLabel.h"
#include "views/fields/MoreFieldsChip.h"
#include "views/popover/CappedLabel.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// The fields are set in the constructor because GoogleTest runs it before SetUp. A derived fixture
// can replace them in its own constructor, which runs after this one.
struct CustomFieldChips : FieldChipsFixture
{
    CustomFieldChips()
    {
        // The fields carry the edge cases. Area has two options named Kitchen with different ids,
        // one with a label in place of a name, and one with neither. Empty has an empty option
        // list, while Bare has no type_config at all.
        fieldsJson = R"({"fields":[)"
                     R"({"id":"cf-area","name":"Area","type":"drop_down","type_config":{"options":[)"
                     R"({"id":"o1","name":"Kitchen","color":"#AABBCC"},{"id":"o2","label":"Bath"},)"
                     R"({"id":"o3","name":"Kitchen"},{"id":"o4"}]}},)"
                     R"({"id":"cf-labels","name":"Labels","type":"labels","type_config":{"options":[)"
                     R"({"id":"a","name":"Alpha"},{"id":"b","name":"Beta"}]}},)"
                     R"({"id":"cf-done","name":"Done","type":"checkbox"},)"
                     R"({"id":"cf-launch","name":"Launch","type":"date"},)"
                     R"({"id":"cf-estimate","name":"Estimate","type":"number"},)"
                     R"({"id":"cf-contact","name":"Contact","type":"short_text"},)"
                     R"({"id":"cf-empty","name":"Empty","type":"drop_down","type_config":{"options":[]}},)"
                     R"({"id":"cf-bare","name":"Bare","type":"labels"}]})";
    }

    // The chip of the selected list's field `fieldID`, made as the row makes it.
    template<class Chip>
    Chip *chipFor(const char *fieldID)
    {
        // Looks the field up by id and has the real factory build its chip, so a wrong chip type
        // shows up as a failed cast. ASSERT can't be used in a function that returns a value, so
        // failures are only recorded here and callers check for null before using the chip.
        for (const CustomField &field : context().fields()) {
            if (field.id == QLatin1String(fieldID)) {
                auto *chip = qobject_cast<Chip *>(makeCustomFieldChip(*h.state, field, clock(), content));
                EXPECT_NE(chip, nullptr) << fieldID;
                column->addWidget(chip);
                settle();
                return chip;
            }
        }
        ADD_FAILURE() << "no field " << fieldID;
        return nullptr;
    }

    // No entry gives nullopt, so a test can tell a value that was removed from one that is stored
    // but empty.
    std::optional<CustomValue> valueOf(const char *fieldID)
    {
        const auto found = draft().custom().find(QString::fromLatin1(fieldID));
        return found != draft().custom().end() ? std::optional(found->second) : std::nullopt;
    }

    // The old text is deleted with its own key press because keyClicks sends nothing for an empty
    // string: typing "" would otherwise leave the earlier text in place.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        settle();
    }
};

// Options are stored by id alone, so expected values need neither name nor colour.
CustomValue option(const char *id)
{
    return CustomValue{CustomValue::Option{QString::fromLatin1(id)}};
}

} // namespace

TEST_F(CustomFieldChips, DropdownChipChoosesOneOptionByItsId)
{
    auto *chip = chipFor<DropdownFieldChip>("cf-area");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isEnabled());
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Area"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Not set"));
    // The second option shows its label for want of a name, and the last one, with neither, is
    // listed with empty text. Nothing is stored yet, so there is no "Clear".
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Bath"), QStringLiteral("Kitchen"), QString()}));

    choose(chip, QStringLiteral("Kitchen"));
    EXPECT_EQ(valueOf("cf-area"), option("o1"));
    // The face takes the option's own colour, #AABBCC, along with its name.
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("chevron.down.circle"), QStringLiteral("Area: Kitchen"),
                                      QColor(0xAA, 0xBB, 0xCC), true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Kitchen"));
    // Two options share the name: the check follows the id.
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Kitchen ✓"), QStringLiteral("Bath"), QStringLiteral("Kitchen"), QString(),
                           QStringLiteral("---"), QStringLiteral("Clear")}));
    saveShot(*host, QStringLiteral("custom-dropdown-chosen"));

    // Choosing it again keeps it chosen.
    chip->visibleActions().at(0)->trigger();
    settle();
    EXPECT_EQ(valueOf("cf-area"), option("o1"));
    // Value and check are tested apart: a plain checkable action unticks itself when triggered
    // again, which would leave the menu at odds with the draft.
    EXPECT_TRUE(chip->visibleActions().at(0)->isChecked());

    // The option without a name or label: the face ends after the colon.
    chip->visibleActions().at(3)->trigger();
    settle();
    // This option is reached by position because it has no text to choose it by. It still counts
    // as a choice, so the colon stays.
    EXPECT_EQ(chip->face().text, QStringLiteral("Area: "));
    EXPECT_TRUE(chip->visibleActions().at(3)->isChecked());

    choose(chip, QStringLiteral("Clear"));
    EXPECT_EQ(valueOf("cf-area"), std::nullopt);
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("chevron.down.circle"), QStringLiteral("Area"), std::nullopt, false}));
    // Back from six entries to the four options: the separator and "Clear" go with the value.
    EXPECT_EQ(chip->visibleActions().size(), 4);

    // An option removed since a template stored it: unset on the face, but clearable.
    h.state->setCustomValue(option("gone"), QStringLiteral("cf-area"));
    // The draft now holds an id that matches none of the four options.
    settle();
    EXPECT_EQ(chip->face().text, QStringLiteral("Area"));
    EXPECT_FALSE(chip->face().isActive);
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Not set"));
    // No option is ticked, yet "Clear" is there: it depends on a stored value, not on a match
    // among the options. Otherwise a stale value could not be removed from the menu.
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Bath"), QStringLiteral("Kitchen"), QString(),
                           QStringLiteral("---"), QStringLiteral("Clear")}));
}

TEST_F(CustomFieldChips, LabelsChipSwitchesOptionsAndKeepsUnknownIds)
{
    auto *chip = chipFor<LabelsFieldChip>("cf-labels");
    ASSERT_NE(chip, nullptr);
    choose(chip, QStringLiteral("Alpha"));
    choose(chip, QStringLiteral("Beta"));
    // The ids are kept in the order they were chosen.
    EXPECT_EQ(valueOf("cf-labels"), (CustomValue{CustomValue::Labels{{QStringLiteral("a"), QStringLiteral("b")}}}));
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("tag.circle"), QStringLiteral("Labels: 2"), std::nullopt, true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("2 selected"));

    // An id the field no longer offers stays, counted, while others switch.
    h.state->setCustomValue(CustomValue{CustomValue::Labels{{QStringLiteral("a"), QStringLiteral("gone")}}},
                            QStringLiteral("cf-labels"));
    settle();
    // The count is of stored ids, not of ticked options: Alpha is ticked and "gone" is not in the
    // menu, which makes 2.
    EXPECT_EQ(chip->face().text, QStringLiteral("Labels: 2"));
    // chopped(2) drops the space and the tick, leaving "Alpha": choose() is given the option's
    // plain text even when it is ticked.
    choose(chip, QStringLiteral("Alpha ✓").chopped(2));
    EXPECT_EQ(valueOf("cf-labels"), (CustomValue{CustomValue::Labels{{QStringLiteral("gone")}}}));
    // Neither option is ticked, but the unknown id is still stored, so "Clear" remains.
    EXPECT_EQ(actionTexts(chip->visibleActions()),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("---"), QStringLiteral("Clear")}));
    choose(chip, QStringLiteral("Clear"));
    EXPECT_EQ(valueOf("cf-labels"), std::nullopt);

    // Switching the only label off removes the value.
    choose(chip, QStringLiteral("Beta"));
    choose(chip, QStringLiteral("Beta ✓").chopped(2));
    // The entry is erased, not left as an empty list. With nothing stored, "Clear" goes too and
    // the menu is back to its two options.
    EXPECT_EQ(valueOf("cf-labels"), std::nullopt);
    EXPECT_EQ(chip->face().text, QStringLiteral("Labels"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("0 selected"));
    EXPECT_EQ(chip->visibleActions().size(), 2);
}

TEST_F(CustomFieldChips, OptionChipsWithoutOptionsCannotBeOpened)
{
    // One field has an empty option list and the other none at all; both must end up disabled.
    auto *dropdown = chipFor<DropdownFieldChip>("cf-empty");
    auto *labels = chipFor<LabelsFieldChip>("cf-bare");
    ASSERT_NE(dropdown, nullptr);
    ASSERT_NE(labels, nullptr);
    // Values a template stored stay as they are and still show.
    h.state->setCustomValue(option("x"), QStringLiteral("cf-empty"));
    h.state->setCustomValue(CustomValue{CustomValue::Labels{{QStringLiteral("x"), QStringLiteral("y")}}},
                            QStringLiteral("cf-bare"));
    settle();
    // The two chips have different types, so the list names their common base, MenuChip; a bare
    // braced list could not settle on one type.
    for (MenuChip *chip : std::initializer_list<MenuChip *>{dropdown, labels}) {
        EXPECT_FALSE(chip->isEnabled()) << chip->accessibleName().toStdString();
        QTest::mouseClick(chip, Qt::LeftButton);
        settle();
        // Checked as well as isEnabled(), so the test also proves that a click brings up no menu.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << chip->accessibleName().toStdString();
    }
    // Labels can be counted without knowing them. A dropdown needs its option's name, so an
    // unknown id leaves just the field's name.
    EXPECT_EQ(labels->face().text, QStringLiteral("Bare: 2"));
    EXPECT_EQ(dropdown->face().text, QStringLiteral("Empty"));
    // Neither the disabled state nor the clicks removed anything from the draft.
    EXPECT_EQ(draft().custom().size(), 2U);
    saveShot(*host, QStringLiteral("custom-option-chips-without-options"));
}

TEST_F(CustomFieldChips, CheckboxChipTicksAndThenRemovesTheValue)
{
    auto *chip = chipFor<CheckboxFieldChip>("cf-done");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("square"), QStringLiteral("Done"), std::nullopt, false}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Unchecked"));

    QTest::mouseClick(chip, Qt::LeftButton);
    settle();
    EXPECT_EQ(valueOf("cf-done"), (CustomValue{CustomValue::Checkbox{true}}));
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("checkmark.square.fill"), QStringLiteral("Done"), std::nullopt, true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Checked"));
    saveShot(*host, QStringLiteral("custom-checkbox-checked"));

    // The keyboard works it too.
    chip->setFocus();
    QTest::keyClick(chip, Qt::Key_Space);
    settle();
    // Unticking erases the entry instead of storing false, so an unticked box and one never
    // touched are the same in the draft.
    EXPECT_EQ(valueOf("cf-done"), std::nullopt);
    EXPECT_FALSE(chip->face().isActive);
}

TEST_F(CustomFieldChips, DatePopoverStoresTheDayOnlyWhenItIsChanged)
{
    // A text a template left under the date field reads as no date.
    h.state->setCustomValue(CustomValue{CustomValue::Text{QStringLiteral("soon")}}, QStringLiteral("cf-launch"));
    auto *chip = chipFor<DateFieldChip>("cf-launch");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->face(), (ChipFace{QStringLiteral("calendar.circle"), QStringLiteral("Launch"), std::nullopt, false}));
    // Assistive technology hears the field and its date, as for the other chips.
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Launch"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Not set"));

    auto *popover = open<DateFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 240);
    // Today (in New York), shown but not stored.
    EXPECT_EQ(popover->dateField()->date(), QDate(2025, 1, 5));
    // Opening the popover must not count as picking: the date on show is only a starting point,
    // and the old text is still stored.
    EXPECT_EQ(valueOf("cf-launch"), (CustomValue{CustomValue::Text{QStringLiteral("soon")}}));
    // "Clear" goes by a readable date here, so it stays disabled although a text is stored.
    EXPECT_FALSE(popover->clearButton()->isEnabled());
    saveShot(*host, QStringLiteral("custom-date-popover"));

    // Two days on: the day at this hour, replacing the text.
    popover->dateField()->setFocus();
    // The arrow keys step the selected section, so the day has to be selected first; two steps up
    // take January 5 to January 7.
    popover->dateField()->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(popover->dateField(), Qt::Key_Up);
    QTest::keyClick(popover->dateField(), Qt::Key_Up);
    settle();
    // Gives nullopt when nothing is stored, when the value is of another kind, and when the date
    // has no seconds. `value` is kept in a local because `date` points into it.
    const auto stored = [&]() -> std::optional<QDateTime> {
        const auto value = valueOf("cf-launch");
        const auto *date = value ? std::get_if<CustomValue::Date>(&value->value) : nullptr;
        if (date == nullptr || !date->secondsSinceReferenceDate) {
            return std::nullopt;
        }
        return PointInTime::fromSecondsSinceReferenceDate(*date->secondsSinceReferenceDate).toDateTime();
    };
    // The day is the one picked and the time of day comes from the fixture's clock: 15:00 UTC is
    // 10:00 in New York in January, so both zones agree on January 7.
    EXPECT_EQ(stored(), QDateTime(QDate(2025, 1, 7), QTime(15, 0), QTimeZone::utc()));
    EXPECT_EQ(chip->face(),
              (ChipFace{QStringLiteral("calendar.circle"), QStringLiteral("Launch: Jan 7, 2025"), std::nullopt, true}));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Jan 7, 2025"));
    EXPECT_TRUE(popover->clearButton()->isEnabled());
    EXPECT_EQ(host->topOverlay(), popover) << "picking leaves the popover open";

    QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(valueOf("cf-launch"), std::nullopt);
    EXPECT_EQ(chip->face().text, QStringLiteral("Launch"));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Not set"));
    EXPECT_FALSE(popover->clearButton()->isEnabled());
    EXPECT_EQ(host->topOverlay(), popover) << "so does \"Clear\"";
}

TEST_F(CustomFieldChips, NumberPopoverWarnsButStoresWhatIsTyped)
{
    auto *chip = chipFor<TextFieldChip>("cf-estimate");
    ASSERT_NE(chip, nullptr);
    // Number and text fields share this chip and popover; the icon, the placeholder and the
    // warning are what set a number field apart.
    EXPECT_EQ(chip->face().icon, QStringLiteral("number.circle"));
    auto *popover = open<TextFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->textField()->placeholderText(), QStringLiteral("0"));
    EXPECT_EQ(popover->textField()->width(), 220);
    EXPECT_EQ(QApplication::focusWidget(), popover->textField());
    EXPECT_FALSE(popover->numberWarning()->isVisibleTo(popover));
    EXPECT_FALSE(popover->clearButton()->isEnabled()) << "nothing stored, nothing typed";

    struct Case
    {
        const char *typed;
        bool warns;
    };
    // A decimal comma, letters and blanks alone are not numbers. Blanks around a number are
    // accepted, and an empty field is no error.
    for (const Case &c : {Case{"1,5", true}, Case{"abc", true}, Case{"   ", true}, Case{" 2.5 ", false}, Case{"", false}}) {
        type(popover->textField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(popover->numberWarning()->isVisibleTo(popover), c.warns) << '"' << c.typed << '"';
        // The expected state is true for any typed character, so three blanks enable "Clear" while
        // "" disables it. Nothing is stored during these cases, so typing alone decides.
        EXPECT_EQ(popover->clearButton()->isEnabled(), *c.typed != '\0') << '"' << c.typed << '"';
    }
    type(popover->textField(), QStringLiteral("1,5"));
    saveShot(*host, QStringLiteral("custom-number-warning"));
    // The warning does not stop "Done": the text is stored as typed, and sends nothing.
    QTest::mouseClick(popover->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(host->hasOverlay());
    // A number is held as the text typed, which is how one that can't be parsed survives in the
    // draft.
    EXPECT_EQ(valueOf("cf-estimate"), (CustomValue{CustomValue::Number{QStringLiteral("1,5")}}));
    EXPECT_EQ(chip->face().text, QStringLiteral("Estimate: 1,5"));
    // The only value in the draft can't be sent as a number, so the request has no custom fields
    // at all, not an empty list.
    EXPECT_FALSE(draft().buildRequest({}).customFields.has_value());

    // Blanks committed with Return remove the value.
    popover = open<TextFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->textField()->text(), QStringLiteral("1,5"));
    type(popover->textField(), QStringLiteral("  "));
    // The warning shows for blanks too, but Return commits all the same, as "Done" does. Blanks
    // count as no value, so the entry is erased instead of being stored as two spaces.
    EXPECT_TRUE(popover->numberWarning()->isVisibleTo(popover));
    QTest::keyClick(popover->textField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(valueOf("cf-estimate"), std::nullopt);
    EXPECT_EQ(chip->face().text, QStringLiteral("Estimate"));
}

TEST_F(CustomFieldChips, TextPopoverCommitsOnlyByItsOwnButtons)
{
    auto *chip = chipFor<TextFieldChip>("cf-contact");
    ASSERT_NE(chip, nullptr);
    auto *popover = open<TextFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->textField()->placeholderText(), QStringLiteral("Value"));
    EXPECT_FALSE(popover->numberWarning()->isVisibleTo(popover));
    type(popover->textField(), QStringLiteral(" Robin "));
    QTest::keyClick(popover->textField(), Qt::Key_Return);
    settle();
    // Stored and shown as typed; only the value sent is trimmed.
    EXPECT_EQ(valueOf("cf-contact"), (CustomValue{CustomValue::Text{QStringLiteral(" Robin ")}}));
    // Two spaces follow the colon: one from the caption and one from the value itself.
    EXPECT_EQ(chip->face().text, QStringLiteral("Contact:  Robin "));
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral(" Robin "));
    ASSERT_TRUE(draft().buildRequest({}).customFields.has_value());
    // Trimming happens while the request is built, so the draft keeps " Robin " and "Robin" is
    // sent.
    EXPECT_EQ(draft().buildRequest({}).customFields->at(0).value, JSONValue::string(QStringLiteral("Robin")));

    // Typing and then leaving with Escape stores nothing; the next opening starts again
    // from what is stored.
    popover = open<TextFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    type(popover->textField(), QStringLiteral("Sam"));
    // Sent to whichever widget has the focus, as a real key press would be, so Escape has to work
    // from inside the text field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(valueOf("cf-contact"), (CustomValue{CustomValue::Text{QStringLiteral(" Robin ")}}));
    popover = open<TextFieldPopover>(chip);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->textField()->text(), QStringLiteral(" Robin "));

    // "Clear" empties the field, stores nothing and closes.
    ASSERT_TRUE(popover->clearButton()->isEnabled());
    // Here "Clear" takes effect at once and closes the popover, unlike in the date popover, which
    // stays open after it.
    QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(host->hasOverlay());
    EXPECT_EQ(valueOf("cf-contact"), std::nullopt);
    EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("Not set"));
}

TEST_F(CustomFieldChips, ChipsFollowValuesThatArriveFromElsewhere)
{
    auto *area = chipFor<DropdownFieldChip>("cf-area");
    auto *contact = chipFor<TextFieldChip>("cf-contact");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(contact, nullptr);
    // A template fills the draft; a change of list empties it.
    draft().setCustom({{QStringLiteral("cf-area"), option("o2")},
                       {QStringLiteral("cf-contact"), CustomValue{CustomValue::Number{QStringLiteral("42")}}}});
    // Both chips were built before these values existed, so they must follow the draft's changes
    // rather than what they read when made. The contact field is given a Number although its type
    // is text, and the chip shows its text all the same.
    settle();
    EXPECT_EQ(area->face().text, QStringLiteral("Area: Bath"));
    EXPECT_EQ(contact->face().text, QStringLiteral("Contact: 42"));
    draft().clearListSpecificValues();
    settle();
    EXPECT_EQ(area->face().text, QStringLiteral("Area"));
    EXPECT_EQ(contact->face().text, QStringLiteral("Contact"));
}

TEST_F(CustomFieldChips, TheRowAndItsOverflowMakeEditableChips)
{
    showFields({});
    FieldChipsRow *row = makeRow();
    // Five of the eight fields fit in the row. Contact, Empty and Bare are left over, hence "+3".
    EXPECT_EQ(row->chipTexts(), (QStringList{QStringLiteral("Area"), QStringLiteral("Labels"), QStringLiteral("Done"),
                                             QStringLiteral("Launch"), QStringLiteral("Estimate"),
                                             QStringLiteral("More +3")}));
    // Chips in the row are found by the name "custom-" followed by the field's id. The type is
    // checked too, so a chip that merely shows the caption would not pass.
    EXPECT_NE(chipOf<DropdownFieldChip>(row, "custom-cf-area"), nullptr);
    EXPECT_NE(chipOf<CheckboxFieldChip>(row, "custom-cf-done"), nullptr);

    // A text chip behind "More": its own popover opens over the overflow popover.
    MoreFieldsChip *more = row->moreChip();
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    ASSERT_NE(more->popover(), nullptr);
    TextFieldChip *contact = nullptr;
    for (auto *chip : more->popover()->findChildren<TextFieldChip *>()) {
        // Picks the chip by its field's id, so the test doesn't depend on how many text chips the
        // overflow holds or in what order.
        if (chip->field().id == QLatin1String("cf-contact")) {
            contact = chip;
        }
    }
    ASSERT_NE(contact, nullptr);
    auto *popover = open<TextFieldPopover>(contact);
    ASSERT_NE(popover, nullptr);
    type(popover->textField(), QStringLiteral("Robin"));
    saveShot(*host, QStringLiteral("custom-text-in-overflow"));
    QTest::mouseClick(popover->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(valueOf("cf-contact"), (CustomValue{CustomValue::Text{QStringLiteral("Robin")}}));
    // Two popovers were stacked; "Done" closes the upper one and leaves the one that holds the
    // chip, so the chip can still be read below.
    EXPECT_EQ(host->topOverlay(), more->popover()) << "the overflow stays open";
    EXPECT_EQ(contact->face().text, QStringLiteral("Contact: Robin"));
}

namespace {

// One unbroken word of wide letters: with no space to break at, it has to be split between letters
// to fit.
const QString longName = QString(200, QLatin1Char('W'));

// A list whose fields have long names, or take long values.
struct LongCustomFields : CustomFieldChips
{
    // Runs after the base constructor and replaces its fields, still ahead of SetUp.
    LongCustomFields()
    {
        // Adjacent literals are joined before any +, so the name is spliced between two strings.
        // It needs no JSON escaping because it is nothing but the letter W.
        fieldsJson = R"({"fields":[{"id":"cf-site","name":"Site","type":"url"},)"
                     R"({"id":"cf-renewal","name":"Contract renewal date","type":"date"},)"
                     R"({"id":"cf-long","name":")"
                   + longName.toStdString() + R"(","type":"text"}]})";
    }
};

} // namespace

// A caption longer than a chip may be ends in "…"; the tool tip and assistive technology
// have it whole. A long name wraps in its popover, above the field it names.
TEST_F(LongCustomFields, LongCaptionsAreElidedAndLongNamesWrapAboveTheirFields)
{
    auto *site = chipFor<TextFieldChip>("cf-site");
    ASSERT_NE(site, nullptr);
    EXPECT_LT(site->sizeHint().width(), ChipLabel::maximumWidth);
    EXPECT_TRUE(site->toolTip().isEmpty()) << "a caption that fits needs no tool tip";
    // 140 characters, or 146 with "Site: " in front, far more than a chip can show.
    const QString address = QStringLiteral("https://example.com/") + QString(120, QLatin1Char('a'));
    h.state->setCustomValue(CustomValue{CustomValue::Text{address}}, QStringLiteral("cf-site"));
    settle();
    // The hint stops exactly at the maximum, and the width then shows that the layout didn't
    // stretch or squeeze the chip.
    EXPECT_EQ(site->sizeHint().width(), ChipLabel::maximumWidth);
    EXPECT_EQ(site->width(), ChipLabel::maximumWidth);
    EXPECT_EQ(site->toolTip(), QStringLiteral("Site: ") + address);
    EXPECT_EQ(site->accessibleName(), QStringLiteral("Site"));
    EXPECT_EQ(site->accessibleDescription(), address);
    saveShot(*host, QStringLiteral("custom-long-caption"));

    struct Case
    {
        const char *fieldID;
        QString name;
    };
    for (const Case &c : {Case{"cf-long", longName}, Case{"cf-renewal", QStringLiteral("Contract renewal date")}}) {
        SCOPED_TRACE(c.fieldID);
        // PopoverChip is the common base of the text and date chips, so one loop can build either
        // from its field id.
        auto *chip = chipFor<PopoverChip>(c.fieldID);
        ASSERT_NE(chip, nullptr);
        EXPECT_LE(chip->sizeHint().width(), ChipLabel::maximumWidth);
        QTest::mouseClick(chip, Qt::LeftButton);
        settle();
        QWidget *page = chip->popover();
        ASSERT_NE(page, nullptr);
        CappedLabel *heading = nullptr;
        QWidget *field = nullptr;
        // The two popovers have no shared way to reach heading and field, so each is asked by its
        // own type. If neither matches, both stay null and the assertion below stops the test
        // before they are used.
        if (auto *text = qobject_cast<TextFieldPopover *>(page)) {
            heading = text->heading();
            field = text->textField();
        } else if (auto *date = qobject_cast<DateFieldPopover *>(page)) {
            heading = date->heading();
            field = date->dateField();
        }
        ASSERT_NE(heading, nullptr);
        // Narrow enough for the popover, every letter shown, over as many lines as it takes.
        EXPECT_LE(page->width(), 244);
        // The lines are joined with nothing in between, so the result equals the name only if
        // wrapping dropped no letter or space and added no "…".
        EXPECT_EQ(heading->visibleLines(heading->width()).join(QString()), c.name);
        // A heading lower than its wrapped text needs would have its last lines cut off.
        EXPECT_GE(heading->height(), heading->heightForWidth(heading->width()));
        // Above the field, which keeps the width it needs.
        EXPECT_LE(heading->geometry().bottom(), field->geometry().top());
        // A long heading must not squeeze the field below its own minimum, nor, as the next check
        // shows, push it past the edge of the popover.
        EXPECT_GE(field->width(), field->minimumSizeHint().width());
        EXPECT_TRUE(QRect(QPoint(0, 0), page->size()).contains(field->geometry()));
        saveShot(*host, QStringLiteral("custom-long-name-") + QString::fromLatin1(c.fieldID));
        // Closed before the next case, so that its click opens its own popover with no other one
        // in the way.
        chip->closePopover();
        settle();
    }
}
