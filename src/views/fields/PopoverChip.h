#pragma once

#include "views/fields/FieldChip.h"

#include <QPointer>

namespace kestrik::views {

class OverlayHost;

// A chip that opens a popover below itself when pressed. The popover is a page of the
// popover window's overlay host, so that it stays inside the capture popover instead of
// counting as a click outside it; a click outside the page or Escape closes it, and none
// of its own controls does.
class PopoverChip : public FieldChip
{
    Q_OBJECT
public:
    ~PopoverChip() override;

    // The open popover, or null.
    [[nodiscard]] QWidget *popover() const { return m_popover; }

    // Opens the popover (a new one, made by makePopover()). Does nothing while it is open,
    // or when the chip is not inside an overlay host.
    void openPopover();
    // Closes the open popover, as a click outside it would. Does nothing while none is open.
    void closePopover();

    // Fits an open popover to its content again after the content grew or shrank (a row
    // shown or hidden), growing the window when the popover no longer fits in it.
    static void refit(QWidget *page);

protected:
    explicit PopoverChip(QWidget *parent);

    virtual QWidget *makePopover() = 0;

private:
    // Kept untyped: when the chip goes with its host, the host is no longer an OverlayHost.
    QPointer<QObject> m_host;
    QPointer<QWidget> m_popover;
};

} // namespace kestrik::views
