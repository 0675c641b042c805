/*
 * Shows the fields that found no place in the row as one chip with a count, and builds their chips
 * only when its popover opens. The popover lays them out in a flow inside a scroll area of fixed
 * width. Layout requests of the flow lead back to fit(), which sets the height again and has the
 * page and its host follow.
 */
#include "views/fields/MoreFieldsChip.h"

#include "views/FlowLayout.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

constexpr int popoverWidth = 280;
constexpr int popoverMaxHeight = 220;

// The overflow chips in a flow that scrolls once it is taller than the popover may be.
class MoreFieldsPopover : public QWidget
{
public:
    MoreFieldsPopover(const FieldChipEnvironment &environment, const std::vector<ComposerFieldItem> &items)
    {
        setObjectName(QStringLiteral("moreFieldsPopover"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_flow = new QWidget(m_scroll);
        m_flow->setObjectName(QStringLiteral("moreFieldsFlow"));
        auto *flow = new FlowLayout(m_flow, 6);
        flow->setContentsMargins(12, 12, 12, 12);
        for (const ComposerFieldItem &item : items) {
            // A chip is null when its item needs a list context that is gone; such an item is left
            // out of the popover.
            if (QWidget *chip = makeFieldChip(environment, item, m_flow)) {
                chip->setProperty("fieldItemID", item.id());
                flow->addWidget(chip);
            }
        }
        m_scroll->setWidget(m_flow);
        column->addWidget(m_scroll);
        // Installed once the flow is filled, so the filter starts with m_flow and its layout in
        // place.
        m_flow->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A chip whose caption changed takes another width, and the rows may break anew.
        if (watched == m_flow && event->type() == QEvent::LayoutRequest) {
            fit();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // A flow that needs 150 gives a 280 by 150 area; one that needs 400 is held at 220 and
    // scrolls. An unchanged size ends here, so a layout request that alters nothing does not refit
    // the page. The first call comes from the constructor, when the page has no parent and refit()
    // finds no host to update.
    void fit()
    {
        const int height = std::min(popoverMaxHeight, m_flow->layout()->heightForWidth(popoverWidth));
        if (m_scroll->size() != QSize(popoverWidth, height)) {
            m_scroll->setFixedSize(popoverWidth, height);
            PopoverChip::refit(this);
        }
    }

    QScrollArea *m_scroll;
    QWidget *m_flow;
};

} // namespace

MoreFieldsChip::MoreFieldsChip(FieldChipEnvironment environment, std::vector<ComposerFieldItem> items,
                               QWidget *parent)
    : PopoverChip(parent)
    , m_environment(std::move(environment))
    , m_items(std::move(items))
{
    setObjectName(QStringLiteral("moreFieldsChip"));
    // Counts m_items, since the parameter has been moved from by now.
    const QString text = moreFieldsText(m_items.size());
    setFace(ChipFace{QStringLiteral("ellipsis.circle"), text, std::nullopt, false});
    setAccessibleName(text);
}

QWidget *MoreFieldsChip::makePopover()
{
    return new MoreFieldsPopover(m_environment, m_items);
}

} // namespace kestrik::views
