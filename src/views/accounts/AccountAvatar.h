#pragma once

#include "support/settings/StoredAccount.h"

#include <QPixmap>
#include <QWidget>

namespace kestrik::views {

// An account as a filled circle in its profile colour (the accent when it has none or an
// unreadable one) with its initials in white bold type at 0.38 of the diameter.
class AccountAvatar : public QWidget
{
    Q_OBJECT
public:
    AccountAvatar(StoredAccount account, int size, QWidget *parent = nullptr);

    void setAccount(StoredAccount account);
    [[nodiscard]] const StoredAccount &account() const { return m_account; }

    // The same drawing as a pixmap of `size` × `size` device-independent pixels at
    // `devicePixelRatio`, for buttons and menus.
    static QPixmap render(const StoredAccount &account, int size, const QColor &accent, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StoredAccount m_account;
    int m_size;
};

} // namespace kestrik::views
