/*
 * Ties a chip to one page in the nearest enclosing overlay host. openPopover() asks the subclass
 * for a page and hands it to the host, and the host's overlayClosed signal clears m_popover, which
 * allows the next opening.
 */
#include "views/fields/PopoverChip.h"

#include "views/popover/OverlayHost.h"

namespace kestrik::views {

namespace {

OverlayHost *enclosingHost(const QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(w)) {
            return host;
        }
    }
    return nullptr;
}

} // namespace

PopoverChip::PopoverChip(QWidget *parent)
    : FieldChip(parent)
{
    connect(this, &QToolButton::clicked, this, &PopoverChip::openPopover);
}

PopoverChip::~PopoverChip()
{
    // The row can drop a chip while its popover is open; the popover goes with it, but
    // later: the host itself may be tearing down its pages at this moment.
    if (m_host && m_popover) {
        // Both pointers are guarded and tested again when the call runs, so nothing happens if the
        // host or the page has gone by then.
        QMetaObject::invokeMethod(
            m_host.data(),
            [host = m_host, page = m_popover] {
                if (auto *overlays = qobject_cast<OverlayHost *>(host.data()); overlays != nullptr && page) {
                    overlays->closeOverlay(page);
                }
            },
            Qt::QueuedConnection);
    }
}

void PopoverChip::refit(QWidget *page)
{
    page->adjustSize();
    if (OverlayHost *host = enclosingHost(page)) {
        host->updateGeometry();
    }
}

void PopoverChip::openPopover()
{
    OverlayHost *host = enclosingHost(this);
    if (host == nullptr || m_popover) {
        return;
    }
    // Connected once per host; opening again in the same host adds no second handler.
    if (m_host != host) {
        m_host = host;
        connect(host, &OverlayHost::overlayClosed, this, [this](QWidget *closed) {
            // The host reports its other overlays here too, and those must not clear this chip's
            // page.
            if (closed == m_popover) {
                m_popover = nullptr;
            }
        });
    }
    QWidget *page = makePopover();
    m_popover = page;
    host->showOverlay(page, OverlayHost::Kind::popover, this);
}

void PopoverChip::closePopover()
{
    // m_popover is not cleared here; that is left to the overlayClosed handler.
    if (auto *host = qobject_cast<OverlayHost *>(m_host.data()); host != nullptr && m_popover) {
        host->closeOverlay(m_popover);
    }
}

} // namespace kestrik::views
