#pragma once

// The desktop roads that start signed in, as after an earlier run.

#include "app/QuitRoad.h"
#include "app/RoadOfOneTask.h"

#include <QImage>

#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/types.h>

namespace kestrik::test {

// A launch with an account already signed in: its settings file names it active with the
// list it used last, and its token waits in the session's secret store, as after an
// earlier run.
class RoadOfOneTaskSignedIn : public RoadOfOneTask
{
protected:
    static constexpr int manyLists = 30;

    // The row of the tray icon's menu that shows `row`: "New Task", "Record Screen…",
    // "Settings…", "Quit KestrikBar" or a quick link's name.
    void chooseInTrayMenu(const QString &row)
    {
        DesktopDriver::click(m_icon->center(), 3);
        ASSERT_NO_FATAL_FAILURE(press(row, QStringLiteral("menu item")));
    }

    // Asks the app to quit as `road` does: from its tray menu, or by a signal.
    void askToQuit(const QuitRoad &road)
    {
        if (road.signalNumber == 0) {
            ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Quit KestrikBar")));
        } else {
            ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), road.signalNumber), 0);
        }
    }

    // The tray icon's menu, open with the keyboard.
    void openTrayMenu()
    {
        DesktopDriver::click(m_icon->center(), 3);
        ASSERT_NO_FATAL_FAILURE(waitUntilPressable(QStringLiteral("Quit KestrikBar"), QStringLiteral("menu item")));
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(writeSettings(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","email":"robin@example.com",)"
            R"("color":"#7b68ee","initials":"RB"}],"activeAccountID":7001,"preferredWorkspaceID":"301",)"
            R"("lastLocation":{"workspaceID":"301","listID":"901","listName":"Maintenance",)"
            R"("pathDescription":"Operations"}})"));
        ASSERT_NO_FATAL_FAILURE(storeSecret(QStringLiteral("kestrik-token-7001"), token));
        RoadOfOneTask::SetUp();
    }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        clearSecret(QStringLiteral("kestrik-token-7001"));
    }

    // Opens the popover once the launch has signed the stored account in and reopened its
    // last list; gives the popover's geometry, null when it did not open.
    QRect openPopoverWhenSignedIn()
    {
        if (!waitForRequests("GET", "user", 1) || !waitForRequests("GET", "list/901/field", 1)) {
            return {};
        }
        click(m_icon->center());
        return waitForPopover(QSize(380, 150));
    }

    // Where the open popover shows a mark of `color` (a result's symbol).
    std::optional<QRect> markOnScreen(const QColor &color) const
    {
        const QRect found = popoverPixelsWhere([&](const QColor &pixel) { return !differ(pixel, color); });
        return found.width() >= 20 && found.height() >= 20 ? std::optional<QRect>(found) : std::nullopt;
    }

    // The buttons of the row at the foot of the open popover, left to right, each as its
    // lower edge: the lowest line along which something is drawn for 40 pixels and more
    // (text is never drawn that long without a gap, and nothing stands below the row).
    std::vector<QRect> buttonRowAtTheFoot()
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return {};
        }
        const QImage screen = lookAtScreen();
        for (int y = popover->bottom() - 3; y > popover->top() + 100; --y) {
            const QColor background = screen.pixelColor(popover->left() + 3, y);
            std::vector<QRect> edges;
            int start = -1;
            for (int x = popover->left() + 3; x <= popover->right() - 2; ++x) {
                const bool drawn = x < popover->right() - 2 && differ(screen.pixelColor(x, y), background);
                if (drawn && start < 0) {
                    start = x;
                } else if (!drawn && start >= 0) {
                    if (x - start >= 40) {
                        edges.emplace_back(start, y, x - start, 1);
                    }
                    start = -1;
                }
            }
            if (!edges.empty()) {
                return edges;
            }
        }
        return {};
    }

    // Enough lists that the picker scrolls; they sort after "Maintenance".
    void scriptService() override
    {
        std::string lists = R"({"lists":[{"id":"901","name":"Maintenance","archived":false})";
        for (int i = 1; i <= manyLists; ++i) {
            lists += QStringLiteral(R"(,{"id":"95%1","name":"Project %1","archived":false})")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .toStdString();
        }
        fake().on("GET", "space/501/list", FakeReply::json(lists + "]}"));
    }
};

} // namespace kestrik::test
