/*
 * Lays out a strip with a toned symbol, a title over a subtitle and an optional retry, and a
 * dismiss button at the right. The constructor turns the job's result into display content once
 * and builds the widgets from it, so a newer result needs a new banner. Both buttons hand over to
 * AppState; the strip neither hides nor deletes itself.
 */
#include "views/popover/BackgroundJobResultBanner.h"

#include "app/AppState.h"
#include "views/popover/CappedLabel.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {
QColor toneColor(BannerContent::Tone tone)
{
    switch (tone) {
    case BannerContent::Tone::success: return PopoverColors::green();
    case BannerContent::Tone::warning: return PopoverColors::orange();
    case BannerContent::Tone::failure: return PopoverColors::red();
    }
    // Reached only by a value outside the three tones. With no default label, the compiler can
    // warn when a new tone is not handled above.
    return PopoverColors::green();
}
} // namespace

// m_content is worked out from m_result, because the parameter has been moved from by then. This
// relies on m_result being declared before m_content, as members are initialised in declaration
// order.
BackgroundJobResultBanner::BackgroundJobResultBanner(AppState &app, BackgroundJobResult result, QWidget *parent)
    : QFrame(parent)
    , m_app(app)
    , m_result(std::move(result))
    , m_content(bannerContent(m_result))
{
    setObjectName(QStringLiteral("backgroundJobResultBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);

    const QFont callout = textFont(TextStyle::callout, QFont::DemiBold);
    auto *icon = new QLabel(this);
    // As tall as a line of the title's font, so symbol and title keep in step when the text style
    // changes.
    const int side = QFontMetrics(callout).height();
    icon->setPixmap(SymbolIcon::pixmap(m_content.iconName, side, toneColor(m_content.tone), devicePixelRatioF(), 2.25));
    icon->setContentsMargins(0, 1, 0, 0);
    icon->setAccessibleName(m_content.iconName);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new CappedLabel(m_content.title, 2, this);
    title->setObjectName(QStringLiteral("bannerTitle"));
    title->setFont(callout);
    texts->addWidget(title);
    auto *subtitle = new CappedLabel(m_content.subtitle, 3, this);
    subtitle->setObjectName(QStringLiteral("bannerSubtitle"));
    subtitle->setFont(textFont(TextStyle::caption));
    subtitle->setColor(PopoverColors::secondary(palette()));
    texts->addWidget(subtitle);
    // The ID only decides whether the button exists; a click does not pass it on, and AppState
    // picks the job.
    if (m_content.retryJobID) {
        m_retry = new QPushButton(QStringLiteral("Retry"), this);
        m_retry->setFont(textFont(TextStyle::caption));
        // An ordinary button: the banner's retry is offered, not urged.
        m_retry->setDefault(false);
        m_retry->setAutoDefault(false);
        connect(m_retry, &QPushButton::clicked, this, &BackgroundJobResultBanner::retry);
        texts->addWidget(m_retry, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    m_dismiss = new PlainToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    const int glyph = QFontMetrics(textFont(TextStyle::caption)).height() - 2;
    m_dismiss->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), glyph, PopoverColors::secondary(palette()), 2.5));
    m_dismiss->setIconSize(QSize(glyph, glyph));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    connect(m_dismiss, &QToolButton::clicked, this, &BackgroundJobResultBanner::dismiss);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
}

// QFrame's own painting is not called, so a frame shape set on the banner would not be drawn.
void BackgroundJobResultBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PopoverColors::track(palette()));
}

void BackgroundJobResultBanner::retry()
{
    m_app.retryBackgroundJobResult();
}

void BackgroundJobResultBanner::dismiss()
{
    m_app.dismissBackgroundJobResult();
}

} // namespace kestrik::views
