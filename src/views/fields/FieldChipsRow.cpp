/*
 * Keeps a flow of chips in step with the settings and the list's fields. Both change signals end
 * in rebuild(), which works out the items, splits them into row and overflow, carries over the
 * chips of unchanged items and discards the rest. m_items and m_chips hold the result of the last
 * rebuild and are what the next one compares against. The flow layout is the record of order from
 * which chips(), the captions and the tab order are read.
 */
#include "views/fields/FieldChipsRow.h"

#include "app/AppState.h"
#include "views/FlowLayout.h"
#include "views/fields/FieldChip.h"
#include "views/fields/MoreFieldsChip.h"

#include <algorithm>

namespace kestrik::views {

namespace {

void discard(QWidget *chip)
{
    // It may be the sender of what changed the row.
    chip->hide();
    // Deletion waits for the event loop, so a signal of this chip that led here can still return
    // into it.
    chip->deleteLater();
}

} // namespace

FieldChipsRow::FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, QWidget *parent)
    : FieldChipsRow(app, context, showCustomFields, WallClock::system(), parent)
{
}

FieldChipsRow::FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, WallClock clock,
                             QWidget *parent)
    : QWidget(parent)
    , m_environment{&app, &context, std::move(clock)}
    , m_showCustomFields(showCustomFields)
    , m_flow(new FlowLayout(this, 6))
{
    setObjectName(QStringLiteral("fieldChipsRow"));
    m_flow->setContentsMargins(0, 0, 0, 0);
    connect(&context, &ListContext::fieldsChanged, this, &FieldChipsRow::rebuild);
    connect(&app.settings(), &SettingsStore::settingsChanged, this, &FieldChipsRow::rebuild);
    rebuild();
}

QList<QWidget *> FieldChipsRow::chips() const
{
    QList<QWidget *> shown;
    for (int i = 0; i < m_flow->count(); ++i) {
        shown.append(m_flow->itemAt(i)->widget());
    }
    return shown;
}

QStringList FieldChipsRow::chipTexts() const
{
    QStringList texts;
    for (QWidget *widget : chips()) {
        if (const auto *chip = qobject_cast<FieldChip *>(widget)) {
            texts.append(chip->face().text);
        }
    }
    return texts;
}

QWidget *FieldChipsRow::chip(const QString &itemID) const
{
    // Items in the overflow have no entry here, so their ids give null just as unknown ids do.
    const auto found = m_chips.find(itemID);
    return found != m_chips.end() ? found->second : nullptr;
}

void FieldChipsRow::rebuild()
{
    // A settings change can arrive after the list's context is gone; the row then stays as it was.
    if (m_environment.context.isNull()) {
        return;
    }
    const AppSettings settings = m_environment.app->settings().settings();
    std::vector<ComposerFieldItem> items =
        composerFieldItems(settings.visibleDefaultFields, settings.hiddenCustomFieldIDs,
                           m_environment.context->fields(), m_showCustomFields);
    // Most settings changes are about something else.
    if (m_built && items == m_items) {
        return;
    }
    m_built = true;
    const FieldRowSplit split = splitFieldRow(items);
    // Only the layout items are deleted. The widgets remain children of the row and can be added
    // again below.
    while (QLayoutItem *taken = m_flow->takeAt(0)) {
        delete taken;
    }

    // Chips of items that stay are kept as they are; an item whose field changed (a custom
    // field renamed) gets a new chip.
    std::map<QString, QWidget *> kept;
    for (const ComposerFieldItem &item : split.shown) {
        const auto old = std::find(m_items.begin(), m_items.end(), item);
        QWidget *chip = nullptr;
        // Both tests count: an item that moves from the overflow into the row is in m_items but
        // has no chip in m_chips.
        if (old != m_items.end() && m_chips.contains(item.id())) {
            chip = m_chips.at(item.id());
            m_chips.erase(item.id());
        } else {
            chip = makeFieldChip(m_environment, item, this);
        }
        if (chip != nullptr) {
            kept.emplace(item.id(), chip);
            m_flow->addWidget(chip);
        }
    }
    // What is left was not carried over: its item went away, moved to the overflow or changed
    // under the same id.
    for (const auto &[id, chip] : m_chips) {
        discard(chip);
    }
    m_chips = std::move(kept);

    if (m_more != nullptr && (split.overflow.empty() || m_more->items() != split.overflow)) {
        discard(m_more);
        m_more = nullptr;
    }
    if (!split.overflow.empty() && m_more == nullptr) {
        m_more = new MoreFieldsChip(m_environment, split.overflow, this);
    }
    if (m_more != nullptr) {
        m_flow->addWidget(m_more);
    }
    m_items = std::move(items);

    // Qt keeps a child added to an already visible parent hidden until it is shown itself.
    for (QWidget *chip : chips()) {
        chip->show();
    }
    orderChips();
    updateGeometry();
}

void FieldChipsRow::placeInTabOrderAfter(QWidget *previous)
{
    m_tabPredecessor = previous;
    orderChips();
}

void FieldChipsRow::orderChips()
{
    // Keyboard order follows the row, whatever order the chips were made in.
    QWidget *previous = m_tabPredecessor;
    // With predecessor P and chips A and B this links P to A, then A to B; without P only the
    // second link is made.
    for (QWidget *chip : chips()) {
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, chip);
        }
        previous = chip;
    }
}

} // namespace kestrik::views
