/*
 * Shows the stored templates as rows with "Edit" and a delete button, or an empty page when there
 * are none. The buttons do not touch the rows: they lead to a change in the settings store, whose
 * settingsChanged signal runs refresh(), and that rebuilds the list. refresh() remembers the
 * templates last shown in m_shown, so unrelated changes leave the rows alone. m_rows follows the
 * order of the stored templates, and the row accessors index into it.
 */
#include "views/templates/TemplateSettingsView.h"

#include "app/AppState.h"
#include "features/templates/TemplateEditing.h"
#include "support/SystemColors.h"
#include "views/popover/CappedLabel.h"
#include "views/settings/SettingsForm.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"
#include "views/templates/EditTemplateSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kestrik::views {

namespace {
// Used for the view's minimum, its size hint and the form, so that the three agree.
constexpr int formMinimumHeight = 280;
} // namespace

// One template: its name over its pinned list (or task name), then "Edit" and a trash
// button that deletes it at once.
class TemplateSettingsView::Row : public QWidget
{
public:
    // The row takes only texts from the template and does not keep it; the callbacks know which
    // template they stand for.
    Row(const TaskTemplate &taskTemplate, std::function<void()> onEdit, std::function<void()> onDelete,
        QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("templateRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(8);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        m_name = new QLabel(taskTemplate.name, this);
        // A label guesses the format by default, so a name that looks like markup would be laid
        // out as such.
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(textFont(TextStyle::body, QFont::Medium));
        text->addWidget(m_name);
        const std::optional<QString> subtitle = TemplateEditing::rowSubtitle(taskTemplate);
        m_subtitle = new CappedLabel(subtitle.value_or(QString()), 1, this);
        m_subtitle->setFont(textFont(TextStyle::caption));
        m_subtitle->setColor(PopoverColors::secondary(palette()));
        // Hidden rather than left empty, because a layout gives a hidden widget no space and the
        // name then stands alone.
        m_subtitle->setVisible(subtitle.has_value());
        text->addWidget(m_subtitle);
        row->addLayout(text, 1);

        m_edit = new QPushButton(QStringLiteral("Edit"), this);
        m_edit->setAutoDefault(false);
        // The button reads the same in each row; the description tells a screen reader which
        // template it belongs to.
        m_edit->setAccessibleDescription(taskTemplate.name);
        connect(m_edit, &QPushButton::clicked, this, [done = std::move(onEdit)] { done(); });
        row->addWidget(m_edit);

        m_delete = new QToolButton(this);
        m_delete->setAutoRaise(true);
        m_delete->setCursor(Qt::PointingHandCursor);
        // The line height of the font sizes the symbol, so it grows with the user's text.
        const int glyph = QFontMetrics(font()).height();
        m_delete->setIcon(SymbolIcon::icon(QStringLiteral("trash"), glyph, SystemColors::red()));
        m_delete->setIconSize(QSize(glyph, glyph));
        m_delete->setToolTip(QStringLiteral("Delete template"));
        m_delete->setAccessibleName(QStringLiteral("Delete"));
        m_delete->setAccessibleDescription(taskTemplate.name);
        connect(m_delete, &QToolButton::clicked, this, [done = std::move(onDelete)] { done(); });
        row->addWidget(m_delete);
    }

    [[nodiscard]] QString name() const { return m_name->text(); }
    // isVisibleTo() asks whether the label itself was hidden, so the answer also holds while the
    // window is not on screen, where isVisible() would be false.
    [[nodiscard]] QString subtitle() const { return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString(); }
    [[nodiscard]] QPushButton *editButton() const { return m_edit; }
    [[nodiscard]] QToolButton *deleteButton() const { return m_delete; }

private:
    QLabel *m_name;
    CappedLabel *m_subtitle;
    QPushButton *m_edit;
    QToolButton *m_delete;
};

TemplateSettingsView::TemplateSettingsView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("templateSettings"));
    setMinimumHeight(formMinimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // No template yet.
    m_emptyPage = new QWidget(m_pages);
    m_emptyPage->setObjectName(QStringLiteral("noTemplates"));
    auto *empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *symbol = new QLabel(m_emptyPage);
    symbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("doc.on.doc"), 40, PopoverColors::secondary(palette()), devicePixelRatioF()));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("No templates"), m_emptyPage);
    title->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    empty->addWidget(title, 0, Qt::AlignHCenter);
    auto *description = secondaryLabel(QStringLiteral("Save a template from the composer menu."), TextStyle::callout,
                                       m_emptyPage);
    description->setAlignment(Qt::AlignHCenter);
    empty->addWidget(description);
    empty->addStretch(1);
    m_pages->addWidget(m_emptyPage);

    // The list: a titled group of rows with a note below, as the other settings forms have.
    auto *form = new SettingsForm(formMinimumHeight, m_pages);
    m_listPage = form;
    m_section = form->addSection(
        QStringLiteral("Templates"),
        QStringLiteral("Templates prefill the composer. A pinned list is selected automatically when applied."));
    // Has to be the second page added: refresh() reaches it as widget(1), behind the empty page at
    // 0.
    m_pages->addWidget(form);

    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &TemplateSettingsView::refresh);
    // The signal only reports later changes, so the templates already stored are shown by this
    // call.
    refresh();
}

QSize TemplateSettingsView::sizeHint() const
{
    // Takes the larger value in each direction: a layout hint of 300 × 500 becomes 460 × 500.
    return QWidget::sizeHint().expandedTo(QSize(460, formMinimumHeight));
}

bool TemplateSettingsView::showsEmptyState() const
{
    return m_pages->currentWidget() == m_emptyPage;
}

QString TemplateSettingsView::rowName(int row) const
{
    // `row` counts from 0 in the order of the stored templates and must be below their number.
    return m_rows.at(static_cast<std::size_t>(row))->name();
}

QString TemplateSettingsView::rowSubtitle(int row) const
{
    return m_rows.at(static_cast<std::size_t>(row))->subtitle();
}

QPushButton *TemplateSettingsView::editButton(int row) const
{
    return m_rows.at(static_cast<std::size_t>(row))->editButton();
}

QToolButton *TemplateSettingsView::deleteButton(int row) const
{
    return m_rows.at(static_cast<std::size_t>(row))->deleteButton();
}

void TemplateSettingsView::refresh()
{
    // A copy, so the loop below does not depend on the store's own list staying unchanged.
    const std::vector<TaskTemplate> templates = m_app.settings().settings().templates;
    // Most settings changes are about something else.
    if (templates == m_shown && (m_rows.size() == templates.size())) {
        // The page is still chosen here: on a first call without templates both lists are empty,
        // and this branch is the one that brings up the empty page.
        m_pages->setCurrentWidget(templates.empty() ? m_emptyPage : m_pages->widget(1));
        return;
    }
    m_shown = templates;
    // Both must be emptied together, since m_rows points to the widgets the section is dropping.
    m_section->clearRows();
    m_rows.clear();
    for (const TaskTemplate &taskTemplate : templates) {
        // Each callback captures its own copy of the template, because the loop's reference ends
        // with this call while the buttons live on. "Edit" therefore starts from the template as
        // the row shows it.
        auto *row = new Row(
            taskTemplate, [this, taskTemplate] { edit(taskTemplate); }, [this, taskTemplate] { remove(taskTemplate); },
            nullptr);
        m_section->addRow(row);
        m_rows.push_back(row);
    }
    m_pages->setCurrentWidget(templates.empty() ? m_emptyPage : m_pages->widget(1));
}

void TemplateSettingsView::edit(const TaskTemplate &taskTemplate)
{
    // One sheet at a time: while one is open, another request leaves it and m_editingTemplate as
    // they are.
    if (m_editSheet) {
        return;
    }
    m_editingTemplate = taskTemplate;
    auto *sheet = new EditTemplateSheet(m_app, taskTemplate, this);
    // A new sheet is made for each edit, so a closed one is destroyed instead of piling up as a
    // child of this view.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editSheet = sheet;
    // However the sheet ends, nothing is being edited any more.
    connect(sheet, &QDialog::finished, this, [this] { m_editingTemplate.reset(); });
    // open() returns at once, which is why the end of the edit is handled through the finished
    // signal.
    sheet->open();
}

void TemplateSettingsView::remove(const TaskTemplate &taskTemplate)
{
    // Only the id counts, so the row's copy need not match the stored template in its other
    // fields. The row itself goes when the store reports the change and refresh() runs.
    m_app.settings().mutate([&](AppSettings &settings) { TemplateEditing::removeTemplate(settings, taskTemplate.id); });
}

} // namespace kestrik::views
