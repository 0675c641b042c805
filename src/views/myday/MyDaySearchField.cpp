/*
 * Lays out an icon, a frameless line edit and a clear button in one row, and paints the rounded
 * face behind them. The edit's text alone decides whether the button shows, so pressing the button
 * hides it too, by way of the emptied edit.
 */
#include "views/myday/MyDaySearchField.h"

#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

namespace {
constexpr qreal cornerRadius = 8;
// The face: the text colour this faint reads on light and dark themes alike.
constexpr qreal faceOpacity = 0.05;
} // namespace

MyDaySearchField::MyDaySearchField(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("myDaySearch"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);

    const QColor secondary = PopoverColors::secondary(palette());
    const int symbol = QFontMetrics(textFont(TextStyle::body)).height() - 2;
    m_glass = new QLabel(this);
    m_glass->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), symbol, secondary, devicePixelRatioF()));
    row->addWidget(m_glass);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("myDaySearchText"));
    m_edit->setFrame(false);
    m_edit->setAccessibleName(QStringLiteral("Search tasks"));
    m_edit->setFont(textFont(TextStyle::body));
    // The field lies on this widget's face.
    QPalette clear = m_edit->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(clear);
    // The stretch gives the edit all spare width, which keeps the clear button at the right edge.
    row->addWidget(m_edit, 1);

    m_clear = new PlainToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearMyDaySearch"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), symbol, secondary));
    m_clear->setIconSize(QSize(symbol, symbol));
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->hide();
    row->addWidget(m_clear);

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        // The pressed button has just been hidden, so the focus goes back to the edit and typing
        // can go on.
        m_edit->setFocus(Qt::OtherFocusReason);
    });
    // Focus given to this widget as a whole lands in the edit.
    setFocusProxy(m_edit);
}

void MyDaySearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Reading the active group keeps the face the same when the window is inactive.
    QColor face = palette().color(QPalette::Active, QPalette::WindowText);
    face.setAlphaF(faceOpacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, face);
}

} // namespace kestrik::views
