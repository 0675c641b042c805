#pragma once

// Two accounts on one machine, and the settings window that holds them, as the desktop roads
// drive them.

#include "app/RoadOfOneTaskSignedIn.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrik::test {

// Two accounts on one machine, all through the settings window: a second one added from a
// token after "Add Account…" in the popover's account menu, a switch from the Account tab
// and one back from the account menu, then the active one removed, which signs the other
// one in again. The fake tells the two tokens apart.
class AccountsRoad : public RoadOfOneTaskSignedIn
{
protected:
    inline static const QString secondToken = QStringLiteral("ks_e2e_second_9b8a7c6d");

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onHandler("GET", "user", [](const RecordedRequest &request) {
            if (request.header("Authorization") == secondToken.toStdString()) {
                return FakeReply::json(R"({"user":{"id":7002,"username":"Sam Rivera","email":"sam@example.com",)"
                                       R"("color":"#e8590c","initials":"SR"}})");
            }
            if (request.header("Authorization") == token.toStdString()) {
                return FakeReply::json(R"({"user":{"id":7001,"username":"Robin Baker","email":"robin@example.com",)"
                                       R"("color":"#7b68ee","initials":"RB"}})");
            }
            return FakeReply::json(R"({"err":"Token invalid","ECODE":"OAUTH_025"})", 401);
        });
    }

    void TearDown() override
    {
        RoadOfOneTaskSignedIn::TearDown();
        clearSecret(QStringLiteral("kestrik-token-7002"));
    }

    [[nodiscard]] QJsonObject settingsFile() const
    {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // The ids of the stored accounts and the active one, as the settings file has them.
    [[nodiscard]] std::pair<QList<qint64>, qint64> accountsOnDisk() const
    {
        const QJsonObject record = settingsFile();
        QList<qint64> ids;
        for (const QJsonValue &account : record.value(QStringLiteral("accounts")).toArray()) {
            ids << account.toObject().value(QStringLiteral("id")).toInteger();
        }
        return {ids, record.value(QStringLiteral("activeAccountID")).toInteger(-1)};
    }

    bool waitForAccounts(const QList<qint64> &ids, qint64 active)
    {
        return spinUntil([&] { return accountsOnDisk() == std::make_pair(ids, active); }, stepLimit);
    }

    // Requests that carried `bearer`, from the `from`-th request on.
    [[nodiscard]] std::size_t requestsWith(const QString &bearer, std::size_t from, const std::string &path)
    {
        const std::vector<RecordedRequest> all = fake().requests();
        return static_cast<std::size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                                      all.end(), [&](const RecordedRequest &request) {
                                                          return request.header("Authorization") == bearer.toStdString()
                                                              && request.path == "/api/v2/" + path;
                                                      }));
    }

    // Where the open popover shows the avatar of colour `color`: its account menu.
    std::optional<QPoint> avatarInPopover(const QColor &color)
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return std::nullopt;
        }
        const QString file = m_home.filePath(QStringLiteral("look.png"));
        DesktopDriver::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        const QImage screen = QImage(file).convertToFormat(QImage::Format_RGB32);
        // The header: the top of the popover.
        const QRect area = QRect(popover->topLeft(), QSize(popover->width(), 60)).intersected(screen.rect());
        QRect found;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                        + std::abs(pixel.blue() - color.blue())
                    < 30) {
                    found = found.united(QRect(x, y, 1, 1));
                }
            }
        }
        if (found.width() < 10 || found.height() < 10) {
            return std::nullopt;
        }
        return found.center();
    }

    // The header's account menu, the active account's avatar, opened with the keyboard.
    void openAccountMenu()
    {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Switch Kestrik account")));
        ASSERT_NO_FATAL_FAILURE(waitUntilPressable(QStringLiteral("Add Account…"), QStringLiteral("menu item")));
    }

    // Opens the popover and its account menu, and takes the `row`-th item (from 0) of the
    // menu with the keyboard.
    void chooseInAccountMenu(const QColor &activeAvatar, int row)
    {
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil([&] { return avatarInPopover(activeAvatar).has_value(); }, stepLimit))
            << "no avatar of the active account in the popover";
        ASSERT_NO_FATAL_FAILURE(openAccountMenu());
        shot(QStringLiteral("account-menu"));
        for (int i = 0; i <= row; ++i) {
            key(QStringLiteral("Down"));
        }
        key(QStringLiteral("Return"));
    }

    void openSettingsFromTrayMenu()
    {
        ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Settings…")));
        ASSERT_TRUE(waitForSettingsWindow()) << "Settings… opened no settings window";
    }

    bool waitForSettingsWindow()
    {
        if (!spinUntil([] { return settingsWindow().has_value(); }, stepLimit)) {
            return false;
        }
        settle();
        return true;
    }

    inline static const QColor robinColor{0x7b, 0x68, 0xee};
    inline static const QColor samColor{0xe8, 0x59, 0x0c};
};

} // namespace kestrik::test
