#pragma once

#include <QFrame>
#include <QPointer>

namespace kestrik::views {

// A small window holding one view below a control, the way a popover hangs from its
// button in an ordinary window: a click outside it or Escape closes it, and so may the
// view, by closing the popup. It opens above the control when there is no room below, is
// kept on the control's screen, and deletes itself, with its view, once closed.
class AnchoredPopup : public QFrame
{
    Q_OBJECT
public:
    // Takes `content` over. `anchor` is the control it hangs from.
    AnchoredPopup(QWidget *content, QWidget *anchor);

    [[nodiscard]] QWidget *content() const { return m_content; }

    // Shows it at the anchor and gives the view the keyboard.
    void popUp();

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *m_content;
    QPointer<QWidget> m_anchor;
};

} // namespace kestrik::views
