/*
 * Offers a checkbox for each default task field and for the custom fields of the current list that
 * can be edited. A click writes to one of two sets in the settings, and settingsChanged brings
 * refresh, which sets the checkboxes from the stored sets. followContext moves the fieldsChanged
 * connection to the new list whenever the current context changes, then refreshes. The custom rows
 * are rebuilt when the section computed from the context differs from the one shown; otherwise the
 * existing checkboxes are just updated.
 */
#include "views/settings/FieldVisibilitySettingsView.h"

#include "app/AppState.h"
#include "views/MenuText.h"
#include "views/popover/CappedLabel.h"
#include "views/settings/SettingsForm.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

constexpr int formMinimumHeight = 320;

QString defaultFieldTitle(DefaultField field)
{
    // There is no default case, so a compiler that checks enum switches can point out a field
    // added without a title.
    switch (field) {
    case DefaultField::status: return QStringLiteral("Status");
    case DefaultField::assignee: return QStringLiteral("Assignee");
    case DefaultField::dueDate: return QStringLiteral("Due date");
    case DefaultField::priority: return QStringLiteral("Priority");
    case DefaultField::tags: return QStringLiteral("Tags");
    }
    return {};
}

// A field the composer cannot edit: its name, and at the far end the type to edit it as in
// the service.
QWidget *captionRow(const CustomFieldsSection::Row &field)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("uneditableField"));
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    auto *name = new CappedLabel(field.name, 1, row);
    name->setColor(PopoverColors::secondary(row->palette()));
    layout->addWidget(name, 1, Qt::AlignVCenter);
    auto *caption = new QLabel(field.caption.value_or(QString()), row);
    caption->setObjectName(QStringLiteral("fieldTypeCaption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(textFont(TextStyle::caption));
    QPalette faint = caption->palette();
    faint.setColor(QPalette::WindowText, PopoverColors::tertiary(faint));
    caption->setPalette(faint);
    layout->addWidget(caption, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

FieldVisibilitySettingsView::FieldVisibilitySettingsView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("fieldSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(formMinimumHeight, this);
    layout->addWidget(form);

    m_defaultSection = form->addSection(QStringLiteral("Default Fields"),
                                        QStringLiteral("Hidden fields are left at their Kestrik defaults when a task "
                                                       "is created."));
    for (const auto &[field, raw] : RawValues<DefaultField>::cases) {
        auto *toggle = new QCheckBox(defaultFieldTitle(field));
        const DefaultField shown = field;
        // clicked comes from the user, while setChecked in refresh emits toggled at most.
        // Connecting to toggled would send every redraw back into the settings as a change.
        connect(toggle, &QCheckBox::clicked, this, [this, shown](bool on) { setDefaultFieldVisible(shown, on); });
        m_defaultSection->addRow(toggle);
        m_defaultSwitches.emplace(field, toggle);
    }
    m_customSection = form->addSection();

    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &FieldVisibilitySettingsView::refresh);
    connect(&m_app, &AppState::currentContextChanged, this, &FieldVisibilitySettingsView::followContext);
    // Does the first refresh as well, so it has to come after both sections and the default
    // checkboxes exist.
    followContext();
}

void FieldVisibilitySettingsView::setDefaultFieldVisible(DefaultField field, bool visible)
{
    m_app.settings().mutate([&](AppSettings &settings) {
        if (visible) {
            settings.visibleDefaultFields.insert(field);
        } else {
            settings.visibleDefaultFields.erase(field);
        }
    });
}

// This set holds hidden ids, the reverse of the default fields' set of visible ones. A field whose
// id isn't stored therefore starts ticked: unticking it inserts the id, ticking it again erases
// the id.
void FieldVisibilitySettingsView::setCustomFieldVisible(const QString &fieldID, bool visible)
{
    // One set for every list: the choice follows the field into each list that has it.
    m_app.settings().mutate([&](AppSettings &settings) {
        if (visible) {
            settings.hiddenCustomFieldIDs.erase(fieldID);
        } else {
            settings.hiddenCustomFieldIDs.insert(fieldID);
        }
    });
}

// Gives null for an id without a checkbox, which includes fields shown with a type caption. Don't
// keep the pointer, as a rebuild replaces the checkboxes.
QCheckBox *FieldVisibilitySettingsView::customFieldSwitch(const QString &fieldID) const
{
    const auto found = m_customSwitches.find(fieldID);
    return found != m_customSwitches.end() ? found->second : nullptr;
}

void FieldVisibilitySettingsView::followContext()
{
    if (m_context) {
        // Without this, a list left behind would go on causing refreshes, and returning to it
        // would add a second connection.
        disconnect(m_context, nullptr, this, nullptr);
    }
    m_context = m_app.currentContext();
    if (m_context) {
        connect(m_context, &ListContext::fieldsChanged, this, &FieldVisibilitySettingsView::refresh);
    }
    // Runs without a context too, so that the rows of the previous list don't stay on show.
    refresh();
}

void FieldVisibilitySettingsView::refresh()
{
    const CustomFieldsSection section = CustomFieldsSection::of(m_context.data());
    // m_built forces the first build even if the section equals the initial m_shown, when its
    // header and note would otherwise not be drawn. The section depends on the context alone, so a
    // click on a checkbox doesn't replace that checkbox.
    if (!m_built || section != m_shown) {
        m_built = true;
        m_shown = section;
        rebuildCustomRows();
    }
    const AppSettings settings = m_app.settings().settings();
    for (const auto &[field, toggle] : m_defaultSwitches) {
        toggle->setChecked(settings.visibleDefaultFields.count(field) > 0);
    }
    for (const auto &[id, toggle] : m_customSwitches) {
        // Ticked means absent from the set here, whereas the loop above ticks what is present.
        toggle->setChecked(settings.hiddenCustomFieldIDs.count(id) == 0);
    }
}

void FieldVisibilitySettingsView::rebuildCustomRows()
{
    m_customSection->clearRows();
    // Emptied along with the rows, because refresh walks this map right after the rebuild and has
    // to meet current checkboxes there.
    m_customSwitches.clear();
    m_customSection->setHeader(m_shown.header);
    m_customSection->setFooter(m_shown.footer.value_or(QString()));
    if (m_shown.note) {
        m_customSection->addRow(FormSection::noteLabel(*m_shown.note));
    }
    for (const CustomFieldsSection::Row &field : m_shown.rows) {
        // A caption marks a field that can't be edited here. It gets a plain row and no entry in
        // the map, so refresh has nothing to tick for it.
        if (field.caption) {
            m_customSection->addRow(captionRow(field));
            continue;
        }
        // Field names are the service's text: shown as written, an "&" included.
        auto *toggle = new QCheckBox(literalMenuText(field.name));
        toggle->setObjectName(QStringLiteral("customFieldSwitch"));
        const QString id = field.id;
        connect(toggle, &QCheckBox::clicked, this, [this, id](bool on) { setCustomFieldVisible(id, on); });
        m_customSection->addRow(toggle);
        m_customSwitches.emplace(field.id, toggle);
    }
}

} // namespace kestrik::views
