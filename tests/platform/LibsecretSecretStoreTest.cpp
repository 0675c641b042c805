// Against the real Secret Service of the test session (gnome-keyring, unlocked).

#include "auth/KeychainStore.h"
#include "auth/PersonalTokenProvider.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
struct SecretServiceTest : ::testing::Test
{
    std::shared_ptr<platform::LibsecretSecretStore> backend = std::make_shared<platform::LibsecretSecretStore>();
    // A service name of its own per run, so runs never see each other's items.
    QString service = QStringLiteral("test.kestrikbar.") + newUuidString();

    void TearDown() override
    {
        for (const char *account : {"a", "b", "kestrik-personal-token", "kestrik-token-42"}) {
            backend->remove(service, QString::fromLatin1(account));
        }
    }
};
} // namespace

TEST_F(SecretServiceTest, WriteReadReplaceDelete)
{
    KeychainStore item(service, QStringLiteral("a"), backend);
    EXPECT_EQ(item.read(), std::nullopt);
    item.write(QStringLiteral("ks_first"));
    EXPECT_EQ(item.read(), QStringLiteral("ks_first"));
    item.write(QStringLiteral("ks_second ✓"));
    EXPECT_EQ(item.read(), QStringLiteral("ks_second ✓"));
    item.write(QString());
    ASSERT_TRUE(item.read().has_value());
    EXPECT_EQ(*item.read(), QString());

    KeychainStore other(service, QStringLiteral("b"), backend);
    EXPECT_EQ(other.read(), std::nullopt) << "items are told apart by account";

    item.remove();
    EXPECT_EQ(item.read(), std::nullopt);
    item.remove(); // deleting an absent item reports nothing
}

TEST_F(SecretServiceTest, NonUtf8DataReadsAsNothing)
{
    ASSERT_EQ(backend->store(service, QStringLiteral("a"), QByteArray("\xc3\x28", 2)), 0);
    EXPECT_EQ(KeychainStore(service, QStringLiteral("a"), backend).read(), std::nullopt);
}

TEST_F(SecretServiceTest, TokenMigrationThroughTheRealStore)
{
    PersonalTokenProvider provider(service, backend);
    KeychainStore(service, QStringLiteral("kestrik-personal-token"), backend).write(QStringLiteral("ks_legacy"));
    provider.setActiveToken(provider.readToken(42));
    EXPECT_EQ(provider.authorizationValue(), QStringLiteral("ks_legacy"));
    provider.commitActiveToken(42);
    EXPECT_EQ(provider.keychain(42).read(), QStringLiteral("ks_legacy"));
    EXPECT_EQ(provider.legacyKeychain().read(), std::nullopt);
}

namespace {

// A session bus of its own, with no service files: nothing on it offers a keyring, and
// nothing can be started to offer one.
class BareSessionBus
{
public:
    BareSessionBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            return;
        }
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(m_folder.path()).toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--config-file=") + config.fileName()});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(20000)) {
            m_address = m_daemon.readLine().trimmed();
        }
    }
    ~BareSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    [[nodiscard]] const QByteArray &address() const { return m_address; }
    [[nodiscard]] QString missingAddress() const
    {
        return QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-bus-here"));
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
};

// What a sign-in would show when storing the token fails on the bus at `address`.
QString storingOn(const QString &address)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SECRET_STORE_PROBE), {});
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return QStringLiteral("(the probe did not finish)");
    }
    return QString::fromUtf8(probe.readAllStandardOutput());
}

} // namespace

// Without a keyring service the failure says so in the desktop's words: on a session bus
// where none runs, and with no bus to reach at all.
TEST(NoSecretService, StoringSaysWhyInTheDesktopsWords)
{
    BareSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    EXPECT_EQ(storingOn(QString::fromUtf8(bus.address())),
              QStringLiteral("Couldn't save your API token to the desktop keyring: no keyring service is running."));
    EXPECT_EQ(storingOn(bus.missingAddress()),
              QStringLiteral("Couldn't save your API token to the desktop keyring: the desktop session's message bus "
                             "can't be reached."));
}
