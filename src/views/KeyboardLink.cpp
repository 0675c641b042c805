/*
 * Shows one rich-text link in a label and opens the stored address when Qt reports it activated,
 * by mouse or keyboard.
 */
#include "views/KeyboardLink.h"

#include "views/WebLinkOpener.h"

#include <QFocusEvent>

namespace kestrik::views {

KeyboardLink::KeyboardLink(const QString &text, const QUrl &address, QWidget *parent)
    : QLabel(parent)
    , m_address(address)
{
    setTextFormat(Qt::RichText);
    // Both values go in with a single arg() call: chained calls could take a "%2F" in the encoded
    // address for a place marker.
    setText(QStringLiteral("<a href=\"%1\" style=\"text-decoration:none\">%2</a>")
                .arg(address.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped()));
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLabel::linkActivated, this, [this](const QString &) { WebLinkOpener::open(m_address); });
}

void KeyboardLink::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        // Moves on from the label to its link, in the direction the focus came from.
        QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
}

} // namespace kestrik::views
