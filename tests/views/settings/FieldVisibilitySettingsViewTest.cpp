/*
 * Tests the settings tab that switches task fields on and off, against a fake service and a real
 * settings file. The fixture registers the field replies of two lists before the window opens; the
 * tests then click the check boxes and read the outcome from the settings in memory, the stored
 * JSON and the widgets. They cover the built-in fields, the section that follows the selected
 * list, and the hidden ids that lists share. After a list is selected a test has to settle before
 * it reads the rows, since they are filled from a reply that arrives later.
 */
#include "SettingsTestSupport.h"

#include "views/settings/FieldVisibilitySettingsView.h"
#include "views/settings/SettingsForm.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QTest>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Lists L1 and L2 of user 1 share the custom field "cf-area"; L1 also has a field the
// composer cannot edit and one whose name holds an "&".
const std::string l1Fields = R"({"fields":[{"id":"cf-area","name":"Area","type":"drop_down"},)"
                             R"({"id":"cf-score","name":"Score","type":"automatic_progress"},)"
                             R"({"id":"cf-rd","name":"R&D budget","type":"number"}]})";
// Holds only the shared field, so a change made under L1 can be looked up under L2 by the same id.
const std::string l2Fields = R"({"fields":[{"id":"cf-area","name":"Area","type":"drop_down"}]})";

struct FieldsTab : SettingsFixture
{
    void SetUp() override
    {
        // Registered before the base SetUp, so the replies are in place whatever the window asks
        // for while it is built.
        h.fake.on("GET", "list/L1/field", FakeReply::json(l1Fields));
        h.fake.on("GET", "list/L2/field", FakeReply::json(l2Fields));
        SettingsFixture::SetUp();
        showTab(QStringLiteral("Fields"));
    }

    FieldVisibilitySettingsView &tab() const { return *view().fieldsTab(); }

    // A click on the box itself: a check box takes clicks on its box and title only, not on
    // the rest of its row.
    static void flip(QCheckBox *toggle)
    {
        // ASSERT_NE returns from this helper only: on a null toggle the click is skipped, the
        // failure is recorded and the calling test goes on.
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    }
    FormSection &custom() const { return *tab().customFieldsSection(); }
};

} // namespace

TEST_F(FieldsTab, DefaultFieldSwitchesWriteTheSettingsAtOnce)
{
    // The expected state at a first start, three on and two off. The list also drives the clicks
    // further down.
    const std::vector<std::pair<DefaultField, bool>> initially{{DefaultField::status, true},
                                                               {DefaultField::assignee, true},
                                                               {DefaultField::dueDate, true},
                                                               {DefaultField::priority, false},
                                                               {DefaultField::tags, false}};
    QStringList titles;
    for (const auto &[field, on] : initially) {
        EXPECT_EQ(tab().defaultFieldSwitch(field)->isChecked(), on);
        titles << tab().defaultFieldSwitch(field)->text();
    }
    // The titles were fetched field by field in the order of the vector, so this proves which text
    // belongs to which field, not the order of the rows on screen.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Status"), QStringLiteral("Assignee"), QStringLiteral("Due date"),
                                   QStringLiteral("Priority"), QStringLiteral("Tags")}));
    EXPECT_EQ(tab().defaultFieldsSection()->header(), QStringLiteral("Default Fields"));
    saveShot(QStringLiteral("fields-no-list"));

    // All five off: the file holds an empty list, which a new start keeps.
    for (const auto &[field, on] : initially) {
        // Only the three that start on are clicked; a click on Priority or Tags would switch it on
        // and the set would not end up empty.
        if (on) {
            flip(tab().defaultFieldSwitch(field));
        }
    }
    EXPECT_TRUE(h.settings().visibleDefaultFields.empty());
    // A missing key would read as an undefined value, which is not equal to an empty array, so
    // this also proves that the key is written.
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("visibleDefaultFields")), QJsonValue(QJsonArray()));
    EXPECT_TRUE(SettingsStore().settings().visibleDefaultFields.empty()) << "the empty list is read back as such";

    flip(tab().defaultFieldSwitch(DefaultField::tags));
    EXPECT_EQ(h.settings().visibleDefaultFields, std::set<DefaultField>{DefaultField::tags});

    // A change made elsewhere shows at once.
    h.state->settings().mutate([](AppSettings &s) { s.visibleDefaultFields = {DefaultField::priority}; });
    EXPECT_TRUE(tab().defaultFieldSwitch(DefaultField::priority)->isChecked());
    EXPECT_FALSE(tab().defaultFieldSwitch(DefaultField::tags)->isChecked());
}

TEST_F(FieldsTab, TheCustomSectionFollowsTheSelectedListAndItsFields)
{
    EXPECT_EQ(custom().header(), QStringLiteral("Custom Fields"));
    EXPECT_TRUE(custom().footer().isEmpty());
    ASSERT_EQ(custom().rowCount(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(custom().row(0))->text(),
              QStringLiteral("Pick a list in the composer to configure its custom fields."));

    h.signIn(QStringLiteral("ks_alpha"));
    // Until the list's fields arrive it reads as a list without fields.
    Gate fieldsGate;
    // Takes the place of the plain reply from SetUp, so the fields of L1 stay out until the gate
    // is opened.
    h.fake.onHandler("GET", "list/L1/field",
                     fieldsGate.holding([](const RecordedRequest &) { return FakeReply::json(l1Fields); }));
    // Has to come before the selection: entry() is dereferenced at once, so L1 must already be
    // loaded.
    runTask(h.state->hierarchy().loadEntries(QStringLiteral("w1"), false));
    h.state->selectLocation(*h.state->hierarchy().entry(QStringLiteral("L1")));
    settle();
    EXPECT_EQ(custom().header(), QStringLiteral("Custom Fields in “Backlog”"));
    EXPECT_EQ(custom().footer(), QStringLiteral("Visibility is remembered per field across lists."));
    // With any other number of rows the note stays null and the check below fails without a crash,
    // and the test still goes on to open the gate.
    const auto *note = custom().rowCount() == 1 ? qobject_cast<QLabel *>(custom().row(0)) : nullptr;
    EXPECT_TRUE(note && note->text() == QStringLiteral("This list has no custom fields."));
    fieldsGate.open();
    h.settle();
    settle();

    ASSERT_EQ(custom().rowCount(), 3);
    ASSERT_NE(tab().customFieldSwitch(QStringLiteral("cf-area")), nullptr);
    EXPECT_TRUE(tab().customFieldSwitch(QStringLiteral("cf-area"))->isChecked());
    EXPECT_EQ(tab().customFieldSwitch(QStringLiteral("cf-score")), nullptr) << "no switch for what cannot be edited";
    // Rows follow the order of the reply, so row 1 is cf-score. It has a caption in place of a
    // switch, and its type "automatic_progress" is shown with a space for the underscore.
    auto *caption = custom().row(1)->findChild<QLabel *>(QStringLiteral("fieldTypeCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Edit in Kestrik — automatic progress"));
    // The service's name as written: its "&" is no keyboard mnemonic.
    QCheckBox *rd = tab().customFieldSwitch(QStringLiteral("cf-rd"));
    ASSERT_NE(rd, nullptr);
    // A plain "R&D budget" would give Alt+D here; an empty sequence means that the "&" was escaped
    // for the check box.
    EXPECT_TRUE(QKeySequence::mnemonic(rd->text()).isEmpty());
    saveShot(QStringLiteral("fields-list"));
}

TEST_F(FieldsTab, AHiddenCustomFieldStaysHiddenInEveryListThatHasIt)
{
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    settle();
    // An id of a field without a switch stays where it is.
    h.state->settings().mutate([](AppSettings &s) { s.hiddenCustomFieldIDs = {QStringLiteral("cf-score")}; });

    // The setting names what is hidden, the reverse of visibleDefaultFields: switching off adds an
    // id and switching on removes it. So {cf-score} becomes {cf-area, cf-score} here and
    // {cf-score} again under L2.
    flip(tab().customFieldSwitch(QStringLiteral("cf-area")));
    EXPECT_EQ(h.settings().hiddenCustomFieldIDs, (std::set<QString>{QStringLiteral("cf-area"), QStringLiteral("cf-score")}));
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("hiddenCustomFieldIDs")).toArray().size(), 2);

    h.select(QStringLiteral("w1"), QStringLiteral("L2"));
    settle();
    EXPECT_EQ(custom().header(), QStringLiteral("Custom Fields in “Bugs”"));
    ASSERT_NE(tab().customFieldSwitch(QStringLiteral("cf-area")), nullptr);
    EXPECT_FALSE(tab().customFieldSwitch(QStringLiteral("cf-area"))->isChecked());
    flip(tab().customFieldSwitch(QStringLiteral("cf-area")));
    // L2 has no cf-score at all and its id is still kept, so the tab must edit the stored set and
    // not rebuild it from the switches it shows.
    EXPECT_EQ(h.settings().hiddenCustomFieldIDs, std::set<QString>{QStringLiteral("cf-score")});

    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    settle();
    EXPECT_TRUE(tab().customFieldSwitch(QStringLiteral("cf-area"))->isChecked()) << "on again in the first list too";
}
