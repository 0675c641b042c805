#pragma once

// The steps of a screen recording as the desktop roads take them: the tray's "Record Screen…",
// the setup sheet, a region dragged out in the chooser, and the windows of the recording.

#include "app/RoadOfOneTaskSignedIn.h"

#include <optional>

namespace kestrik::test {

// The road of a recording, signed in with the last list: "Record Screen…" from the tray's
// menu, the setup sheet (with the microphone switched off there), a region
// dragged out in the chooser, the countdown, three seconds of recording, Stop on the bar,
// "Attach to task" in the review, and a task created with the movie.
class RecordingRoad : public RoadOfOneTaskSignedIn
{
protected:
    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().on("POST", "task/86e20001/attachment",
                  FakeReply::json(R"({"id":"att-1","url":"https://files.example/recording.mov","title":"recording.mov"})"));
    }

    // The first visible window whose title matches `pattern`, once it shows.
    static std::optional<QRect> waitForTitled(const QString &pattern)
    {
        std::optional<QRect> found;
        spinUntil(
            [&] {
                const QStringList ids =
                    DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), pattern})
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString &id : ids) {
                    const QRect rect = windowGeometry(id);
                    if (rect.width() > 1 && rect.height() > 1) {
                        found = rect;
                        return true;
                    }
                }
                return false;
            },
            stepLimit);
        return found;
    }

    static bool titledIsGone(const QString &pattern)
    {
        return spinUntil(
            [&] {
                return DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                      QStringLiteral("--name"), pattern})
                    .trimmed()
                    .isEmpty();
            },
            stepLimit);
    }

    static void drag(QPoint from, QPoint to)
    {
        const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
        DesktopDriver::run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove")} + at(from));
        settle();
        DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (to - from) * step / 4;
            DesktopDriver::run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove")} + at(p));
            settle();
        }
        DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        settle();
    }

    // "Record Screen…" of the tray's menu: the popover opens with the recording's setup sheet
    // and takes the keyboard.
    void openTheSetupSheetFromTheMenu()
    {
        ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Record Screen…")));
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no setup sheet";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
    }

    // The sheet's "Choose Screen…" opens the chooser.
    void chooseScreenFromTheSetupSheet()
    {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Choose Screen…"), QStringLiteral("push button")));
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Choose what to record$"))) << "no chooser";
    }

    // "Stop" on the recording bar, which never takes the keyboard: the review opens.
    void stopOnTheBar()
    {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Stop"), QStringLiteral("push button"), WindowState::shown));
    }

    // A button of the review window, once it shows with the keyboard: "Attach to task",
    // "Discard", "Re-record" or "Save…".
    void pressInTheReview(const QString &button)
    {
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Review Recording$"))) << "no review window";
        ASSERT_NO_FATAL_FAILURE(press(button, QStringLiteral("push button")));
    }

    // "Record Screen…" of the tray's menu, "Choose Screen…" of the sheet, and `region` dragged
    // out in the chooser: the countdown runs from here.
    void chooseARegionToRecord(const QRect &region)
    {
        ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
        ASSERT_NO_FATAL_FAILURE(openTheSetupSheetFromTheMenu());
        ASSERT_NO_FATAL_FAILURE(chooseScreenFromTheSetupSheet());
        drag(region.topLeft(), region.bottomRight());
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    }

    // The movie of an attachment upload: its one file part.
    static QByteArray movieOf(const RecordedRequest &upload)
    {
        if (upload.multipartFiles.size() != 1) {
            return {};
        }
        return QByteArray::fromStdString(upload.multipartFiles.front().second);
    }
};

} // namespace kestrik::test
