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
// closed by a click outside it, by Escape, or when the window around the host closes; it
// opens above its anchor instead when the screen leaves no room below. The newest page is
// on top and takes the keyboard focus; the content beneath takes no input while any page is
// shown. While a page is shown the host asks for the size it needs, so a tall or wide page
// grows the popover up to the screen's height and width, while the content keeps its own
// size and place: a page is given its minimum size where the screen holds it, and always
// lies within the host.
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


Q_SIGNALS:
    void overlayClosed(QWidget *page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Layer;
    class Layout;

    void removeLayer(Layer *layer, bool announce);
    void placeLayers();
    // The height the content needs in a host `hostWidth` wide.
    [[nodiscard]] int contentHeight(int hostWidth) const;
    // The tallest and widest the host may grow to hold its pages: its screen's available
    // height and width.
    [[nodiscard]] int heightLimit() const;
    [[nodiscard]] int widthLimit() const;
    // Where a layer's page lies in a host `hostWidth` wide.
    [[nodiscard]] QRect pageGeometry(const Layer *layer, int hostWidth) const;
    // The host's size with room for every page, from the content's own.
    [[nodiscard]] QSize withRoomForPages(QSize content) const;
    // Where the lowest page ends, margin included, in a host `hostWidth` wide.
    [[nodiscard]] int pagesBottom(int hostWidth) const;
    // The pages changed: the host asks for its size anew.
    void pagesChanged();

    QWidget *m_content = nullptr;
    std::vector<Layer *> m_layers;
    QPointer<QWidget> m_focusBefore;
};

} // namespace kestrik::views
