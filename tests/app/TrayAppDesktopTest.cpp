// The real kestrikbar binary in the test session's display, with a tray host.

#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kestrik::test;

TEST(TrayApp, ShowsItsIconAndQuitsFromTheMenu)
{
    if (!DesktopDriver::available()) {
        GTEST_SKIP() << "needs the test session's display";
    }
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(app.waitForStarted());

    const auto icon = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16));
    ASSERT_TRUE(icon) << "no tray icon appeared";

    DesktopDriver::click(icon->center(), 3);
    const auto menu = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(60, 20));
    ASSERT_TRUE(menu);
    // The last item of the menu is "Quit KestrikBar".
    DesktopDriver::key(QStringLiteral("Up"));
    DesktopDriver::key(QStringLiteral("Return"));

    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
        << "the app did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
