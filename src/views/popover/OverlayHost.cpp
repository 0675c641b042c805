#include "views/popover/OverlayHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

OverlayHost::OverlayHost(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    updateGeometry();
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
    updateGeometry();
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
    updateGeometry();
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

QRect OverlayHost::pageGeometry(const Layer *layer) const
{
    QWidget *page = layer->page();
    if (page == nullptr) {
        return {};
    }
    const QSize hint = page->sizeHint().expandedTo(page->minimumSizeHint());
    const int width = std::min(hint.width(), std::max(0, this->width() - 2 * margin));
    const int height = page->hasHeightForWidth() ? std::max(hint.height(), page->heightForWidth(width)) : hint.height();
    if (layer->kind() == Kind::popover && layer->anchor() != nullptr) {
        const QRect anchor(layer->anchor()->mapTo(this, QPoint(0, 0)), layer->anchor()->size());
        const int left = std::clamp(anchor.center().x() - width / 2, margin, std::max(margin, this->width() - margin - width));
        return {left, anchor.bottom() + 4, width, height};
    }
    return {(this->width() - width) / 2, margin, width, height};
}

void OverlayHost::placeLayers()
{
    for (Layer *layer : m_layers) {
        layer->setGeometry(rect());
        if (layer->page() != nullptr) {
            layer->page()->setGeometry(pageGeometry(layer));
        }
        layer->update();
    }
}

QSize OverlayHost::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    for (const Layer *layer : m_layers) {
        hint.setHeight(std::max(hint.height(), pageGeometry(layer).bottom() + 1 + margin));
    }
    return hint;
}

QSize OverlayHost::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    for (const Layer *layer : m_layers) {
        hint.setHeight(std::max(hint.height(), pageGeometry(layer).bottom() + 1 + margin));
    }
    return hint;
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLayers();
}

} // namespace kestrik::views
