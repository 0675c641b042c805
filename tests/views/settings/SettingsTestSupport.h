#pragma once

// The settings window over a central state built against the loopback fake (two scripted
// accounts: "ks_alpha" is user 1, "ks_beta" user 2), shown under the offscreen platform.

#include "app/AppStateHarness.h"
#include "views/settings/SettingsTabStrip.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace kestrik::test {

// Lets every posted event run, also the layout requests that climb from a changed row to
// the window one level at a time.
inline void settleSettings()
{
    for (int i = 0; i < 8; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Chooses the row titled `title` as a person does, through the picker's own signal.
inline void chooseSettingsRow(QComboBox *picker, const QString &title)
{
    const int index = picker->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    settleSettings();
}

inline void showSettingsTab(views::SettingsWindow &window, const QString &title)
{
    views::SettingsTabStrip *tabs = window.view()->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
        }
    }
    settleSettings();
}

// A picture of the window for a person to look at; not compared.
inline void saveSettingsShot(views::SettingsWindow &window, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR "/settings");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct SettingsFixture : ::testing::Test
{
    AppStateHarness h;
    // What the window changes beside the settings file; the process's where left empty.
    views::SettingsServices services;
    // Deletes itself when closed.
    QPointer<views::SettingsWindow> window;

    void SetUp() override { openWindow(); }
    void TearDown() override { delete window.data(); }

    void openWindow()
    {
        window = new views::SettingsWindow(*h.state, services);
        window->present();
        settle();
    }

    [[nodiscard]] views::SettingsView &view() const { return *window->view(); }

    void showTab(const QString &title) { showSettingsTab(*window, title); }
    static void settle() { settleSettings(); }
    void saveShot(const QString &name) const { saveSettingsShot(*window, name); }
};

inline KSUser signedInUser(std::int64_t id)
{
    KSUser user;
    user.id = id;
    user.username = QStringLiteral("user%1").arg(id);
    return user;
}

inline StoredAccount storedAccount(std::int64_t id, QString name, std::optional<QString> email = std::nullopt,
                                   std::optional<QString> color = std::nullopt)
{
    StoredAccount account;
    account.id = id;
    account.displayName = std::move(name);
    account.email = std::move(email);
    account.color = std::move(color);
    return account;
}

// The settings file as it is on disk now.
inline QJsonObject settingsFile(const AppStateHarness &h)
{
    QFile file(h.state->settings().fileURL());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace kestrik::test
