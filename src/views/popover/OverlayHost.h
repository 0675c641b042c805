#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kestrik::views {

// Holds the popover's content and draws sheets, alerts and inner popovers over it as
// pages inside the same window. A separate window would count as a click outside the
// popover and close it.
//
// A sheet dims the content and is placed at the top centre; it stays until its owner
// closes it. An inner popover hangs below an anchor widget on a clear backdrop and is
// closed by a click outside it or by Escape. The newest page is on top and takes the
// keyboard focus; the content beneath takes no input while any page is shown. While a page
// is shown the host asks for the height it needs, so a tall page can grow the popover.
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { sheet, popover };

    explicit OverlayHost(QWidget *parent = nullptr);

    // The widget beneath the pages; the host takes ownership and deletes the previous one.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    // Shows `page` until closeOverlay() or its deletion. The host takes ownership. For a
    // popover, `anchor` (a descendant of the host) is the widget it opens below.
    void showOverlay(QWidget *page, Kind kind, QWidget *anchor = nullptr);

    // Removes `page` (if shown), deletes it later and emits overlayClosed().
    void closeOverlay(QWidget *page);

    // Removes every page, newest first.
    void closeAll();

    [[nodiscard]] bool hasOverlay() const { return !m_layers.empty(); }
    [[nodiscard]] QWidget *topOverlay() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void overlayClosed(QWidget *page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Layer;

    void removeLayer(Layer *layer, bool announce);
    void placeLayers();
    [[nodiscard]] QRect pageGeometry(const Layer *layer) const;

    QWidget *m_content = nullptr;
    std::vector<Layer *> m_layers;
    QPointer<QWidget> m_focusBefore;
};

} // namespace kestrik::views
