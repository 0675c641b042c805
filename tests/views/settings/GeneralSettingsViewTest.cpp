/*
 * Drives the General settings tab with real clicks, keys and wheel events, and checks what reaches
 * the settings, the settings file, the global shortcuts, the panel badge and the login item. The
 * fixture puts a fake shortcut backend and a fake login item into the services before the window
 * opens, and its counters show which actions ran. Changes are tested both ways: a control writes
 * the settings, and a direct change of the settings has to show in the control once events have
 * settled. Some tests build the window again, because part of the state is read when the tab is
 * made. The fixture at the end sets no fake login item and so works on an autostart entry inside
 * the test's own folders.
 */
#include "SettingsTestSupport.h"

#include "platform/FakeHotKeyBackend.h"
#include "platform/FakeLoginItem.h"
#include "platform/HotKeyManager.h"
#include "platform/XdgAutostartLoginItem.h"
#include "views/settings/BookmarkSettingsSection.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/settings/SettingsForm.h"

#include "kestrik/AppInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Spelled out and not derived from the presets, so a test also fails when a preset maps to other
// keys than its title says.
const QKeyCombination altShiftSpace(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space);
const QKeyCombination altShiftN(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_N);
const QKeyCombination ctrlShiftSpace(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space);

// Sets the name only. The id is the one a new TaskTemplate comes with, and the template test needs
// two calls to give different ids.
TaskTemplate savedTemplate(const QString &name)
{
    TaskTemplate saved;
    saved.name = name;
    return saved;
}

// The shortcut manager, the login item and the counters belong to the fixture and not to the
// window, so they keep their state when a test deletes the window or opens it again.
struct GeneralTab : SettingsFixture
{
    // hotKeys owns this backend through the unique_ptr below; the plain pointer is only for the
    // tests' access and must not be deleted. It has to be declared before hotKeys, whose
    // initializer reads it.
    platform::FakeHotKeyBackend *desktop = new platform::FakeHotKeyBackend;
    platform::HotKeyManager hotKeys{std::unique_ptr<platform::HotKeyBackend>(desktop)};
    // Shared with the services, so a test can set a failure or another state while the window is
    // open and the tab meets it on its next call.
    std::shared_ptr<platform::FakeLoginItem> loginItem = std::make_shared<platform::FakeLoginItem>();
    int composeActions = 0;
    int screenshotActions = 0;
    int badgeRedraws = 0;

    void SetUp() override
    {
        // As the shell does at launch: every slot with its action, "Off" ones included.
        const AppSettings settings = h.settings();
        // With default settings compose starts on Alt+Shift+Space and the other two slots are off.
        // An off slot needs its action all the same: when a test later chooses keys for the
        // screenshot slot, the picker hands over only a preset and the action must already be
        // there.
        hotKeys.registerHotKey(HotKeyID::compose, settings.hotKeyPreset, [this] { ++composeActions; });
        hotKeys.registerHotKey(HotKeyID::screenshot, settings.screenshotHotKeyPreset, [this] { ++screenshotActions; });
        // The action is empty because the tests look only at which keys this slot holds.
        hotKeys.registerHotKey(HotKeyID::screenRecording, settings.screenRecordingHotKeyPreset, [] {});
        h.state->setUpdateBadge([this] { ++badgeRedraws; });
        // Filled in before the base SetUp, since the window is made with these services.
        services.hotKeys = &hotKeys;
        services.loginItem = loginItem;
        SettingsFixture::SetUp();
        showTab(QStringLiteral("General"));
    }

    // Looks the tab up on each call, so it gives the new one after reopen(); a reference kept from
    // before would point to a deleted widget.
    GeneralSettingsView &tab() const { return *view().generalTab(); }

    static void choose(QComboBox *picker, const QString &title) { chooseSettingsRow(picker, title); }

    static QStringList rows(const QComboBox *picker)
    {
        QStringList titles;
        for (int i = 0; i < picker->count(); ++i) {
            titles << picker->itemText(i);
        }
        return titles;
    }

    // Presses `keys` on the desktop and lets the queued action run.
    void press(QKeyCombination keys)
    {
        desktop->press(keys);
        settle();
    }

    // isVisibleTo() asks whether the control would show if the window did. A hidden section around
    // it counts as hidden, while being scrolled out of sight does not.
    [[nodiscard]] bool shown(QWidget *control) const { return control->isVisibleTo(window); }

    // The line under a shortcut picker as shown; empty while hidden.
    [[nodiscard]] QString line(HotKeyID slot) const
    {
        // A visible label without text gives the same empty result as a hidden one, so an empty
        // line means that there is nothing to read under the picker.
        QLabel *label = tab().shortcutLine(slot);
        return shown(label) ? label->text() : QString();
    }

    // The window made anew, as when the settings are opened after a launch.
    void reopen()
    {
        // The old window goes first, so there are never two tabs on the same settings and
        // shortcuts. Registrations in hotKeys are untouched by this.
        delete window.data();
        openWindow();
        showTab(QStringLiteral("General"));
    }
};

// XDG_SESSION_TYPE for as long as the object lives.
class SessionType
{
public:
    explicit SessionType(const QByteArray &type)
        : m_before(qgetenv("XDG_SESSION_TYPE"))
        , m_had(qEnvironmentVariableIsSet("XDG_SESSION_TYPE"))
    {
        // The initializers have read the old state by now. Were the new type set first, the
        // destructor would put that one back.
        qputenv("XDG_SESSION_TYPE", type);
    }
    ~SessionType()
    {
        if (m_had) {
            qputenv("XDG_SESSION_TYPE", m_before);
        } else {
            qunsetenv("XDG_SESSION_TYPE");
        }
    }

private:
    QByteArray m_before;
    // qgetenv() gives an empty array both for an unset variable and for an empty one. This flag
    // tells them apart, so that an unset variable is unset again and not left empty.
    bool m_had;
};

// Clicks a control as a person does, once the form has scrolled it into sight.
void clickInForm(QCheckBox *control)
{
    // Goes on to the topmost parent and does not stop at the first scroll area, so with nested
    // ones each gets to scroll.
    for (QWidget *up = control->parentWidget(); up; up = up->parentWidget()) {
        if (auto *form = qobject_cast<QScrollArea *>(up)) {
            form->ensureWidgetVisible(control);
        }
    }
    // The scrolling moves the control, so its events are run before the click is sent.
    SettingsFixture::settle();
    // On the box: a check box counts only its box and its title as itself.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
    // Callers check settings and counters right after this helper, so what the click queued gets
    // its turn here.
    SettingsFixture::settle();
}

} // namespace

TEST_F(GeneralTab, TheSectionsComeInOrderWithTheirTextsAndDefaults)
{
    EXPECT_EQ(tab().shortcutsSection()->header(), QStringLiteral("Shortcuts"));
    EXPECT_EQ(tab().recordingSection()->header(), QStringLiteral("Screen Recording"));
    EXPECT_TRUE(tab().recordingDefaultsSection()->footer().startsWith(QStringLiteral("Defaults used when you start")));
    EXPECT_EQ(tab().badgeSection()->footer(),
              QStringLiteral("Shows overdue and due-today tasks assigned to you next to the icon."));
    // The desktop's words: a panel with a tray icon, no menu bar.
    EXPECT_EQ(tab().badgeSwitch()->text(), QStringLiteral("Show due count in the panel"));
    EXPECT_EQ(tab().recordingDefaultsSection()->footer(),
              QStringLiteral("Defaults used when you start a screen recording from the composer, tray icon, or hotkey."));
    EXPECT_EQ(tab().branchSection()->header(), QStringLiteral("Git Branch Names"));
    EXPECT_TRUE(tab().reminderSection()->footer().startsWith(QStringLiteral("Used for local reminder notifications.")));
    // Top to bottom as a person reads them, the quick links between the badge and the workspace.
    const std::vector<QWidget *> order{tab().shortcutsSection(), tab().recordingSection(),
                                       tab().recordingDefaultsSection(), tab().badgeSection(),
                                       tab().quickLinks(), tab().branchSection(),
                                       tab().reminderSection(), tab().loginSection()};
    // y() counts from the parent widget, so the comparison is meaningful only while these sections
    // are siblings in the form. It is strict: two sections at the same height fail.
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1]->y(), order[i]->y()) << "section " << i;
    }

    // First start: the settings' defaults.
    EXPECT_EQ(tab().composeHotKeyPicker()->currentText(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(rows(tab().composeHotKeyPicker()),
              (QStringList{QStringLiteral("Alt+Shift+Space"), QStringLiteral("Ctrl+Shift+Space"),
                           QStringLiteral("Super+Shift+Space"), QStringLiteral("Alt+Shift+N"), QStringLiteral("Off")}));
    EXPECT_EQ(tab().screenshotHotKeyPicker()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(tab().screenRecordingHotKeyPicker()->currentText(), QStringLiteral("Off"));
    // "None" is a row of its own and the current one, unlike index -1, which the later tests
    // expect for a stored value that no row stands for.
    EXPECT_EQ(tab().screenshotTemplatePicker()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(tab().screenRecordingTemplatePicker()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(tab().qualityPicker()->currentText(), QStringLiteral("720p"));
    EXPECT_TRUE(tab().microphoneSwitch()->isChecked());
    EXPECT_TRUE(tab().cursorSwitch()->isChecked());
    EXPECT_FALSE(tab().facecamSwitch()->isChecked());
    EXPECT_FALSE(shown(tab().facecamCornerPicker()));
    EXPECT_EQ(tab().maxDurationPicker()->currentText(), QStringLiteral("15 minutes"));
    EXPECT_FALSE(tab().badgeSwitch()->isChecked());
    EXPECT_FALSE(shown(tab().workspaceSection())) << "no workspace loaded before sign-in";
    EXPECT_EQ(tab().branchFormatField()->text(), QStringLiteral(":taskId:_:taskName:_:username:"));
    EXPECT_EQ(tab().reminderLeadPicker()->currentText(), QStringLiteral("15 minutes before"));
    EXPECT_FALSE(tab().launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(shown(tab().loginItemErrorLabel()));
    EXPECT_EQ(window->width(), SettingsView::width);
    saveShot(QStringLiteral("general-defaults"));
}

TEST_F(GeneralTab, AShortcutChangeIsStoredAndTakesItsKeysAtOnceWithTheSameAction)
{
    press(altShiftSpace);
    ASSERT_EQ(composeActions, 1);

    choose(tab().composeHotKeyPicker(), QStringLiteral("Off"));
    EXPECT_EQ(h.settings().hotKeyPreset, HotKeyPreset::disabled);
    // The file holds the name of the preset, not the title "Off" that the picker shows.
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("hotKeyPreset")).toString(), QStringLiteral("disabled"));
    EXPECT_FALSE(hotKeys.hasKey(HotKeyID::compose)) << "Off gives the keys back at once";
    // The same keys as before now reach no slot, so the count stays at 1.
    press(altShiftSpace);
    EXPECT_EQ(composeActions, 1);

    choose(tab().composeHotKeyPicker(), QStringLiteral("Alt+Shift+N"));
    press(altShiftN);
    EXPECT_EQ(composeActions, 2) << "the action the shell installed runs on the new keys";

    // Keys another action already has are refused: the desktop would give one press to both.
    const std::size_t grabs = desktop->grabRequests().size();
    // Compose has held Alt+Shift+N since the last choice. The refusal has to show in three places:
    // the setting stays disabled, the picker goes back to "Off" and the backend gets no further
    // grab request.
    choose(tab().screenshotHotKeyPicker(), QStringLiteral("Alt+Shift+N"));
    EXPECT_EQ(h.settings().screenshotHotKeyPreset, HotKeyPreset::disabled);
    EXPECT_EQ(tab().screenshotHotKeyPicker()->currentText(), QStringLiteral("Off")) << "the choice stays as it was";
    EXPECT_EQ(line(HotKeyID::screenshot),
              QStringLiteral("Alt+Shift+N is already the shortcut for “New task from anywhere”."));
    EXPECT_EQ(desktop->grabRequests().size(), grabs) << "nothing is asked of the desktop";
    // One press still counts for compose alone, from 2 to 3, so the refused choice has not
    // disturbed the slot that owns the keys.
    press(altShiftN);
    EXPECT_EQ(composeActions, 3);
    EXPECT_EQ(screenshotActions, 0);

    choose(tab().screenshotHotKeyPicker(), QStringLiteral("Ctrl+Shift+Space"));
    EXPECT_EQ(line(HotKeyID::screenshot), QString()) << "the next choice takes the line away";
    // The first time that the screenshot action runs: it was registered in SetUp while the slot
    // was off.
    press(ctrlShiftSpace);
    EXPECT_EQ(screenshotActions, 1);
    choose(tab().screenRecordingHotKeyPicker(), QStringLiteral("Super+Shift+Space"));
    // "Super" in the title is Qt's MetaModifier.
    EXPECT_EQ(hotKeys.heldCombination(HotKeyID::screenRecording),
              QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space));

    // A change made elsewhere shows in the picker.
    h.state->settings().mutate([](AppSettings &s) { s.hotKeyPreset = HotKeyPreset::controlShiftSpace; });
    settle();
    EXPECT_EQ(tab().composeHotKeyPicker()->currentText(), QStringLiteral("Ctrl+Shift+Space"));
}

TEST_F(GeneralTab, TheLineUnderAShortcutSaysWhenItsKeysDoNotActEverywhere)
{
    const QString inUse = QStringLiteral("Alt+Shift+Space is in use by another program.");
    const QString wayland =
        QStringLiteral("In a Wayland session this shortcut reaches KestrikBar only while one of its windows has the "
                       "keyboard.");
    // Each case gives the keys held elsewhere, the session type and the expected line. The third
    // one settles the precedence: on Wayland with taken keys, the line about the other program
    // wins.
    const struct
    {
        const char *name;
        std::vector<QKeyCombination> taken;
        QByteArray session;
        QString composeLine;
    } cases[] = {
        {"free keys on X11", {}, "x11", QString()},
        {"keys another program holds", {altShiftSpace}, "x11", inUse},
        {"keys another program holds, on Wayland", {altShiftSpace}, "wayland", inUse},
        {"free keys on Wayland", {}, "wayland", wayland},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before reopen(), so that the new tab meets this session type. It is restored at the
        // end of each round.
        const SessionType session(c.session);
        // As at launch: the shell registers the stored keys, then the settings are opened.
        desktop->setTaken(c.taken);
        // The preset is the same in every round. Applying it again makes the manager try the keys
        // against the new taken list, so setTaken() has to come first.
        hotKeys.applyCompose(h.settings().hotKeyPreset);
        reopen();
        EXPECT_EQ(line(HotKeyID::compose), c.composeLine);
        EXPECT_EQ(line(HotKeyID::screenshot), QString()) << "an action that is off has nothing to say";
        EXPECT_EQ(tab().composeHotKeyPicker()->currentText(), QStringLiteral("Alt+Shift+Space"));
    }
    // The window made for the last case is still open here, though the session type has already
    // been put back.
    saveShot(QStringLiteral("general-shortcut-wayland"));

    // Keys another program holds stay chosen, for the next start; chosen again while still
    // held, they are still stored, and taken once free.
    desktop->setTaken({altShiftSpace});
    hotKeys.applyCompose(h.settings().hotKeyPreset);
    reopen();
    saveShot(QStringLiteral("general-shortcut-in-use"));
    choose(tab().composeHotKeyPicker(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(h.settings().hotKeyPreset, HotKeyPreset::optionShiftSpace);
    // Holds whatever session the tests run in, as the line about the other program comes before
    // the Wayland one.
    EXPECT_EQ(line(HotKeyID::compose), inUse);
    EXPECT_EQ(line(HotKeyID::screenshot), QString());
    desktop->setTaken({});
    // The row is already the current one, so its text does not change. The tab has to act on the
    // choice itself; if it waited for a change of row, the keys that are now free would not be
    // taken.
    choose(tab().composeHotKeyPicker(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_TRUE(hotKeys.hasKey(HotKeyID::compose));
    EXPECT_EQ(line(HotKeyID::compose), QString());
}

TEST_F(GeneralTab, TheWheelOverAPickerWithoutTheKeyboardScrollsTheForm)
{
    QScrollBar *scroll = tab().findChild<SettingsForm *>()->verticalScrollBar();
    // With nothing to scroll, the value would equal the maximum from the start and the scroll
    // check in the loop would pass without proving a thing.
    ASSERT_GT(scroll->maximum(), 0) << "the tab must be taller than its window for this";
    // Shown by a click on its tab, which keeps the keyboard.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QToolButton *generalTab = view().tabs()->button(view().tabs()->currentIndex());
    QTest::mouseClick(generalTab, Qt::LeftButton);
    // The focus has to be on the tab button, because a picker that has it is meant to react to the
    // wheel, as the end of this test shows.
    ASSERT_TRUE(generalTab->hasFocus());
    const AppSettings before = h.settings();
    // Sends the event to the middle of the widget. Qt counts 120 for one notch and a negative
    // value is a turn towards the user, so one notch is (0, -120) and scrolls down.
    const auto wheel = [](QWidget *over, int notches) {
        QWheelEvent event(QPointF(over->width() / 2.0, over->height() / 2.0),
                          QPointF(over->mapToGlobal(QPoint(over->width() / 2, over->height() / 2))), QPoint(),
                          QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
        settle();
    };
    for (QComboBox *picker : {tab().composeHotKeyPicker(), tab().qualityPicker(), tab().reminderLeadPicker()}) {
        SCOPED_TRACE(picker->accessibleName().toStdString());
        const QString shownBefore = picker->currentText();
        const int scrolledBefore = scroll->value();
        wheel(picker, 1);
        EXPECT_EQ(picker->currentText(), shownBefore);
        EXPECT_FALSE(picker->hasFocus()) << "the wheel gives no keyboard";
        // The form may reach its end after a notch or two; from there the value cannot grow, so
        // standing at the maximum counts as well.
        EXPECT_TRUE(scroll->value() > scrolledBefore || scroll->value() == scroll->maximum()) << "the form scrolls";
    }
    // Compares the settings as a whole, so a write to a key that belongs to none of these pickers
    // would show too.
    EXPECT_EQ(h.settings(), before) << "nothing written";
    EXPECT_EQ(hotKeys.heldCombination(HotKeyID::compose), altShiftSpace) << "no other keys taken";

    // Once the picker has the keyboard, the wheel turns it.
    tab().reminderLeadPicker()->setFocus(Qt::TabFocusReason);
    // One notch down is one row down: from the default of 15 minutes to 30.
    wheel(tab().reminderLeadPicker(), 1);
    EXPECT_EQ(h.settings().defaultReminderLeadMinutes, 30);
}

TEST_F(GeneralTab, TheKeyboardGoesThroughTheFormFromTopToBottom)
{
    // Signing in brings the workspace section into the form; its picker has to be a stop for the
    // last check.
    h.signIn(QStringLiteral("ks_alpha"));
    // Quick links made after the tab, as a star in the location picker makes them.
    h.state->settings().mutate([](AppSettings &s) {
        for (int i = 0; i < 2; ++i) {
            s.bookmarks.push_back(Bookmark{QUuid::createUuid(), QStringLiteral("Link %1").arg(i),
                                           QStringLiteral("https://example.com/%1").arg(i)});
        }
    });
    settle();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *content = tab().findChild<SettingsForm *>()->widget();
    QWidget *generalTab = view().tabs()->button(view().tabs()->currentIndex());
    // Starts just outside the form's content, so the first Tab shows where the keyboard enters the
    // page.
    generalTab->setFocus(Qt::TabFocusReason);

    std::vector<QWidget *> stops;
    // The loop normally ends at the first focus outside the content. The bound keeps the test from
    // hanging if the Tab order runs in a circle inside the form.
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ASSERT_FALSE(qobject_cast<QScrollArea *>(focused)) << "the form is no stop of its own";
        if (!content->isAncestorOf(focused)) {
            break;
        }
        stops.push_back(focused);
    }
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front(), tab().composeHotKeyPicker()) << "the first control of the page comes first";
    EXPECT_EQ(stops.back(), tab().launchAtLoginSwitch());
    for (std::size_t i = 1; i < stops.size(); ++i) {
        // The stops sit in different parents, so their own positions cannot be compared. Both are
        // mapped to the content widget.
        const QRect above(stops[i - 1]->mapTo(content, QPoint()), stops[i - 1]->size());
        // QRect::bottom() is top + height - 1. With the upper control at top 100 and 20 high, the
        // next may start at 119 or lower; one that starts higher passes only if it lies further to
        // the right.
        const QRect below(stops[i]->mapTo(content, QPoint()), stops[i]->size());
        // Down the page, or on along the same row.
        EXPECT_TRUE(below.top() >= above.bottom() || (below.top() < above.bottom() && below.left() > above.left()))
            << stops[i - 1]->metaObject()->className() << " then " << stops[i]->metaObject()->className();
    }
    // Gives the position in the Tab order. A widget that never had the focus gets stops.size(),
    // which is larger than the position of any stop.
    const auto at = [&](QWidget *widget) { return std::find(stops.begin(), stops.end(), widget) - stops.begin(); };
    EXPECT_LT(at(tab().badgeSwitch()), at(tab().quickLinks()->newNameField()));
    EXPECT_LT(at(tab().quickLinks()->newNameField()), at(tab().workspacePicker()));
}

TEST_F(GeneralTab, TemplatePickersFollowTheSavedTemplatesAndNoneEmptiesTheKey)
{
    // Without saved templates "None" would be the only choice, so both pickers are disabled.
    EXPECT_FALSE(tab().screenshotTemplatePicker()->isEnabled());
    EXPECT_FALSE(tab().screenRecordingTemplatePicker()->isEnabled());

    const TaskTemplate bug = savedTemplate(QStringLiteral("Bug & report"));
    const TaskTemplate demo = savedTemplate(QStringLiteral("Demo"));
    h.state->settings().mutate([&](AppSettings &s) { s.templates = {bug, demo}; });
    settle();
    ASSERT_TRUE(tab().screenshotTemplatePicker()->isEnabled()) << "the first template enables them while shown";
    // The "&" is compared as part of the plain text: it is neither doubled nor dropped in the
    // rows.
    EXPECT_EQ(rows(tab().screenshotTemplatePicker()),
              (QStringList{QStringLiteral("None"), QStringLiteral("Bug & report"), QStringLiteral("Demo")}));

    choose(tab().screenshotTemplatePicker(), QStringLiteral("Demo"));
    choose(tab().screenRecordingTemplatePicker(), QStringLiteral("Bug & report"));
    EXPECT_EQ(h.settings().screenshotTemplateID, demo.id);
    EXPECT_EQ(h.settings().screenRecordingTemplateID, bug.id);
    // The file holds the id in upper case without braces, while QUuid writes lower case, hence the
    // conversion.
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("screenshotTemplateID")).toString(),
              demo.id.toString(QUuid::WithoutBraces).toUpper());

    choose(tab().screenshotTemplatePicker(), QStringLiteral("None"));
    EXPECT_FALSE(h.settings().screenshotTemplateID.has_value());

    // A stored id of a template deleted since marks no row and stays stored.
    h.state->settings().mutate([&](AppSettings &s) { s.templates = {demo}; });
    settle();
    // Row 0 would be wrong here: it is "None" and would say that no id is stored, while the next
    // check finds the old id still there.
    EXPECT_EQ(tab().screenRecordingTemplatePicker()->currentIndex(), -1);
    EXPECT_EQ(h.settings().screenRecordingTemplateID, bug.id);
}

TEST_F(GeneralTab, RecordingDefaultsWriteTheirKeysAndTheFacecamRowsOnlyWithTheFacecam)
{
    choose(tab().qualityPicker(), QStringLiteral("1080p"));
    // Microphone and cursor both start switched on, so one click each turns them off.
    clickInForm(tab().microphoneSwitch());
    clickInForm(tab().cursorSwitch());
    choose(tab().maxDurationPicker(), QStringLiteral("45 minutes"));
    EXPECT_EQ(h.settings().recordingQuality, RecordingQuality::hd1080);
    EXPECT_FALSE(h.settings().recordingCaptureMicrophone);
    EXPECT_FALSE(h.settings().recordingShowCursor);
    EXPECT_EQ(h.settings().recordingMaxDurationMinutes, 45);
    // Stored under the name of the quality and not under the title "1080p".
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("recordingQuality")).toString(), QStringLiteral("hd1080"));

    clickInForm(tab().facecamSwitch());
    settle();
    ASSERT_TRUE(h.settings().recordingIncludeFacecam);
    for (QWidget *picker : {tab().facecamCornerPicker(), tab().facecamShapePicker(), tab().facecamBackgroundPicker()}) {
        EXPECT_TRUE(shown(picker));
    }
    EXPECT_EQ(tab().facecamCornerPicker()->currentText(), QStringLiteral("Bottom right"));
    EXPECT_EQ(tab().facecamShapePicker()->currentText(), QStringLiteral("Circle"));
    EXPECT_EQ(tab().facecamBackgroundPicker()->currentText(), QStringLiteral("None"));
    saveShot(QStringLiteral("general-facecam"));

    // Each picker writes its own field of the style; the others keep what was stored.
    h.state->settings().mutate([](AppSettings &s) {
        // Changed behind the pickers' backs: none of the choices below may reset the size or the
        // blur radius, which have no picker in this test.
        s.recordingFacecamStyle.cornerRadius = 0.5;
        s.recordingFacecamStyle.sizeFraction = 0.3;
        s.recordingFacecamStyle.blurRadius = 7;
    });
    settle();
    // More values read as "Rounded" than choosing it writes: 0.5 shows as "Rounded", but the
    // choice writes 0.35. Going to "Square" and back therefore ends at 0.35 and not at 0.5.
    EXPECT_EQ(tab().facecamShapePicker()->currentText(), QStringLiteral("Rounded"));
    choose(tab().facecamShapePicker(), QStringLiteral("Square"));
    EXPECT_EQ(h.settings().recordingFacecamStyle.cornerRadius, 0.0);
    choose(tab().facecamShapePicker(), QStringLiteral("Rounded"));
    EXPECT_EQ(h.settings().recordingFacecamStyle.cornerRadius, 0.35);
    choose(tab().facecamCornerPicker(), QStringLiteral("Top left"));
    choose(tab().facecamBackgroundPicker(), QStringLiteral("Custom image"));
    // A copy, kept for the comparison after the facecam has been switched off.
    const FacecamStyle style = h.settings().recordingFacecamStyle;
    EXPECT_EQ(style.corner, FacecamCorner::topLeft);
    EXPECT_EQ(style.backgroundKind, FacecamBackgroundKind::customImage);
    EXPECT_FALSE(style.customImagePath.has_value()) << "no image is chosen here";
    EXPECT_EQ(style.sizeFraction, 0.3);
    EXPECT_EQ(style.blurRadius, 7);

    // Off takes the rows out of the form and keeps their values.
    clickInForm(tab().facecamSwitch());
    settle();
    EXPECT_FALSE(shown(tab().facecamShapePicker()));
    EXPECT_EQ(h.settings().recordingFacecamStyle, style);

    // Values no row stands for (an edited settings file) mark no row and stay stored.
    h.state->settings().mutate([](AppSettings &s) {
        s.recordingMaxDurationMinutes = 20;
        s.defaultReminderLeadMinutes = 7;
    });
    settle();
    // 20 minutes is not on offer. The picker may neither jump to the nearest row nor write one
    // back, which the check of the stored 20 confirms.
    EXPECT_EQ(tab().maxDurationPicker()->currentIndex(), -1);
    EXPECT_EQ(tab().reminderLeadPicker()->currentIndex(), -1);
    EXPECT_EQ(h.settings().recordingMaxDurationMinutes, 20);
    // An unmarked picker can still be used: the choice replaces the stored 7 with 0, the value
    // behind "At due time".
    choose(tab().reminderLeadPicker(), QStringLiteral("At due time"));
    EXPECT_EQ(h.settings().defaultReminderLeadMinutes, 0);
    EXPECT_EQ(rows(tab().reminderLeadPicker()).last(), QStringLiteral("60 minutes before"));
}

TEST_F(GeneralTab, TheBadgeRedrawsAtOnceAndSwitchedOnRefreshesTheCountInTheBackground)
{
    // Signed out: the refresh still runs, without an assignee, for no workspace (which only
    // clears the store: nothing is asked).
    const std::size_t before = h.fake.requests().size();
    clickInForm(tab().badgeSwitch());
    EXPECT_TRUE(h.settings().showDueCountBadge);
    // At least one and not exactly one: clickInForm() settles before it returns, and the refresh
    // may have ended by then with its own redraw.
    EXPECT_GE(badgeRedraws, 1) << "redrawn at once";
    ASSERT_TRUE(spinUntil([&] { return badgeRedraws >= 2; })) << "and again when the refresh ends";
    EXPECT_EQ(h.fake.requests().size(), before);

    clickInForm(tab().badgeSwitch());
    EXPECT_FALSE(h.settings().showDueCountBadge);
    // Two redraws from switching on and one from switching off. The exact count shows that
    // switching off starts no refresh that would redraw once more.
    EXPECT_EQ(badgeRedraws, 3) << "off redraws once";

    h.signIn(QStringLiteral("ks_alpha"));
    // "last_page" ends the paging, so a single request is enough and the count of asked requests
    // below can be exact.
    h.fake.on("GET", "team/w1/task", FakeReply::json(R"({"tasks":[],"last_page":true})"));
    // Signing in may have redrawn the badge too, so the count starts again from zero.
    badgeRedraws = 0;
    clickInForm(tab().badgeSwitch());
    // The window goes while the count is still loading; the refresh ends all the same.
    delete window.data();
    // The second redraw comes from the end of the refresh. The counter belongs to the fixture, so
    // it can still be read though the window is gone.
    ASSERT_TRUE(spinUntil([&] { return badgeRedraws >= 2; }));
    const std::vector<RecordedRequest> asked = h.fake.requestsTo("GET", "team/w1/task");
    ASSERT_EQ(asked.size(), 1u);
    const auto &query = asked.front().queryItems;
    // The items are pairs of name and value; "1" is the id of the user that h.signIn() signs in.
    EXPECT_NE(std::find(query.begin(), query.end(), std::make_pair(std::string("assignees[]"), std::string("1"))),
              query.end())
        << "only the signed-in user's tasks count";
}

TEST_F(GeneralTab, TheDefaultWorkspaceShowsOnceWorkspacesAreLoadedWithoutStoringTheFirst)
{
    h.signIn(QStringLiteral("ks_alpha"));
    settle();
    ASSERT_TRUE(shown(tab().workspaceSection()));
    EXPECT_EQ(rows(tab().workspacePicker()), QStringList{QStringLiteral("Acme")});
    EXPECT_EQ(tab().workspacePicker()->currentText(), QStringLiteral("Acme"));
    EXPECT_FALSE(h.settings().preferredWorkspaceID.has_value()) << "showing the first stores nothing";
    // Chooses the row that is shown already. It has to be stored all the same, as that is how a
    // person turns the shown first workspace into a preference.
    choose(tab().workspacePicker(), QStringLiteral("Acme"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));

    // A stored id that names no loaded workspace marks no row.
    h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("gone"); });
    settle();
    EXPECT_EQ(tab().workspacePicker()->currentIndex(), -1);

    // Signing out leaves no loaded workspaces, so the whole section goes and not only its rows.
    h.state->signOut();
    settle();
    EXPECT_FALSE(shown(tab().workspaceSection()));
}

TEST_F(GeneralTab, TheBranchFormatIsStoredAsTypedAndThePreviewFollowsItAndTheUser)
{
    QLineEdit *field = tab().branchFormatField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral(":taskId:_:taskName:_:username:"));
    // While signed out the preview fills the format with sample values. Spaces inside a value
    // become hyphens; the underscores come from the format itself.
    EXPECT_EQ(tab().branchPreviewLabel()->text(), QStringLiteral("KS-ae27de_Auto-generated-naming_Alex-Morgan"));

    field->selectAll();
    // The placeholders may come in another order and with other separators. The preview drops the
    // blanks at both ends, so " :username:/:taskId: " gives the user, a slash and the id, while
    // the setting keeps the blanks as typed.
    QTest::keyClicks(field, QStringLiteral(" :username:/:taskId: "));
    EXPECT_EQ(h.settings().branchNameFormat, QStringLiteral(" :username:/:taskId: ")) << "stored untrimmed";
    EXPECT_EQ(tab().branchPreviewLabel()->text(), QStringLiteral("Alex-Morgan/KS-ae27de"));

    h.signIn(QStringLiteral("ks_alpha"));
    // Read right after the sign-in without another settle(), so the preview must be up to date by
    // the time h.signIn() returns.
    EXPECT_EQ(tab().branchPreviewLabel()->text(), QStringLiteral("alpha/KS-ae27de")) << "the user, without reopening";

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(h.settings().branchNameFormat, QString());
    // An empty format is stored as empty, but the preview falls back to the default one, the same
    // that the field shows as its placeholder.
    EXPECT_EQ(tab().branchPreviewLabel()->text(), QStringLiteral("KS-ae27de_Auto-generated-naming_alpha"));
}

TEST_F(GeneralTab, LaunchAtLoginRegistersAndAFailureShowsTheSystemsTextAndTheRealState)
{
    QCheckBox *toggle = tab().launchAtLoginSwitch();
    clickInForm(toggle);
    EXPECT_EQ(loginItem->registrations, 1);
    EXPECT_TRUE(tab().launchAtLogin());

    // From here each call on the fake fails with this text. The box is on, so the next click asks
    // to unregister.
    loginItem->failure = QStringLiteral("Couldn't write the file \"x\": Permission denied");
    clickInForm(toggle);
    // The fake counts the attempt even though it fails, which is why the later success brings the
    // count to 2.
    EXPECT_EQ(loginItem->unregistrations, 1);
    EXPECT_TRUE(toggle->isChecked()) << "back to the real state";
    EXPECT_TRUE(shown(tab().loginItemErrorLabel()));
    EXPECT_EQ(tab().loginItemErrorLabel()->text(), *loginItem->failure);
    // The box is set back by code and not by a person. If that went through the same path as a
    // click, it would register a second time.
    EXPECT_EQ(loginItem->registrations, 1) << "setting it back calls nothing";
    saveShot(QStringLiteral("general-login-failed"));

    loginItem->failure.reset();
    // The failed attempt left the item registered and the box checked, so this click asks to
    // unregister once more.
    clickInForm(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shown(tab().loginItemErrorLabel())) << "the next change clears the text";
    EXPECT_EQ(loginItem->unregistrations, 2);

    // The state is read when the tab is made.
    loginItem->enabled = true;
    // The fake was changed directly, without a click, so a newly made tab is needed to show that
    // the state is read from the item.
    delete window.data();
    openWindow();
    showTab(QStringLiteral("General"));
    EXPECT_TRUE(tab().launchAtLoginSwitch()->isChecked());
}

// The desktop's own login item behind the same toggle: the autostart entry of this user.
struct GeneralTabOnThisDesktop : SettingsFixture
{
    // Leaves services.loginItem as the base fixture has it, so the toggle works on the real entry
    // and not on a fake.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        showTab(QStringLiteral("General"));
    }
};

TEST_F(GeneralTabOnThisDesktop, TheLaunchToggleWritesTheUsersAutostartEntry)
{
    // Holding the reference is fine here, as the window is not made anew in this test.
    GeneralSettingsView &tab = *view().generalTab();
    // A second item with the same application id finds the same entry, so the file can be checked
    // apart from the tab's own object.
    const platform::XdgAutostartLoginItem desktop(QString::fromUtf8(appinfo::applicationId), QString());
    // Both asserts stand before the first click, so the test ends before it could write to a path
    // outside its folders or over an existing entry.
    ASSERT_TRUE(desktop.entryPath().startsWith(h.folders.root())) << "in the test's own folders";
    ASSERT_FALSE(QFileInfo::exists(desktop.entryPath()));

    clickInForm(tab.launchAtLoginSwitch());
    EXPECT_TRUE(desktop.isEnabled());
    clickInForm(tab.launchAtLoginSwitch());
    EXPECT_FALSE(desktop.isEnabled());
    // Switching off marks the entry as hidden and does not delete it. The file alone therefore
    // does not tell the state; isEnabled() has to look into it.
    EXPECT_TRUE(QFileInfo::exists(desktop.entryPath())) << "kept, hidden";
    EXPECT_FALSE(tab.loginItemError().has_value());
}
