#include "views/settings/SettingsForm.h"

#include "support/SystemColors.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kestrik::views {

namespace {

// The controls the keyboard stops at, in the order their layouts place them: top to bottom,
// and left to right within a row.
void collectKeyboardStops(const QLayout *layout, std::vector<QWidget *> &stops)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus) {
                stops.push_back(widget);
            } else if (widget->layout()) {
                collectKeyboardStops(widget->layout(), stops);
            }
        } else if (const QLayout *inner = item->layout()) {
            collectKeyboardStops(inner, stops);
        }
    }
}

} // namespace

QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(style));
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, PopoverColors::secondary(muted));
    label->setPalette(muted);
    return label;
}

QToolButton *rowRemoveButton(const QString &symbol, QWidget *parent)
{
    auto *button = new PlainToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab like the row's other controls.
    button->setFocusPolicy(Qt::StrongFocus);
    const int glyph = QFontMetrics(textFont(TextStyle::body)).height();
    button->setIcon(SymbolIcon::icon(symbol, glyph, SystemColors::red()));
    button->setIconSize(QSize(glyph, glyph));
    return button;
}

FormSection::FormSection(const QString &header, const QString &footer, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_header = secondaryLabel(QString(), TextStyle::subheadline, this);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    column->addWidget(m_header);

    m_group = new QFrame(this);
    m_group->setObjectName(QStringLiteral("formGroup"));
    m_group->setStyleSheet(QStringLiteral("QFrame#formGroup { background: palette(base); border-radius: 8px; "
                                          "border: 1px solid rgba(128, 128, 128, 60); }"));
    m_groupColumn = new QVBoxLayout(m_group);
    m_groupColumn->setContentsMargins(0, 2, 0, 2);
    m_groupColumn->setSpacing(0);
    column->addWidget(m_group);

    m_footer = secondaryLabel(QString(), TextStyle::caption, this);
    m_footer->setObjectName(QStringLiteral("sectionFooter"));
    column->addWidget(m_footer);

    setHeader(header);
    setFooter(footer);
}

void FormSection::setHeader(const QString &text)
{
    m_header->setText(text);
    m_header->setVisible(!text.isEmpty());
}

void FormSection::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

QString FormSection::header() const
{
    return m_header->text();
}

QString FormSection::footer() const
{
    return m_footer->text();
}

void FormSection::addRow(QWidget *row)
{
    if (!m_rows.empty()) {
        auto *line = new QFrame(m_group);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 50);"));
        line->setFixedHeight(1);
        m_groupColumn->addWidget(line);
        m_dividers.push_back(line);
    }
    // Every row at the same inset, whatever margins its own layout came with.
    auto *cell = new QWidget(m_group);
    auto *inset = new QHBoxLayout(cell);
    inset->setContentsMargins(12, 6, 12, 6);
    if (row->layout()) {
        row->layout()->setContentsMargins(0, 0, 0, 0);
    }
    inset->addWidget(row);
    m_groupColumn->addWidget(cell);
    // Added to a form already on screen, it shows only when told.
    cell->show();
    m_cells.push_back(cell);
    m_rows.push_back(row);
}

void FormSection::clearRows()
{
    // A row goes with its cell, once control is back in the event loop: a row can be going
    // away from inside its own button's click. Hidden until then, it takes no room.
    for (QWidget *widget : m_cells) {
        widget->hide();
        widget->deleteLater();
    }
    for (QWidget *widget : m_dividers) {
        widget->hide();
        widget->deleteLater();
    }
    m_cells.clear();
    m_rows.clear();
    m_dividers.clear();
}

void FormSection::addBelowFooter(QWidget *widget)
{
    widget->setParent(this);
    layout()->addWidget(widget);
}

void FormSection::setRowVisible(QWidget *row, bool visible)
{
    const auto found = std::find(m_rows.begin(), m_rows.end(), row);
    if (found == m_rows.end()) {
        return;
    }
    m_cells[static_cast<std::size_t>(found - m_rows.begin())]->setVisible(visible);
    // A line only between two rows that show.
    bool shownAbove = false;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const bool shown = !m_cells[i]->isHidden();
        if (i > 0) {
            m_dividers[i - 1]->setVisible(shown && shownAbove);
        }
        shownAbove = shownAbove || shown;
    }
}

QLabel *FormSection::noteLabel(const QString &text, QWidget *parent)
{
    return secondaryLabel(text, TextStyle::body, parent);
}

SettingsForm::SettingsForm(int minimumHeight, QWidget *parent)
    : QScrollArea(parent)
    , m_minimumHeight(minimumHeight)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls take the keyboard; the form only scrolls to the one that has it.
    setFocusPolicy(Qt::NoFocus);
    // The minimum is a hint, not a fixed minimum size: a hidden tab's form must not hold the
    // window at its height.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("settingsFormContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(sectionSpacing);
    m_column->addStretch(1);
    setWidget(m_content);
    m_content->installEventFilter(this);
}

FormSection *SettingsForm::addSection(const QString &header, const QString &footer)
{
    auto *section = new FormSection(header, footer, m_content);
    addPart(section);
    return section;
}

void SettingsForm::addPart(QWidget *part)
{
    part->setParent(m_content);
    // Before the stretch that keeps the sections at the top.
    m_column->insertWidget(m_column->count() - 1, part);
}

QSize SettingsForm::sizeHint() const
{
    // As tall as the sections need, up to most of the screen; the rest scrolls.
    const QSize content = m_content->sizeHint();
    int height = std::max(m_minimumHeight, content.height());
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        height = std::min(height, screen->availableGeometry().height() * 3 / 4);
    }
    return {minimumSizeHint().width(), std::max(height, m_minimumHeight)};
}

bool SettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    // A scroll area does not ask for more room when its content grows; this form does, so
    // that the window can follow its sections.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        followContent();
    }
    if (event->type() == QEvent::Wheel) {
        auto *picker = qobject_cast<QComboBox *>(watched);
        if (picker && !picker->hasFocus()) {
            wheelEvent(static_cast<QWheelEvent *>(event));
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void SettingsForm::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    followContent();
}

void SettingsForm::followContent()
{
    updateGeometry();
    std::vector<QWidget *> stops;
    collectKeyboardStops(m_column, stops);
    // Rows made after the controls below them would otherwise join the order at its end.
    setKeyboardOrder(stops);
    for (QComboBox *picker : m_content->findChildren<QComboBox *>()) {
        // Given the keyboard by a click or Tab, not by the wheel passing over it.
        if (picker->focusPolicy() == Qt::WheelFocus) {
            picker->setFocusPolicy(Qt::StrongFocus);
        }
        picker->installEventFilter(this);
    }
}

QSize SettingsForm::minimumSizeHint() const
{
    // The width the widest row needs, so that no control runs past the edge: the form
    // never scrolls sideways. Wrapped text takes whatever width the rows leave.
    return {m_content->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(), m_minimumHeight};
}

void setKeyboardOrder(const std::vector<QWidget *> &widgets)
{
    for (std::size_t i = 1; i < widgets.size(); ++i) {
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
    }
}

} // namespace kestrik::views
