#pragma once

#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrik::test {

// dunst's settings that keep every notification on screen until it is closed.
inline const QByteArray dunstKeepingEveryNotification = "[global]\n    font = DejaVu Sans 10\n    history_length = 50\n"
                                                        "[urgency_low]\n    timeout = 0\n"
                                                        "[urgency_normal]\n    timeout = 0\n"
                                                        "[urgency_critical]\n    timeout = 0\n";

// Starts dunst with `dunstrc` as its settings, kept under `configHome` (which `environment`
// is made to name), into `dunst`, and waits up to `limit` until it holds the session bus's
// notification service.
inline void launchDunst(const QString &configHome, const QByteArray &dunstrc, QProcessEnvironment &environment,
                        std::unique_ptr<LaunchedProgram> &dunst, std::chrono::milliseconds limit)
{
    const QString folder = configHome + QStringLiteral("/dunst");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/dunstrc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(dunstrc), dunstrc.size());
    file.close();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    dunst = std::make_unique<LaunchedProgram>(QStringLiteral("dunst"), environment);
    ASSERT_TRUE(dunst->started());
    ASSERT_TRUE(spinUntil(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.Notifications"));
        },
        limit))
        << "dunst did not take the notification service";
}

} // namespace kestrik::test
