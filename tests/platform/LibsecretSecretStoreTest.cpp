// Against the real Secret Service of the test session (gnome-keyring, unlocked).

#include "auth/KeychainStore.h"
#include "auth/PersonalTokenProvider.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"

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
    provider.activate(42);
    EXPECT_EQ(provider.authorizationValue(), QStringLiteral("ks_legacy"));
    provider.commitActiveToken(42);
    EXPECT_EQ(provider.keychain(42).read(), QStringLiteral("ks_legacy"));
    EXPECT_EQ(provider.legacyKeychain().read(), std::nullopt);
}
