#pragma once

// The real app started as a person's session starts it, with the user's videos folder on a
// disk of the test's own as a memory card's is (its server can be stopped), and told to quit
// as the session tells it: a signal. What the app tells the session's log is read back.

#include "testsupport/CardLikeDisk.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include "kestrik/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <unistd.h>

namespace kestrik::test {

class RoadOfAQuit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DesktopDriver::available()) {
            GTEST_SKIP() << "needs the test session's display";
        }
        ASSERT_TRUE(m_home.isValid());
        for (const QString &folder : {m_privateFolder, m_cardFiles, m_videos}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        ASSERT_TRUE(QFile::setPermissions(m_privateFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(nameVideosFolder(m_home.filePath(QStringLiteral("config")), m_videos));
        // Seen by this thread and the programs it starts.
        m_card.emplace(QStringLiteral(CARD_LIKE_DISK), m_cardFiles, m_videos);
        if (!m_card->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_card->error().toStdString();
        }
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("TMPDIR"), m_temp);
        m_environment.remove(QStringLiteral("XDG_VIDEOS_DIR"));
        prepare(m_app);
    }

    // As the session starts the app: its environment, its log (stderr) read back.
    void prepare(QProcess &app) const
    {
        app.setProcessEnvironment(m_environment);
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    }

    void TearDown() override
    {
        if (m_card) {
            m_card->resume();
        }
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
        m_card.reset();
    }

    // Starts the app and waits for its tray icon.
    void start()
    {
        m_log.clear();
        m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted());
        ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), std::chrono::seconds(60)))
            << "no tray icon";
    }

    // Whether the log says `text` within `limit`.
    bool logged(const QString &text, std::chrono::milliseconds limit)
    {
        return spinUntil(
            [&] {
                readLog();
                return m_log.contains(text);
            },
            limit);
    }

    void readLog() { m_log += QString::fromLocal8Bit(m_app.readAllStandardError()); }

    static QByteArray wholeMovie(const QByteArray &media = QByteArray(4096, 'v'))
    {
        const auto box = [](const char *type, const QByteArray &body) {
            QByteArray bytes(4, '\0');
            qToBigEndian<quint32>(quint32(8 + body.size()), bytes.data());
            return bytes + type + body;
        };
        return box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12)) + box("wide", {}) + box("mdat", media)
               + box("moov", box("mvhd", QByteArray(100, '\0')));
    }

    // A movie as its writer leaves a finished one, at `path`.
    static void plantMovie(const QString &path, const QByteArray &movie = wholeMovie())
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(movie), movie.size());
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The instance lock the app holds in its private folder.
    [[nodiscard]] QString lockPath() const
    {
        return m_privateFolder + QLatin1Char('/') + QString::fromUtf8(appinfo::applicationId) + QStringLiteral(".lock");
    }

    QTemporaryDir m_home;
    const QString m_temp = m_home.filePath(QStringLiteral("tmp"));
    // The app's private folder, where its recordings wait to be saved.
    const QString m_privateFolder = m_temp + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
    // The card's files, as its server keeps them.
    const QString m_cardFiles = m_home.filePath(QStringLiteral("card-files"));
    const QString m_videos = m_home.filePath(QStringLiteral("Videos on the card"));
    std::optional<CardLikeDisk> m_card;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QProcess m_app;
    QString m_log;
};

} // namespace kestrik::test
