/*
 * Paints an account as a disc with its initials on it. The widget's paintEvent and the static
 * render share one draw function, so a pixmap on a button matches the widget. draw works in
 * device-independent pixels in both cases.
 */
#include "views/accounts/AccountAvatar.h"

#include "features/popover/AvatarInitials.h"
#include "support/HexColor.h"
#include "views/style/PopoverColors.h"

#include <QPainter>

#include <cmath>

namespace kestrik::views {

namespace {
void draw(QPainter &painter, const StoredAccount &account, int size, const QColor &accent)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromKestrikHex(account.color).value_or(accent));
    painter.drawEllipse(QRectF(0, 0, size, size));
    QFont font = painter.font();
    font.setBold(true);
    // QFont needs a pixel size above zero. A diameter of 20 gives 7.6, rounded to 8.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * 0.38))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, avatarInitials(account));
}
} // namespace

AccountAvatar::AccountAvatar(StoredAccount account, int size, QWidget *parent)
    : QWidget(parent)
    , m_account(std::move(account))
    , m_size(size)
{
    setFixedSize(size, size);
}

void AccountAvatar::setAccount(StoredAccount account)
{
    if (account != m_account) {
        m_account = std::move(account);
        update();
    }
}

QPixmap AccountAvatar::render(const StoredAccount &account, int size, const QColor &accent, qreal devicePixelRatio)
{
    // Rounded up so that a fractional ratio cuts nothing off: 21 at 1.5 is 31.5, so 32 pixels.
    const int side = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(side, side);
    // Set before the painter opens, so that draw can go on using `size` as its unit.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, account, size, accent);
    return pixmap;
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter, m_account, m_size, PopoverColors::accent(palette()));
}

} // namespace kestrik::views
