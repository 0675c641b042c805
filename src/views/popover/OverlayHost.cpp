#include "views/popover/OverlayHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestrik::views {

namespace {
constexpr int margin = 12;
}

// The backdrop of one page: it covers the whole host, swallows input meant for the
// content beneath, and frames its page as a raised panel.
class OverlayHost::Layer : public QWidget
{
public:
    Layer(OverlayHost *host, QWidget *page, Kind kind, QWidget *anchor)
        : QWidget(host)
        , m_host(host)
        , m_page(page)
        , m_kind(kind)
        , m_anchor(anchor)
    {
        setAttribute(Qt::WA_NoMousePropagation);
        m_page->setParent(this);
        m_page->setAutoFillBackground(false);
        // A widget's guards may still point at it while it announces its destruction, so
        // the layer is dropped by identity rather than looked up by its page.
        connect(m_page, &QObject::destroyed, this, [this] { m_host->removeLayer(this, false); });
    }

    ~Layer() override
    {
        // The page goes with this layer; its destruction is not a page closed by its owner.
        if (!m_page.isNull()) {
            m_page->disconnect(this);
        }
    }

    [[nodiscard]] QWidget *page() const { return m_page; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QWidget *anchor() const { return m_anchor; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_kind == Kind::sheet) {
            painter.fillRect(rect(), QColor(0, 0, 0, 60));
        }
        if (m_page.isNull()) {
            return;
        }
        const QRectF panel = QRectF(m_page->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
        QPainterPath shape;
        shape.addRoundedRect(panel, 10, 10);
        // A soft shadow in three rings, then the panel.
        for (int ring = 3; ring >= 1; --ring) {
            QPainterPath halo;
            halo.addRoundedRect(panel.adjusted(-ring, -ring + 1, ring, ring + 1), 10 + ring, 10 + ring);
            painter.fillPath(halo, QColor(0, 0, 0, 14));
        }
        painter.fillPath(shape, palette().color(QPalette::Window));
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15f);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_kind == Kind::popover && !m_page.isNull() && !m_page->geometry().contains(event->position().toPoint())) {
            m_host->closeOverlay(m_page);
        }
        event->accept();
    }

    bool event(QEvent *event) override
    {
        // The page asks for another size: the host makes room and places it again.
        if (event->type() == QEvent::LayoutRequest) {
            m_host->pagesChanged();
            m_host->placeLayers();
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_kind == Kind::popover && event->key() == Qt::Key_Escape && !m_page.isNull()) {
            m_host->closeOverlay(m_page);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    OverlayHost *m_host;
    QPointer<QWidget> m_page;
    Kind m_kind;
    QPointer<QWidget> m_anchor;
};

// Lays the content over the whole host and answers for the host's size: the content's,
// with room for every page. The layouts around the host ask a layout rather than the
// widget when the content's height follows its width (wrapping chips), so the room for the
// pages must be reckoned here.
class OverlayHost::Layout : public QLayout
{
public:
    explicit Layout(OverlayHost *host)
        : QLayout(host)
        , m_host(host)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~Layout() override
    {
        delete m_item;
    }

    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item != nullptr ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0) {
            return nullptr;
        }
        return std::exchange(m_item, nullptr);
    }

    QSize sizeHint() const override { return m_host->withRoomForPages(m_item != nullptr ? m_item->sizeHint() : QSize()); }
    QSize minimumSize() const override
    {
        return m_host->withRoomForPages(m_item != nullptr ? m_item->minimumSize() : QSize());
    }
    QSize maximumSize() const override { return QLayout::maximumSize(); }
    bool hasHeightForWidth() const override { return m_item != nullptr && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        int height = m_item != nullptr ? m_item->heightForWidth(width) : 0;
        return std::max(height, m_host->pagesBottom(width));
    }
    Qt::Orientations expandingDirections() const override
    {
        return m_item != nullptr ? m_item->expandingDirections() : Qt::Orientations();
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (m_item == nullptr) {
            return;
        }
        QRect area = rect;
        // Room made below the content for a page is the page's: the content keeps the height
        // it has, or needs, rather than stretching into it. A chip would otherwise move down
        // with its popover, which would ask for more room again.
        if (m_host->hasOverlay()) {
            const int kept = std::max(m_host->contentHeight(rect.width()), m_item->geometry().height());
            area.setHeight(std::min(rect.height(), kept));
        }
        m_item->setGeometry(area);
    }

private:
    OverlayHost *m_host;
    QLayoutItem *m_item = nullptr;
};

OverlayHost::OverlayHost(QWidget *parent)
    : QWidget(parent)
{
    new Layout(this);
}

void OverlayHost::setContent(QWidget *content)
{
    if (m_content != nullptr) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content != nullptr) {
        layout()->addWidget(content);
        content->lower();
        content->setEnabled(m_layers.empty());
    }
    pagesChanged();
}

void OverlayHost::pagesChanged()
{
    layout()->invalidate();
    updateGeometry();
}

int OverlayHost::pagesBottom(int hostWidth) const
{
    int bottom = 0;
    for (const Layer *layer : m_layers) {
        bottom = std::max(bottom, pageGeometry(layer, hostWidth).bottom() + 1 + margin);
    }
    return bottom;
}

void OverlayHost::showOverlay(QWidget *page, Kind kind, QWidget *anchor)
{
    if (m_layers.empty()) {
        // Where the keyboard was in the content, to go back there once the pages are gone.
        QWidget *focused = QApplication::focusWidget();
        m_focusBefore = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
    }
    auto *layer = new Layer(this, page, kind, anchor);
    m_layers.push_back(layer);
    if (m_content != nullptr) {
        m_content->setEnabled(false);
    }
    pagesChanged();
    placeLayers();
    layer->show();
    layer->raise();
    page->show();
    page->setFocus(Qt::OtherFocusReason);
    // A page that names its focus widget (its focus proxy) has it now. Otherwise the first
    // control a Tab would reach takes it: hidden and disabled ones (an account menu shown
    // only with several accounts) cannot hold the focus.
    for (QWidget *w = page->focusProxy() != nullptr ? nullptr : page->nextInFocusChain();
         w != nullptr && w != page && page->isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(page) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void OverlayHost::closeOverlay(QWidget *page)
{
    for (Layer *layer : m_layers) {
        if (page != nullptr && layer->page() == page) {
            removeLayer(layer, true);
            return;
        }
    }
}

void OverlayHost::removeLayer(Layer *layer, bool announce)
{
    const auto it = std::find(m_layers.begin(), m_layers.end(), layer);
    if (it == m_layers.end()) {
        return;
    }
    QWidget *page = announce ? layer->page() : nullptr;
    m_layers.erase(it);
    layer->hide();
    layer->deleteLater();
    if (m_layers.empty() && m_content != nullptr) {
        m_content->setEnabled(true);
        // Disabling the content took the focus from it: a person who picked a list goes on
        // typing where they were.
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled()) {
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        }
        m_focusBefore = nullptr;
    }
    pagesChanged();
    if (page != nullptr) {
        Q_EMIT overlayClosed(page);
    }
}

void OverlayHost::closeAll()
{
    while (!m_layers.empty()) {
        removeLayer(m_layers.back(), true);
    }
}

QWidget *OverlayHost::topOverlay() const
{
    return m_layers.empty() ? nullptr : m_layers.back()->page();
}

namespace {
// The smallest size a page can be given: its minimum size hint, or the minimum it was fixed
// to, whichever is larger.
QSize pageMinimum(const QWidget *page)
{
    return page->minimumSizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
}
} // namespace

int OverlayHost::contentHeight(int hostWidth) const
{
    const QLayoutItem *item = layout()->itemAt(0);
    if (item == nullptr) {
        return 0;
    }
    return std::max(0, item->hasHeightForWidth() ? item->heightForWidth(hostWidth) : item->sizeHint().height());
}

int OverlayHost::heightLimit() const
{
    // The popover's window is as large as the host: the screen's available height is the
    // host's too.
    const QScreen *shownOn = screen();
    return shownOn != nullptr ? shownOn->availableGeometry().height() : QWIDGETSIZE_MAX;
}

int OverlayHost::widthLimit() const
{
    const QScreen *shownOn = screen();
    return shownOn != nullptr ? shownOn->availableGeometry().width() : QWIDGETSIZE_MAX;
}

QRect OverlayHost::pageGeometry(const Layer *layer, int hostWidth) const
{
    QWidget *page = layer->page();
    if (page == nullptr) {
        return {};
    }
    const QSize minimum = pageMinimum(page);
    const QSize hint = page->sizeHint().expandedTo(minimum).boundedTo(page->maximumSize());
    // As wide as it asks within the host's margins, and never narrower than it must be: a
    // page given less than its minimum would be cut off at its right edge. Only one wider
    // than the screen is given what the screen holds.
    const int roomWidth = std::max(widthLimit(), hostWidth);
    const int width = std::min(std::max(minimum.width(), std::min(hint.width(), std::max(0, hostWidth - 2 * margin))),
                               std::max(0, roomWidth - 2 * margin));
    const int wanted = page->hasHeightForWidth() ? std::max(hint.height(), page->heightForWidth(width)) : hint.height();
    // The host may grow up to the screen's height (further only if its content is taller
    // already); a page taller than that is given what is left, down to its minimum.
    const int room = std::max(heightLimit(), contentHeight(hostWidth));
    const int height = std::max(minimum.height(), std::min(wanted, room - 2 * margin));
    const int maxLeft = std::max(margin, hostWidth - margin - width);
    if (layer->kind() == Kind::popover && layer->anchor() != nullptr) {
        const QRect anchor(layer->anchor()->mapTo(this, QPoint(0, 0)), layer->anchor()->size());
        const int left = std::clamp(anchor.center().x() - width / 2, margin, maxLeft);
        // Below the anchor where the screen leaves room for it, else above it; failing
        // both, as low as it fits, over the anchor.
        const int below = anchor.bottom() + 4;
        const int above = anchor.top() - 4 - height;
        int top = std::clamp(below, margin, std::max(margin, room - margin - height));
        if (below + height + margin <= room) {
            top = below;
        } else if (above >= margin) {
            top = above;
        }
        return {left, top, width, height};
    }
    return {std::clamp((hostWidth - width) / 2, margin, maxLeft), margin, width, height};
}

void OverlayHost::placeLayers()
{
    for (Layer *layer : m_layers) {
        layer->setGeometry(rect());
        if (layer->page() != nullptr) {
            layer->page()->setGeometry(pageGeometry(layer, width()));
        }
        layer->update();
    }
}

QSize OverlayHost::withRoomForPages(QSize content) const
{
    QSize size = content;
    for (const Layer *layer : m_layers) {
        if (layer->page() != nullptr) {
            // Wider than the content for a wide page, though never wider than the screen.
            size.setWidth(
                std::max(size.width(), std::min(pageMinimum(layer->page()).width() + 2 * margin, widthLimit())));
        }
    }
    size.setHeight(std::max(size.height(), pagesBottom(size.width())));
    return size;
}

void OverlayHost::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with its window (not on its own): inner popovers go with it, as a popover
    // goes when its parent closes. Sheets belong to their owners and stay.
    if (isHidden()) {
        return;
    }
    std::vector<Layer *> inner;
    std::copy_if(m_layers.begin(), m_layers.end(), std::back_inserter(inner),
                 [](const Layer *layer) { return layer->kind() == Kind::popover; });
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        removeLayer(*it, true);
    }
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLayers();
}

} // namespace kestrik::views
