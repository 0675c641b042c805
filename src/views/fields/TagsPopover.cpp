/*
 * Builds the tags popover and keeps it in step with the draft, the space's tags and the chip's
 * typed text. Clicks on the switches and "Add" change nothing here directly: they write to the
 * draft or the chip, whose signals come back to refreshList() and refreshField(). The chip and the
 * context are held weakly and looked at before use, while the draft is a plain reference and must
 * outlive the popover.
 */
#include "views/fields/TagsPopover.h"

#include "features/capture/ListContext.h"
#include "features/capture/TaskDraft.h"
#include "features/capture/fieldrows/TagsChipModel.h"
#include "views/fields/TagsChip.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {

// The plain name is kept as a property because the box's text has its "&" doubled; lookups and
// comparisons go by the property.
const char *const tagNameProperty = "tagName";

// A check box's text marks a shortcut letter with "&": a name that holds one must show it.
QString literalText(QString text)
{
    // "R&D" becomes "R&&D", which the check box draws as "R&D".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TagsPopover::TagsPopover(TagsChip &chip, TaskDraft &draft, ListContext *context, QWidget *parent)
    : QWidget(parent)
    , m_chip(&chip)
    , m_draft(draft)
    , m_context(context)
{
    setObjectName(QStringLiteral("tagsPopover"));
    setFixedWidth(220);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    m_empty = new QLabel(QStringLiteral("No tags in this Space yet"), this);
    m_empty->setFont(textFont(TextStyle::callout));
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, PopoverColors::secondary(palette()));
    m_empty->setPalette(secondary);
    column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_switches = new QWidget(m_scroll);
    m_switchColumn = new QVBoxLayout(m_switches);
    m_switchColumn->setContentsMargins(0, 0, 0, 0);
    m_switchColumn->setSpacing(4);
    // The stretch stays last and takes the spare height, so the switches keep to the top.
    m_switchColumn->addStretch(1);
    m_scroll->setWidget(m_switches);
    column->addWidget(m_scroll);

    if (context != nullptr) {
        connect(context, &ListContext::tagsChanged, this, &TagsPopover::refreshList);
    }
    connect(&m_draft, &TaskDraft::tagsChanged, this, &TagsPopover::refreshList);
    // The first switches are made before the field, so that the keyboard meets them first.
    refreshList();

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    column->addWidget(divider);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("newTagField"));
    m_field->setPlaceholderText(QStringLiteral("New tag"));
    m_field->setAccessibleName(QStringLiteral("New tag"));
    m_field->setText(chip.newTag());
    // textEdited comes from the user's typing and not from setText(), so text put in by
    // refreshField() is not sent back to the chip.
    connect(m_field, &QLineEdit::textEdited, &chip, &TagsChip::setNewTag);
    connect(m_field, &QLineEdit::returnPressed, this, &TagsPopover::add);
    addRow->addWidget(m_field, 1);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &TagsPopover::add);
    addRow->addWidget(m_add);
    column->addLayout(addRow);

    connect(&chip, &TagsChip::newTagChanged, this, &TagsPopover::refreshField);
    refreshField();
}

QStringList TagsPopover::listedNames() const
{
    QStringList names;
    for (const QCheckBox *box : m_boxes) {
        names.append(box->property(tagNameProperty).toString());
    }
    return names;
}

QCheckBox *TagsPopover::tagSwitch(const QString &name) const
{
    for (QCheckBox *box : m_boxes) {
        if (box->property(tagNameProperty).toString() == name) {
            return box;
        }
    }
    return nullptr;
}

void TagsPopover::refreshList()
{
    // Without a context the list is made from the draft's own tags alone.
    const std::vector<KSTag> spaceTags = m_context ? m_context->tags() : std::vector<KSTag>();
    const std::vector<QString> names = TagsChipModel::listedNames(spaceTags, m_draft.tags());
    // The switches are made again only if the names or their order differ. A click that leaves the
    // names as they were just updates the check marks below, so the switch under the pointer
    // survives it.
    if (listedNames() != QStringList(names.begin(), names.end())) {
        // The switch that had the keyboard keeps it when its name stays listed.
        const QWidget *focused = QApplication::focusWidget();
        QString focusedName;
        for (QCheckBox *box : m_boxes) {
            if (box == focused) {
                focusedName = box->property(tagNameProperty).toString();
            }
            // A switch can be going away from inside its own click.
            box->hide();
            // Deleting at once would destroy the sender while its clicked signal is still running;
            // deleteLater() waits for the event loop.
            box->deleteLater();
        }
        m_boxes.clear();
        for (const QString &name : names) {
            auto *box = new QCheckBox(literalText(name), m_switches);
            box->setProperty(tagNameProperty, name);
            // clicked is emitted for the user's clicks and not for setChecked(), so the loop at
            // the end of refreshList() does not write to the draft. The name is captured by value
            // because `names` is gone when the click comes.
            connect(box, &QCheckBox::clicked, this, [this, name](bool on) {
                TaskDraft::Tags tags = m_draft.tags();
                if (on) {
                    tags.insert(name);
                } else {
                    tags.erase(name);
                }
                m_draft.setTags(tags);
            });
            // Goes in just before the stretch: with two switches and the stretch the count is 3,
            // so the next switch takes index 2.
            m_switchColumn->insertWidget(m_switchColumn->count() - 1, box);
            // Shown now rather than with the next layout pass, so the list's height counts it.
            box->show();
            m_boxes.push_back(box);
            if (name == focusedName) {
                box->setFocus(Qt::OtherFocusReason);
            }
        }
        m_empty->setVisible(names.empty());
        m_scroll->setVisible(!names.empty());
        // As tall as the switches, up to 160 points; beyond that the list scrolls.
        m_scroll->setFixedHeight(std::min(160, m_switchColumn->sizeHint().height()));
        PopoverChip::refit(this);
    }
    for (QCheckBox *box : m_boxes) {
        box->setChecked(m_draft.tags().contains(box->property(tagNameProperty).toString()));
    }
}

bool TagsPopover::focusNextPrevChild(bool next)
{
    // Switches made later join the window's keyboard order at its end: the popover keeps
    // its own, top to bottom, and Tab goes round inside it.
    std::vector<QWidget *> order(m_boxes.begin(), m_boxes.end());
    order.push_back(m_field);
    order.push_back(m_add);
    // Leaves out what cannot take the keyboard now, such as "Add" while the field's text cannot be
    // added.
    std::erase_if(order, [](const QWidget *w) { return !w->isVisible() || !w->isEnabled(); });
    const auto current = std::find(order.begin(), order.end(), QApplication::focusWidget());
    // The keyboard is on none of these widgets, so there is no place to count from and Qt's own
    // order decides.
    if (current == order.end()) {
        return QWidget::focusNextPrevChild(next);
    }
    const auto index = static_cast<std::size_t>(current - order.begin());
    // Going back adds size - 1 instead of subtracting 1, which would wrap the unsigned index below
    // zero. With 5 widgets, back from index 0 gives (0 + 4) % 5 = 4, and forward from 4 gives 0.
    QWidget *target = order[(index + (next ? 1 : order.size() - 1)) % order.size()];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TagsPopover::refreshField()
{
    // While the user types, the chip already holds the same text. Setting it again would move the
    // cursor to the end in the middle of an edit.
    if (m_chip && m_field->text() != m_chip->newTag()) {
        m_field->setText(m_chip->newTag());
    }
    m_add->setEnabled(TagsChipModel::canAdd(m_field->text()));
}

void TagsPopover::add()
{
    if (m_chip) {
        m_chip->addTag();
    }
}

} // namespace kestrik::views
