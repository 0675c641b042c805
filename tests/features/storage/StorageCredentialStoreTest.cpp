// The stores' secrets against the real Secret Service of the test session, and the
// failure paths against the in-memory double.

#include "features/storage/StorageCredentialError.h"
#include "features/storage/StorageCredentialStore.h"
#include "platform/InMemorySecretStore.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// Checks how StorageCredentialStore saves, reads back and clears its secrets, against a real
// keyring through libsecret and, for failed writes, against an in-memory store. Tests write
// through the store's set methods and read through the single item stores, so what was saved is
// seen item by item. gtest builds the fixture anew for each test, which gives each its own service
// name and an empty start. The items are removed again afterwards.
struct Credentials : ::testing::Test
{
    std::shared_ptr<platform::LibsecretSecretStore> backend = std::make_shared<platform::LibsecretSecretStore>();
    // A service name of its own per run, so runs never see each other's items.
    QString service = QStringLiteral("test.kestrikbar.") + newUuidString();
    // Has to stay below the two members above: members are initialised in the order of their
    // declaration, and this one takes both.
    StorageCredentialStore store{service, backend};

    // gtest also runs this after a failed assertion, so a broken test doesn't leave secrets in the
    // keyring. A test may have filled only some of the five items; the others are removed all the
    // same.
    void TearDown() override
    {
        for (const KeychainStore *item : {&store.accessKeyStore, &store.secretKeyStore, &store.googleAccessTokenStore,
                                          &store.googleRefreshTokenStore, &store.googleAccessTokenExpiryStore}) {
            item->remove();
        }
    }
};

} // namespace

TEST_F(Credentials, R2KeysAreSavedTrimmedAndOnlyAsAPair)
{
    store.setR2Credentials(QStringLiteral("  AK1\n"), QStringLiteral("\tSK1 "));
    EXPECT_EQ(store.accessKeyStore.read(), QStringLiteral("AK1"));
    EXPECT_EQ(store.secretKeyStore.read(), QStringLiteral("SK1"));
    // The account names are pinned as literals because a key saved under one name isn't found
    // under another.
    EXPECT_EQ(store.accessKeyStore.account(), QStringLiteral("cloudflare-r2-access-key"));
    EXPECT_EQ(store.secretKeyStore.account(), QStringLiteral("cloudflare-r2-secret-key"));

    // The second key is blank only once trimmed, so the check has to come after the trimming.
    // Writing just the usable half would pair AK2 with SK1.
    store.setR2Credentials(QStringLiteral("AK2"), QStringLiteral(" \n"));
    store.setR2Credentials(QString(), QStringLiteral("SK2"));
    EXPECT_EQ(store.accessKeyStore.read(), QStringLiteral("AK1")) << "a blank half writes neither";
    EXPECT_EQ(store.secretKeyStore.read(), QStringLiteral("SK1"));
}

TEST_F(Credentials, GoogleTokensKeepTheRefreshTokenWhenNoneIsGiven)
{
    // A quarter second is exact in binary, so the expiry can be compared for equality after its
    // trip through text.
    const PointInTime expiry = PointInTime::fromSecondsSince1970(1'700'000'000.25);
    store.setGoogleTokens(QStringLiteral(" access-1 "), QStringLiteral("refresh-1"), expiry);
    EXPECT_EQ(store.googleAccessTokenStore.read(), QStringLiteral(" access-1 ")) << "stored as received";
    EXPECT_EQ(store.googleRefreshTokenStore.read(), QStringLiteral("refresh-1"));
    EXPECT_EQ(store.googleAccessTokenExpiryStore.read(), QStringLiteral("1700000000.25"));
    EXPECT_EQ(store.readGoogleAccessTokenExpiry(), expiry);

    // No refresh token and an empty one mean the same: refresh-1 stays, while the access token and
    // the expiry are replaced both times.
    store.setGoogleTokens(QStringLiteral("access-2"), std::nullopt, PointInTime::fromSecondsSince1970(1'700'003'600));
    store.setGoogleTokens(QStringLiteral("access-3"), QString(), PointInTime::fromSecondsSince1970(1'700'007'200));
    EXPECT_EQ(store.googleAccessTokenStore.read(), QStringLiteral("access-3"));
    EXPECT_EQ(store.googleRefreshTokenStore.read(), QStringLiteral("refresh-1"));
    EXPECT_EQ(store.googleAccessTokenExpiryStore.read(), QStringLiteral("1700007200.0"));
}

TEST_F(Credentials, AnExpiryThatIsNotWhollyANumberReadsAsNone)
{
    // Nothing has been written yet, so this covers the missing item; the loop covers items that
    // exist but don't parse.
    EXPECT_EQ(store.readGoogleAccessTokenExpiry(), std::nullopt);
    for (const QString &text : {QStringLiteral(" 1700000000.0"), QStringLiteral("1700000000.0 "), QStringLiteral("soon"),
                                QString()}) {
        store.googleAccessTokenExpiryStore.write(text);
        EXPECT_EQ(store.readGoogleAccessTokenExpiry(), std::nullopt) << text.toStdString();
    }
}

TEST_F(Credentials, DisconnectingGoogleLeavesTheR2Keys)
{
    // Fills all five items first, so what is left afterwards shows exactly which ones the clearing
    // touches.
    store.setR2Credentials(QStringLiteral("AK"), QStringLiteral("SK"));
    store.setGoogleTokens(QStringLiteral("a"), QStringLiteral("r"), PointInTime::fromSecondsSince1970(1));
    store.clearGoogleTokens();
    store.clearGoogleTokens(); // nothing left to delete: no failure
    EXPECT_EQ(store.googleAccessTokenStore.read(), std::nullopt);
    EXPECT_EQ(store.googleRefreshTokenStore.read(), std::nullopt);
    EXPECT_EQ(store.googleAccessTokenExpiryStore.read(), std::nullopt);
    EXPECT_EQ(store.accessKeyStore.read(), QStringLiteral("AK"));
    EXPECT_EQ(store.secretKeyStore.read(), QStringLiteral("SK"));
}

TEST(CredentialFailures, AFailedWriteStopsWithTheSecretStoresText)
{
    // The test keeps its own pointer to the secret store so that it can make writes fail after a
    // first pair was saved.
    auto secrets = std::make_shared<platform::InMemorySecretStore>();
    const StorageCredentialStore store(QStringLiteral("test.kestrikbar"), secrets);
    store.setR2Credentials(QStringLiteral("AK"), QStringLiteral("SK"));
    secrets->failStoresWith({7, QStringLiteral("the keyring is locked")});
    // Caught by hand rather than with EXPECT_THROW because the error's contents matter: the
    // message is wrapped into the user text, and the status 7 set above comes through unchanged.
    try {
        store.setR2Credentials(QStringLiteral("AK2"), QStringLiteral("SK2"));
        ADD_FAILURE() << "no failure";
    } catch (const StorageCredentialError &error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Couldn't save your storage credentials to the desktop keyring: the keyring is locked."));
        EXPECT_EQ(error.underlying().status(), 7);
    }
    EXPECT_EQ(store.accessKeyStore.read(), QStringLiteral("AK"));
    // The failure set above is still in force, so saving Google tokens has to fail with the same
    // error type.
    EXPECT_THROW(store.setGoogleTokens(QStringLiteral("a"), QStringLiteral("r"), PointInTime::fromSecondsSince1970(1)),
                 StorageCredentialError);
}

TEST(ExpiryText, IsTheShortestExactDecimal)
{
    // Whole seconds keep a ".0", and large values stay plain decimals rather than 1.7e+09. 0.1 has
    // no exact binary form; printed with 17 significant digits it would be 0.10000000000000001,
    // while the shortest text that reads back to the same double is 0.1.
    const std::vector<std::pair<double, QString>> cases{
        {1'700'000'000.0, QStringLiteral("1700000000.0")},
        {1'700'000'000.5, QStringLiteral("1700000000.5")},
        {1'712'345'678.123456, QStringLiteral("1712345678.123456")},
        {0.1, QStringLiteral("0.1")},
        {0.0, QStringLiteral("0.0")},
    };
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(StorageCredentialStore::expiryText(seconds), text);
        EXPECT_EQ(text.toDouble(), seconds) << "reads back exactly";
    }
}
