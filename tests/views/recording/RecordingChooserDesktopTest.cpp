// The chooser of what to record on the test session's X display: a click on another
// program's window picks that window, "Entire Screen" the screen, Escape gives up.

#include "views/recording/RecordingContentChooser.h"

#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace kestrik::views;
using namespace std::chrono_literals;

namespace {

class RecordingChooserDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display";
        }
    }

    // Opens a chooser and records its one answer.
    void present()
    {
        // The test doesn't delete the chooser: it goes away by itself after its answer, and the
        // QPointer turns null when it does.
        m_chooser = new RecordingContentChooser;
        QObject::connect(m_chooser, &RecordingContentChooser::chosen, [this](const CaptureContent &c) {
            chosen = c;
            // Both signals raise the same count, so a choice followed by a cancel would show as 2.
            ++answers;
        });
        QObject::connect(m_chooser, &RecordingContentChooser::cancelled, [this] {
            cancelled = true;
            ++answers;
        });
        m_chooser->present();
        // A failed ASSERT leaves this helper but not the test that called it, so callers wrap
        // present() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(spinUntil([this] { return m_chooser && m_chooser->isVisible(); }, 15s));
        // The condition can't come true, so this is a pause of 300 ms during which events are
        // handled; its result isn't needed.
        spinUntil([] { return false; }, 300ms);  // mapped and holding the keyboard
    }

    std::optional<CaptureContent> chosen;
    bool cancelled = false;
    int answers = 0;
    QPointer<RecordingContentChooser> m_chooser;
};

} // namespace

TEST_F(RecordingChooserDesktopTest, AClickOnAnotherProgramsWindowPicksThatWindow)
{
    QProcess xmessage;
    // Started as a separate process, so its window belongs to another X client. The name given
    // here is what both searches below look for.
    xmessage.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+300+200"),
                                                 QStringLiteral("-name"), QStringLiteral("chooserTarget"),
                                                 QStringLiteral("A window to record")});
    ASSERT_TRUE(xmessage.waitForStarted());
    const std::optional<QRect> target = DesktopDriver::waitForWindow(QStringLiteral("chooserTarget"), QSize(20, 20));
    ASSERT_TRUE(target) << "xmessage did not show";
    // The window id comes from a second tool, independent of the chooser. xdotool prints one id
    // per line and the first is taken; with none found, value(0) is empty and the comparison below
    // fails.
    const QString id = DesktopDriver::run(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--classname"), QStringLiteral("chooserTarget")})
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                           .value(0);

    ASSERT_NO_FATAL_FAILURE(present());
    DesktopDriver::click(target->center());
    ASSERT_TRUE(spinUntil([this] { return answers > 0; }, 15s));
    xmessage.kill();
    xmessage.waitForFinished();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, CaptureContent::Kind::window);
    // Checked first because the id is dereferenced in the next comparison.
    ASSERT_TRUE(chosen->windowID);
    EXPECT_EQ(QString::number(*chosen->windowID), id);
    EXPECT_TRUE(chosen->contentRect.toRect().contains(target->center()));
    EXPECT_EQ(answers, 1);
}

TEST_F(RecordingChooserDesktopTest, EntireScreenPicksTheScreenAndEscapeGivesUp)
{
    ASSERT_NO_FATAL_FAILURE(present());
    QPushButton *entire = m_chooser->entireScreenButton();
    // The click is made in screen coordinates, so the button's centre has to be mapped from its
    // own.
    DesktopDriver::click(entire->mapToGlobal(entire->rect().center()));
    ASSERT_TRUE(spinUntil([this] { return answers > 0; }, 15s));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, CaptureContent::Kind::screen);
    // The full geometry of the screen, including space that desktop panels reserve.
    EXPECT_EQ(chosen->contentRect, QRectF(QGuiApplication::primaryScreen()->geometry()));
    EXPECT_TRUE(spinUntil([this] { return !m_chooser; }, 15s)) << "the chooser stayed";

    // Clears the first answer so that the second half counts just its own. The cancelled flag
    // needs no reset, as a choice doesn't set it.
    chosen.reset();
    answers = 0;
    ASSERT_NO_FATAL_FAILURE(present());
    // The key goes to whichever window holds the keyboard, which is why present() pauses before it
    // returns.
    DesktopDriver::key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([this] { return answers > 0; }, 15s));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(answers, 1);
}
