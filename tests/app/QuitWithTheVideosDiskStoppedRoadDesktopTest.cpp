// The real app, signed in, whose videos folder lies on a disk that stopped answering before it
// started (a card reader that died, a network share unplugged), with nothing recorded and
// nothing typed: whether the user quits from the tray's menu or the session ends the app, it
// ends at once and says nothing. The start's look for what earlier copies left there is no work
// the quit waits for.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/CardLikeDisk.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

namespace kestrik::test {

class QuitWithTheVideosDiskStopped : public RoadOfOneTaskSignedIn, public ::testing::WithParamInterface<QuitRoad>
{
protected:
    void beforeLaunch() override
    {
        for (const QString &folder : {m_cardFiles, m_videos}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        ASSERT_TRUE(nameVideosFolder(m_home.filePath(QStringLiteral("config")), m_videos));
        // Seen by this thread and the app it starts.
        m_card.emplace(QStringLiteral(CARD_LIKE_DISK), m_cardFiles, m_videos);
        if (!m_card->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_card->error().toStdString();
        }
        ASSERT_TRUE(m_card->stall()) << "the card's server never stopped at a moment it held no question";
        // The session's log, read back.
        m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    }

    void TearDown() override
    {
        if (m_card) {
            m_card->resume();
        }
        RoadOfOneTaskSignedIn::TearDown();
        m_card.reset();
    }

    const QString m_cardFiles = m_home.filePath(QStringLiteral("card-files"));
    const QString m_videos = m_home.filePath(QStringLiteral("Videos on the card"));
    std::optional<CardLikeDisk> m_card;
};

TEST_P(QuitWithTheVideosDiskStopped, TheAppEndsAtOnceAndSaysNothing)
{
    ASSERT_TRUE(spinUntil([&] { return m_card->questionsUnanswered() > 0; }, stepLimit))
        << "the start did not look into the videos folder";
    ASSERT_NO_FATAL_FAILURE(askToQuit(GetParam()));
    // Well before the quit's hold would give up waiting (15 s).
    const bool endedAtOnce = spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
    EXPECT_TRUE(endedAtOnce) << "the quit waited for the videos disk";
    ASSERT_TRUE(endedAtOnce || spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit))
        << "the app did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());
    EXPECT_FALSE(log.contains(QStringLiteral("KestrikBar:"))) << "it said something: " << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(QuitWithNothingAtStake, QuitWithTheVideosDiskStopped,
                         ::testing::Values(QuitRoad{"TheTrayMenusQuit", 0}, QuitRoad{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<QuitRoad> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
