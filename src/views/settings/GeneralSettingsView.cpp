/*
 * Builds a settings page whose controls read and write the app's settings store. The build methods
 * run once, from the constructor, and collect redraw functions for the pickers and toggles. A
 * user's choice goes into the store through mutate(), and settingsChanged leads back to refresh(),
 * which shows the stored values again; showing them emits none of the signals that write, so the
 * loop ends there. Shortcuts take a longer path: the keys are compared with the other actions'
 * keys and applied to the hot key manager before they are stored. Launch at login lives outside
 * the store and has its own pair of update and show methods.
 */
#include "views/settings/GeneralSettingsView.h"

#include "app/AppState.h"
#include "features/settings/GeneralSettingsChoices.h"
#include "platform/HotKeyManager.h"
#include "platform/LoginItemService.h"
#include "support/BranchNameFormatter.h"
#include "support/SystemColors.h"
#include "views/settings/BookmarkSettingsSection.h"
#include "views/settings/SettingsForm.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kestrik::views {

namespace Choices = GeneralSettingsChoices;

namespace {

constexpr int formMinimumHeight = 320;

// Why a shortcut's keys don't act: the desktop refused them.
QString inUseText(HotKeyPreset preset)
{
    // Used both for a choice refused just now and for stored keys that turn out not to be held, so
    // the two cases read the same.
    return QStringLiteral("%1 is in use by another program.").arg(Choices::hotKeyTitle(preset));
}

// One line of text cut in the middle when it does not fit; text() keeps all of it.
class MiddleElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // A minimum width of 0 lets the layout make the label narrower than its text. With QLabel's
    // own hint a long branch name would force the whole row to be at least that wide.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's painting altogether, so the text is placed by this method and not by the
    // label's alignment or text format. The colour still comes from the palette's WindowText,
    // which is what setSecondary() changes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // The cut is worked out anew at each paint from the current width, so a resize needs no
        // extra handling. Text that fits comes back unchanged.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignRight | Qt::AlignVCenter, shown);
    }
};

// A row of a title and a control at its trailing end, with `note` (when given) on a line of
// its own under them.
QWidget *labelledRow(const QString &title, QWidget *control, int controlStretch = 0, QLabel *note = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout;
    layout->setSpacing(12);
    auto *label = new QLabel(title, row);
    // Plain text keeps a title from being read as markup, which QLabel would otherwise detect by
    // itself.
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(control);
    // Exactly one side takes the spare width. With controlStretch 0 the title gets stretch 1 and
    // pushes the control to the trailing end; with 1, as for the branch name field, the title
    // keeps its own width and the control grows.
    layout->addWidget(label, controlStretch > 0 ? 0 : 1);
    // The control becomes a direct child of the row widget, with or without a note. refresh()
    // counts on this when it hides a facecam row through the picker's parentWidget().
    control->setParent(row);
    layout->addWidget(control, controlStretch);
    control->setAccessibleName(title);
    if (!note) {
        row->setLayout(layout);
        return row;
    }
    // A widget has one top-level layout, so with a note the column takes that place and the title
    // line is nested in it.
    auto *column = new QVBoxLayout(row);
    column->setSpacing(4);
    column->addLayout(layout);
    note->setParent(row);
    column->addWidget(note);
    return row;
}

// A pop-up picker whose rows stand for `rows`; a user's choice calls `write`, and the
// returned refresher shows `read` of the settings (no row when it matches none).
template<class Value>
QComboBox *addPicker(FormSection *section, const QString &title, Choices::Rows<Value> rows,
                     std::function<Value(const AppSettings &)> read, std::function<void(Value)> write,
                     std::vector<std::function<void(const AppSettings &)>> &refreshers, QLabel *note = nullptr)
{
    auto *picker = new QComboBox;
    for (const auto &[text, value] : rows) {
        picker->addItem(text);
    }
    // Only a choice of the user's writes; showing the stored value does not.
    QObject::connect(picker, &QComboBox::activated, picker, [rows, write](int index) {
        // The index is checked before it is used on `rows`, the lambda's own copy; the picker's
        // items were added from the same list, so row and value share an index.
        if (index >= 0 && static_cast<std::size_t>(index) < rows.size()) {
            write(rows[static_cast<std::size_t>(index)].second);
        }
    });
    refreshers.push_back([picker, rows, read](const AppSettings &settings) {
        const Value stored = read(settings);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.second == stored; });
        // The distance from the start is the picker's index: a match on the third row gives 2. A
        // stored value without a row gives -1, which leaves the picker blank and the stored value
        // untouched.
        picker->setCurrentIndex(found == rows.end() ? -1 : static_cast<int>(found - rows.begin()));
    });
    section->addRow(labelledRow(title, picker, 0, note));
    return picker;
}

// Adds a check box that carries its own title, so it needs no labelledRow(). It writes on clicked,
// which setChecked() does not emit, so the refresher can set the state without storing it again.
QCheckBox *addToggle(FormSection *section, const QString &title, std::function<bool(const AppSettings &)> read,
                     std::function<void(bool)> write, std::vector<std::function<void(const AppSettings &)>> &refreshers)
{
    auto *toggle = new QCheckBox(title);
    QObject::connect(toggle, &QCheckBox::clicked, toggle, [write](bool on) { write(on); });
    refreshers.push_back([toggle, read](const AppSettings &settings) { toggle->setChecked(read(settings)); });
    section->addRow(toggle);
    return toggle;
}

// Mutes the widget's text by changing only WindowText in a copy of its palette; the other colours
// stay as they were.
void setSecondary(QWidget *widget)
{
    QPalette muted = widget->palette();
    muted.setColor(QPalette::WindowText, PopoverColors::secondary(muted));
    widget->setPalette(muted);
}

} // namespace

// The order matters here: the builders create the controls, and only then are the signals
// connected and refresh() called, because refresh() uses controls from several builders without
// null checks. The order of the build calls is also the order in which the sections join the form.
GeneralSettingsView::GeneralSettingsView(AppState &app, SettingsServices services, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_services(services.completed())
{
    setObjectName(QStringLiteral("generalSettings"));
    // Read once for the life of the tab.
    m_launchAtLogin = m_services.loginItem->isEnabled();
    // An unset variable reads as an empty string, so the session then counts as not Wayland and no
    // Wayland note is shown.
    m_waylandSession = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(formMinimumHeight, this);
    layout->addWidget(m_form);

    buildShortcuts();
    buildRecordingDefaults();
    buildBadge();
    m_quickLinks = new BookmarkSettingsSection(app);
    m_form->addPart(m_quickLinks);
    buildWorkspace();
    buildBranchNames();
    buildReminderLead();
    buildLaunchAtLogin();

    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &GeneralSettingsView::refresh);
    connect(&m_app.hierarchy(), &HierarchyStore::workspacesChanged, this, &GeneralSettingsView::refresh);
    // The preview names the signed-in user.
    connect(&m_app, &AppState::authStateChanged, this, &GeneralSettingsView::refresh);
    // Fills the page for the first time. The template and workspace pickers have no items at all
    // until this call.
    refresh();
}

// Builds the shortcut pickers and their template pickers. The template pickers don't use
// addPicker(), whose rows are fixed when it is called: their rows are the user's saved templates,
// which refreshTemplates() fills in again on every refresh.
void GeneralSettingsView::buildShortcuts()
{
    // The lambdas below capture `store` by reference and run long after this method has returned.
    // They refer to the store itself and not to this local name, so the store has to outlive the
    // tab's controls.
    auto &store = m_app.settings();
    m_shortcuts = m_form->addSection(
        QStringLiteral("Shortcuts"),
        QStringLiteral("The compose shortcut opens KestrikBar. The screenshot shortcut captures a region, attaches it, "
                       "optionally applies a template, then opens the popover."));
    // The label is passed as null and the refusal as empty; addShortcutPicker() creates the label,
    // and chooseShortcut() sets the refusal later.
    m_composeHotKey = addShortcutPicker(m_shortcuts, {HotKeyID::compose, &AppSettings::hotKeyPreset,
                                                      &platform::HotKeyManager::applyCompose,
                                                      QStringLiteral("New task from anywhere"), nullptr, {}});
    m_screenshotHotKey = addShortcutPicker(m_shortcuts, {HotKeyID::screenshot, &AppSettings::screenshotHotKeyPreset,
                                                         &platform::HotKeyManager::applyScreenshot,
                                                         QStringLiteral("Screenshot capture"), nullptr, {}});
    m_screenshotTemplate = new QComboBox;
    connect(m_screenshotTemplate, &QComboBox::activated, this, [this, &store](int index) {
        // The “None” row carries a null QUuid, which is stored as an empty optional. A template
        // row carries the template's id, so the choice does not depend on its position in the
        // list.
        const QUuid id = m_screenshotTemplate->itemData(index).toUuid();
        store.mutate([&](AppSettings &s) { s.screenshotTemplateID = id.isNull() ? std::nullopt : std::optional(id); });
    });
    m_shortcuts->addRow(labelledRow(QStringLiteral("Apply template on screenshot"), m_screenshotTemplate));

    m_recording = m_form->addSection(QStringLiteral("Screen Recording"),
                                     QStringLiteral("Records screen and microphone, attaches the video, optionally "
                                                    "applies a template, then opens the popover. Kestrik allows "
                                                    "attachments up to 1 GB."));
    m_recordingHotKey = addShortcutPicker(
        m_recording, {HotKeyID::screenRecording, &AppSettings::screenRecordingHotKeyPreset,
                      &platform::HotKeyManager::applyScreenRecording, QStringLiteral("Screen recording"), nullptr, {}});
    m_recordingTemplate = new QComboBox;
    connect(m_recordingTemplate, &QComboBox::activated, this, [this, &store](int index) {
        const QUuid id = m_recordingTemplate->itemData(index).toUuid();
        store.mutate(
            [&](AppSettings &s) { s.screenRecordingTemplateID = id.isNull() ? std::nullopt : std::optional(id); });
    });
    m_recording->addRow(labelledRow(QStringLiteral("Apply template on recording"), m_recordingTemplate));
}

// Adds a picker for one shortcut with a message line under it, and records the shortcut in
// m_shortcutPickers, where chooseShortcut() and showShortcutLines() find it. The slot should be
// used once, since lookups take the first match.
QComboBox *GeneralSettingsView::addShortcutPicker(FormSection *section, Shortcut shortcut)
{
    shortcut.line = new QLabel;
    shortcut.line->setTextFormat(Qt::PlainText);
    shortcut.line->setWordWrap(true);
    shortcut.line->setFont(textFont(TextStyle::caption));
    // The member pointer and the slot are copied out so that the lambdas hold values of their own.
    // A pointer to the entry would not do, since adding the next shortcut can move the vector's
    // elements.
    const HotKeyPreset AppSettings::*key = shortcut.key;
    const HotKeyID slot = shortcut.slot;
    QComboBox *picker = addPicker<HotKeyPreset>(
        section, shortcut.title, Choices::hotKeyRows(), [key](const AppSettings &s) { return s.*key; },
        [this, slot](HotKeyPreset preset) { chooseShortcut(slot, preset); }, m_refreshers, shortcut.line);
    // Moved only after addPicker() has used the title and the label, since a move leaves the title
    // unspecified.
    m_shortcutPickers.push_back(std::move(shortcut));
    return picker;
}

// Checks a chosen preset, applies it and then stores it, leaving at the first refusal. The slot
// must belong to a picker that was added, because the entry found for it is used without a check.
// Picking the current row again also comes through here, as activated fires even when the choice
// is unchanged.
void GeneralSettingsView::chooseShortcut(HotKeyID slot, HotKeyPreset preset)
{
    const AppSettings settings = m_app.settings().settings();
    const auto chosen = std::find_if(m_shortcutPickers.begin(), m_shortcutPickers.end(),
                                     [slot](const Shortcut &shortcut) { return shortcut.slot == slot; });
    for (Shortcut &shortcut : m_shortcutPickers) {
        // Refusals are cleared for all the pickers, so at most one is shown, for the latest
        // choice. refresh() does not clear them, so a message survives changes to other settings.
        shortcut.refusal.reset();
    }
    // One press runs every action that holds the keys: each action keeps keys of its own.
    for (const Shortcut &other : m_shortcutPickers) {
        // The disabled preset is exempt, so several actions can be off at once. As an example, if
        // compose stores preset A and the user picks A for the screenshot, this refuses it, names
        // “New task from anywhere” in the message, and neither applies nor stores anything.
        if (other.slot != slot && preset != HotKeyPreset::disabled && settings.*other.key == preset) {
            chosen->refusal = QStringLiteral("%1 is already the shortcut for “%2”.")
                                  .arg(Choices::hotKeyTitle(preset), other.title);
            // The picker shows the stored choice again.
            refresh();
            return;
        }
    }
    // Keys the desktop refuses are refused here too: storing them would give up the keys
    // that work, now and at the next start.
    if (!(m_services.hotKeys->*chosen->apply)(preset)) {
        chosen->refusal = inUseText(preset);
        refresh();
        return;
    }
    // Reached only when apply returned true. `chosen` is still valid, because the vector has not
    // grown or shrunk since the lookup.
    m_app.settings().mutate([&](AppSettings &s) { s.*chosen->key = preset; });
    showShortcutLines();
}

// Works out one message per shortcut, in order of weight: the refusal of the last choice, then
// stored keys the manager does not hold, then the Wayland note. Problems are red and the note is
// muted. A disabled shortcut without a refusal has no message.
void GeneralSettingsView::showShortcutLines()
{
    const AppSettings settings = m_app.settings().settings();
    const platform::HotKeyManager &hotKeys = *m_services.hotKeys;
    for (const Shortcut &shortcut : m_shortcutPickers) {
        const HotKeyPreset preset = settings.*shortcut.key;
        std::optional<QString> problem = shortcut.refusal;
        std::optional<QString> note;
        if (!problem && preset != HotKeyPreset::disabled) {
            // Missing keys count as taken only while the manager is available. When it is not,
            // hasKey() is not consulted, and the Wayland note can still appear.
            if (hotKeys.isAvailable() && !hotKeys.hasKey(shortcut.slot)) {
                problem = inUseText(preset);
            } else if (m_waylandSession) {
                note = QStringLiteral("In a Wayland session this shortcut reaches KestrikBar only while one of its "
                                      "windows has the keyboard.");
            }
        }
        shortcut.line->setText(problem.value_or(note.value_or(QString())));
        // The line is hidden when empty, so that it takes no height in the row.
        shortcut.line->setVisible(problem || note);
        QPalette palette = shortcut.line->palette();
        palette.setColor(QPalette::WindowText, problem ? SystemColors::red() : PopoverColors::secondary(palette));
        shortcut.line->setPalette(palette);
    }
}

QLabel *GeneralSettingsView::shortcutLine(HotKeyID slot) const
{
    for (const Shortcut &shortcut : m_shortcutPickers) {
        if (shortcut.slot == slot) {
            return shortcut.line;
        }
    }
    return nullptr;
}

// Adds the recording defaults, which all follow one pattern: a reader for the refresher and a
// writer that changes one field of the settings.
void GeneralSettingsView::buildRecordingDefaults()
{
    auto &store = m_app.settings();
    auto &refreshers = m_refreshers;
    // Copied into each callback below. The change functions passed to it capture their value by
    // reference, so they are valid only if mutate() runs them before it returns.
    const auto storeWith = [&store](std::function<void(AppSettings &)> change) { store.mutate(change); };
    m_recordingDefaults = m_form->addSection(
        QString(), QStringLiteral("Defaults used when you start a screen recording from the composer, tray icon, or hotkey."));
    // The value type is written out in these calls because the compiler cannot deduce it from
    // lambdas passed where std::function is expected.
    m_quality = addPicker<RecordingQuality>(
        m_recordingDefaults, QStringLiteral("Default quality"), Choices::qualityRows(),
        [](const AppSettings &s) { return s.recordingQuality; },
        [storeWith](RecordingQuality value) { storeWith([&](AppSettings &s) { s.recordingQuality = value; }); },
        refreshers);
    m_microphone = addToggle(
        m_recordingDefaults, QStringLiteral("Record microphone by default"),
        [](const AppSettings &s) { return s.recordingCaptureMicrophone; },
        [storeWith](bool on) { storeWith([&](AppSettings &s) { s.recordingCaptureMicrophone = on; }); }, refreshers);
    m_cursor = addToggle(
        m_recordingDefaults, QStringLiteral("Show cursor by default"),
        [](const AppSettings &s) { return s.recordingShowCursor; },
        [storeWith](bool on) { storeWith([&](AppSettings &s) { s.recordingShowCursor = on; }); }, refreshers);
    m_facecam = addToggle(
        m_recordingDefaults, QStringLiteral("Include facecam by default"),
        [](const AppSettings &s) { return s.recordingIncludeFacecam; },
        [storeWith](bool on) { storeWith([&](AppSettings &s) { s.recordingIncludeFacecam = on; }); }, refreshers);
    // Each facecam picker writes its own field of the stored style and keeps the others.
    m_facecamCorner = addPicker<FacecamCorner>(
        m_recordingDefaults, QStringLiteral("Facecam position"), Choices::facecamCornerRows(),
        [](const AppSettings &s) { return s.recordingFacecamStyle.corner; },
        [storeWith](FacecamCorner value) { storeWith([&](AppSettings &s) { s.recordingFacecamStyle.corner = value; }); },
        refreshers);
    m_facecamShape = addPicker<Choices::FacecamShape>(
        m_recordingDefaults, QStringLiteral("Facecam shape"), Choices::facecamShapeRows(),
        [](const AppSettings &s) { return Choices::facecamShape(s.recordingFacecamStyle.cornerRadius); },
        [storeWith](Choices::FacecamShape shape) {
            storeWith([&](AppSettings &s) { s.recordingFacecamStyle.cornerRadius = Choices::cornerRadius(shape); });
        },
        refreshers);
    m_facecamBackground = addPicker<FacecamBackgroundKind>(
        m_recordingDefaults, QStringLiteral("Facecam background"), Choices::facecamBackgroundRows(),
        [](const AppSettings &s) { return s.recordingFacecamStyle.backgroundKind; },
        [storeWith](FacecamBackgroundKind value) {
            storeWith([&](AppSettings &s) { s.recordingFacecamStyle.backgroundKind = value; });
        },
        refreshers);
    m_maxDuration = addPicker<std::int64_t>(
        m_recordingDefaults, QStringLiteral("Max recording duration"), Choices::maxDurationRows(),
        [](const AppSettings &s) { return s.recordingMaxDurationMinutes; },
        [storeWith](std::int64_t minutes) {
            storeWith([&](AppSettings &s) { s.recordingMaxDurationMinutes = minutes; });
        },
        refreshers);
}

void GeneralSettingsView::buildBadge()
{
    m_badgeSection = m_form->addSection(QString(),
                                        QStringLiteral("Shows overdue and due-today tasks assigned to you next to the icon."));
    // Goes through setShowDueCountBadge() instead of writing the store directly, because the
    // switch must also redraw the badge and may start a new count.
    m_badge = addToggle(
        m_badgeSection, QStringLiteral("Show due count in the panel"),
        [](const AppSettings &s) { return s.showDueCountBadge; }, [this](bool on) { setShowDueCountBadge(on); },
        m_refreshers);
}

void GeneralSettingsView::buildWorkspace()
{
    m_workspaceSection = m_form->addSection(
        QString(), QStringLiteral("Used by the Tasks tab and the global selector until you switch to a different "
                                  "workspace or list."));
    m_workspace = new QComboBox;
    connect(m_workspace, &QComboBox::activated, this, [this](int index) {
        // The id comes from the item's data, so the choice does not depend on the displayed name,
        // and two workspaces of the same name stay distinct.
        const QString id = m_workspace->itemData(index).toString();
        m_app.settings().mutate([&](AppSettings &s) { s.preferredWorkspaceID = id; });
    });
    m_workspaceSection->addRow(labelledRow(QStringLiteral("Default workspace"), m_workspace));
}

void GeneralSettingsView::buildBranchNames()
{
    m_branchSection = m_form->addSection(
        QStringLiteral("Git Branch Names"),
        QStringLiteral("Used by “Copy Git branch name”. Placeholders: :taskId: (includes the KS- prefix or your custom "
                       "task ID, so Kestrik's GitHub integration links the branch to the task), :taskName:, and "
                       ":username:."));
    m_branchFormat = new QLineEdit;
    m_branchFormat->setPlaceholderText(QString::fromLatin1(BranchNameFormatter::defaultTemplate));
    // Every edit is stored exactly as typed.
    connect(m_branchFormat, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_app.settings().mutate([&](AppSettings &s) { s.branchNameFormat = text; });
    });
    m_branchSection->addRow(labelledRow(QStringLiteral("Branch name format"), m_branchFormat, 1));

    auto *preview = new MiddleElidedLabel;
    preview->setObjectName(QStringLiteral("branchNamePreview"));
    preview->setTextFormat(Qt::PlainText);
    // The callout style gives the size, while the system's fixed-width font gives the family. The
    // Monospace hint guides Qt's substitute if that family is not found.
    QFont mono = textFont(TextStyle::callout);
    mono.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    mono.setStyleHint(QFont::Monospace);
    preview->setFont(mono);
    setSecondary(preview);
    m_branchPreview = preview;
    m_branchSection->addRow(labelledRow(QStringLiteral("Preview"), preview, 1));
}

void GeneralSettingsView::buildReminderLead()
{
    m_reminderSection = m_form->addSection(
        QString(), QStringLiteral("Used for local reminder notifications. This does not change the task's due date in "
                                  "Kestrik."));
    m_reminderLead = addPicker<std::int64_t>(
        m_reminderSection, QStringLiteral("Default reminder lead time"), Choices::reminderLeadRows(),
        [](const AppSettings &s) { return s.defaultReminderLeadMinutes; },
        [this](std::int64_t minutes) {
            m_app.settings().mutate([&](AppSettings &s) { s.defaultReminderLeadMinutes = minutes; });
        },
        m_refreshers);
}

// Builds the login switch with an error line under it. Neither is in m_refreshers, so refresh()
// leaves them alone, and showLoginItem() sets their first state here from the value the
// constructor has already read.
void GeneralSettingsView::buildLaunchAtLogin()
{
    m_loginSection = m_form->addSection();
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setSpacing(4);
    m_launchSwitch = new QCheckBox(QStringLiteral("Launch at login"), row);
    // Only the user's changes register or unregister; showing the real state does not.
    connect(m_launchSwitch, &QCheckBox::clicked, this, &GeneralSettingsView::updateLoginItem);
    column->addWidget(m_launchSwitch);
    m_loginError = new QLabel(row);
    m_loginError->setObjectName(QStringLiteral("loginItemError"));
    m_loginError->setTextFormat(Qt::PlainText);
    m_loginError->setWordWrap(true);
    m_loginError->setFont(textFont(TextStyle::caption));
    QPalette red = m_loginError->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_loginError->setPalette(red);
    column->addWidget(m_loginError);
    m_loginSection->addRow(row);
    showLoginItem();
}

void GeneralSettingsView::setShowDueCountBadge(bool on)
{
    m_app.settings().mutate([&](AppSettings &s) { s.showDueCountBadge = on; });
    // updateBadge() returns a callable that may be empty; the second pair of parentheses runs it.
    // The redraw happens at once with the count already known, and refreshDueCount() repeats it
    // when a new count arrives.
    if (m_app.updateBadge()) {
        m_app.updateBadge()();
    }
    if (on) {
        refreshDueCount(QPointer<AppState>(&m_app));
    }
}

// A static coroutine that takes its pointer by value, so nothing in it depends on the view. The
// caller must pass a live app, as the pointer is used before it is first checked.
QCoro::Task<void> GeneralSettingsView::refreshDueCount(QPointer<AppState> app)
{
    // Reads only the state, which lives as long as the program: the tab may close meanwhile.
    const AuthState auth = app->authState();
    // `auth` is a local copy kept in the coroutine's frame, so the user's id stays valid while the
    // call is awaited, even if the sign-in state changes meanwhile. Without a user there is no id
    // to pass, and the other branch is taken.
    if (auth.isSignedIn() && auth.user()) {
        co_await app->myDay()->refreshDueCount(app->activeWorkspaceID(), auth.user()->id);
    } else {
        co_await app->myDay()->refresh(app->activeWorkspaceID(), {});
    }
    // The pointer is checked again because the app may have gone while the coroutine was
    // suspended; QPointer then reads as null.
    if (app && app->updateBadge()) {
        app->updateBadge()();
    }
}

// The click has already flipped the check box when this runs. On success the wanted state is kept;
// on an AppError the service is asked for the actual state, and showLoginItem() moves the switch
// to match.
void GeneralSettingsView::updateLoginItem(bool wanted)
{
    // Cleared first, so that an earlier failure's message does not stay after a successful try.
    m_loginItemError.reset();
    try {
        if (wanted) {
            m_services.loginItem->registerItem();
        } else {
            m_services.loginItem->unregisterItem();
        }
        m_launchAtLogin = wanted;
    } catch (const AppError &error) {
        m_loginItemError = error.errorDescription();
        m_launchAtLogin = m_services.loginItem->isEnabled();
    }
    showLoginItem();
}

void GeneralSettingsView::showLoginItem()
{
    // setChecked() does not emit clicked, so correcting the switch after a failure does not call
    // updateLoginItem() again.
    m_launchSwitch->setChecked(m_launchAtLogin);
    m_loginError->setText(m_loginItemError.value_or(QString()));
    m_loginError->setVisible(m_loginItemError.has_value());
}

QString GeneralSettingsView::branchNamePreview() const
{
    return Choices::branchNamePreview(m_app.settings().settings().branchNameFormat, m_app.authState());
}

QLabel *GeneralSettingsView::branchPreviewLabel() const
{
    // The field is declared as a QWidget pointer because the label's class is local to this source
    // file. The cast holds as long as buildBranchNames() assigns a QLabel or a class derived from
    // it.
    return static_cast<QLabel *>(m_branchPreview);
}

// Brings the controls in line with the settings, the workspaces and the sign-in state. It serves
// all three signals, and chooseShortcut() calls it too, to put a refused picker back on its stored
// value.
void GeneralSettingsView::refresh()
{
    const AppSettings settings = m_app.settings().settings();
    for (const auto &refresher : m_refreshers) {
        refresher(settings);
    }
    refreshTemplates();
    refreshWorkspaces();
    showShortcutLines();
    // The facecam rows belong to the form only while the facecam is included.
    for (QComboBox *picker : {m_facecamCorner, m_facecamShape, m_facecamBackground}) {
        m_recordingDefaults->setRowVisible(picker->parentWidget(), settings.recordingIncludeFacecam);
    }
    // Only a change made elsewhere reaches the field: what is typed here is what is stored.
    if (m_branchFormat->text() != settings.branchNameFormat) {
        m_branchFormat->setText(settings.branchNameFormat);
    }
    static_cast<QLabel *>(m_branchPreview)->setText(branchNamePreview());
}

// Rebuilds both template pickers from the saved templates, so added, renamed and removed templates
// show up. Clearing and filling them does not emit activated, so nothing is stored.
void GeneralSettingsView::refreshTemplates()
{
    const AppSettings settings = m_app.settings().settings();
    const auto show = [&](QComboBox *picker, const std::optional<QUuid> &stored) {
        picker->clear();
        picker->addItem(QStringLiteral("None"), QUuid());
        // Row 0 is “None”. With nothing stored it is chosen; with an id stored the start is -1, so
        // a template that no longer exists shows a blank picker instead of “None”. With two
        // templates and the second stored, the count is 3 when it matches, giving index 2.
        int chosen = stored ? -1 : 0;
        for (const TaskTemplate &saved : settings.templates) {
            picker->addItem(saved.name, saved.id);
            if (stored && saved.id == *stored) {
                chosen = picker->count() - 1;
            }
        }
        picker->setCurrentIndex(chosen);
        picker->setEnabled(!settings.templates.empty());
    };
    show(m_screenshotTemplate, settings.screenshotTemplateID);
    show(m_recordingTemplate, settings.screenRecordingTemplateID);
}

// Rebuilds the workspace picker and hides its section while there are no workspaces. With none
// stored and workspaces A and B, A is shown. A stored id that is not in the list does not fall
// back to A: the index stays -1 and the picker is blank.
void GeneralSettingsView::refreshWorkspaces()
{
    const std::vector<Workspace> &workspaces = m_app.hierarchy().workspaces();
    m_workspaceSection->setVisible(!workspaces.empty());
    const std::optional<QString> stored = m_app.settings().settings().preferredWorkspaceID;
    // Shown as chosen, never stored by showing: the stored one, else the first.
    const std::optional<QString> shown = stored ? stored
                                         : workspaces.empty() ? std::nullopt
                                                              : std::optional(workspaces.front().id);
    m_workspace->clear();
    int chosen = -1;
    for (const Workspace &workspace : workspaces) {
        m_workspace->addItem(workspace.name, workspace.id);
        if (shown && workspace.id == *shown) {
            chosen = m_workspace->count() - 1;
        }
    }
    m_workspace->setCurrentIndex(chosen);
}

} // namespace kestrik::views
