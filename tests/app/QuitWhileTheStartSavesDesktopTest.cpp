// The real app told to quit while its start still saves a movie an earlier run left, onto a
// videos folder on a slow disk (a memory card): the quit waits for the saving, and the
// notification of where the movie went reaches the desktop before the app ends.

#include "app/RoadOfAQuit.h"
#include "testsupport/DunstControl.h"
#include "testsupport/DunstLaunch.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

using namespace std::chrono_literals;

namespace kestrik::test {

class QuitWhileTheStartSaves : public RoadOfAQuit
{
protected:
    void SetUp() override
    {
        RoadOfAQuit::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // dunst, keeping every notification until closed, on the session's bus for the length
        // of the test (desktop tests run one at a time).
        ASSERT_NO_FATAL_FAILURE(launchDunst(m_home.filePath(QStringLiteral("config")), dunstKeepingEveryNotification,
                                            m_desktop, m_dunst, 30s));
    }

    void TearDown() override
    {
        RoadOfAQuit::TearDown();
        m_dunst.reset();
    }

    QProcessEnvironment m_desktop = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> m_dunst;
};

TEST_F(QuitWhileTheStartSaves, TheMovieIsSavedAndTheDesktopToldBeforeTheAppEnds)
{
    const QString left = m_privateFolder + QStringLiteral("/kestrikbar-rec-left.mov");
    ASSERT_NO_FATAL_FAILURE(plantMovie(left));
    // The card answers only once the app is told to quit: the start's saving is under way
    // then.
    ASSERT_TRUE(m_card->stall()) << "the card's server never stopped at a moment it held no question";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(::kill(pid_t(m_app.processId()), SIGTERM), 0);
    m_card->resume();

    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, 90s)) << "the app did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    readLog();
    const QRegularExpression said(
        QStringLiteral("KestrikBar: Screen recording saved\\. (A recording from KestrikBar's last run was saved as "
                       "(.+/Screen Recording \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov)\\.)"));
    const QRegularExpressionMatch match = said.match(m_log);
    ASSERT_TRUE(match.hasMatch()) << m_log.toStdString();
    EXPECT_EQ(contents(m_cardFiles + QLatin1Char('/') + QFileInfo(match.captured(2)).fileName()), wholeMovie());
    EXPECT_FALSE(QFileInfo::exists(left));

    // The desktop has the notice, once.
    const DunstControl dunst(m_desktop);
    ASSERT_TRUE(spinUntil([&] { return dunst.displayed() == 1; }, 10s)) << "no notification";
    dunst.run({QStringLiteral("close-all")});
    EXPECT_EQ(dunst.closed(), QStringList{QStringLiteral("KestrikBar | Screen recording saved | ") + match.captured(1)});
}

} // namespace kestrik::test
