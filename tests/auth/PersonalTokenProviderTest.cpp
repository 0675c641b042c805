/*
 * Checks how a pasted token is cleaned, which stored token becomes active, how an old shared item
 * moves to an account's own item, and what error text comes out when saving fails. The fixture's
 * provider and the tests share one in-memory store, so bytes written there are what the provider
 * reads. Control runs in three steps: readToken picks a text, setActiveToken caches it, and
 * commitActiveToken writes the cached text under the account. authorizationValue reads the cache,
 * so a test can see the choice without committing.
 */
#include "auth/KeychainStore.h"
#include "auth/PersonalTokenError.h"
#include "auth/PersonalTokenProvider.h"
#include "auth/StaticTokenAuth.h"
#include "platform/InMemorySecretStore.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
const QString appId = QStringLiteral("test.kestrikbar.Tokens");

struct Tokens : ::testing::Test
{
    // Declared before provider because members are initialised in order and the provider is built
    // from this pointer.
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    PersonalTokenProvider provider{appId, secrets};

    // Writes raw bytes past the provider, so a test can set up empty or malformed items.
    void put(const QString &account, const QByteArray &bytes) { secrets->store(appId, account, bytes); }
};
} // namespace

TEST(PersonalTokenNormalize, CleansPastedText)
{
    // Named constants, as these characters would be invisible inside the literals below.
    const QChar zwsp(0x200B), bom(0xFEFF), nbsp(0x00A0);
    // The rows fix the order of cleaning. Outer white space goes before zero-width characters do,
    // so a space behind a leading U+200B was not at the edge when trimming ran. The prefix is
    // matched after their removal, in any letter case, and needs a real space: a tab after
    // "Bearer" leaves the text whole.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("  \t ks_abc\n\r\n"), QStringLiteral("ks_abc")},
        {QStringLiteral("Bearer ks_abc"), QStringLiteral("ks_abc")},
        {QStringLiteral("bEaReR    ks_abc  "), QStringLiteral("ks_abc")},
        {QStringLiteral("Bearer\tks_abc"), QStringLiteral("Bearer\tks_abc")},
        {QStringLiteral("Bearer"), QStringLiteral("Bearer")},
        {QStringLiteral("ks_") + zwsp + QStringLiteral("a") + bom + QStringLiteral("b") + nbsp + QStringLiteral("c"),
         QStringLiteral("ks_abc")},
        // White space behind a leading zero-width space survives without a "Bearer " prefix.
        {zwsp + QStringLiteral(" ks_abc"), QStringLiteral(" ks_abc")},
        {zwsp + QStringLiteral("Bearer  ks_abc"), QStringLiteral("ks_abc")},
        {QString(), QString()},
    };
    for (const auto &[pasted, expected] : cases) {
        EXPECT_EQ(PersonalTokenProvider::normalize(pasted), expected) << pasted.toStdString();
    }
}

TEST_F(Tokens, ActivationPrefersTheAccountItemEvenWhenEmpty)
{
    put(QStringLiteral("kestrik-personal-token"), "ks_legacy");
    put(QStringLiteral("kestrik-token-7"), "");
    put(QStringLiteral("kestrik-token-8"), "ks_eight");

    provider.setActiveToken(provider.readToken(8));
    EXPECT_EQ(provider.authorizationValue(), QStringLiteral("ks_eight"));
    // Account 7 has an item holding empty text. It still wins over the shared item, so the result
    // is an empty string and not ks_legacy.
    provider.setActiveToken(provider.readToken(7));
    EXPECT_EQ(provider.authorizationValue(), QString());
    provider.setActiveToken(provider.readToken(9)); // no item of its own
    EXPECT_EQ(provider.authorizationValue(), QStringLiteral("ks_legacy"));
    provider.setActiveToken(provider.readToken(std::nullopt));
    EXPECT_EQ(provider.authorizationValue(), QStringLiteral("ks_legacy"));
    provider.clearCached();
    // No value at all, which differs from the empty text seen for account 7.
    EXPECT_EQ(provider.authorizationValue(), std::nullopt);
}

TEST_F(Tokens, ALegacyTokenMovesIntoTheAccountItemOnCommit)
{
    put(QStringLiteral("kestrik-personal-token"), "ks_legacy");
    provider.setActiveToken(provider.readToken(-5));
    provider.commitActiveToken(-5);
    // The id is appended as it is, so the minus sign of -5 gives a double dash.
    EXPECT_EQ(provider.keychain(-5).account(), QStringLiteral("kestrik-token--5"));
    EXPECT_EQ(provider.keychain(-5).read(), QStringLiteral("ks_legacy"));
    EXPECT_FALSE(secrets->contains(appId, QStringLiteral("kestrik-personal-token")));
}

TEST_F(Tokens, CommitWithoutATokenTouchesNothing)
{
    put(QStringLiteral("kestrik-personal-token"), "");
    // With nothing to save, commit must not remove the shared item either. Empty text and a
    // cleared cache are both tried.
    provider.setActiveToken(provider.readToken(std::nullopt)); // cached is the empty text
    provider.commitActiveToken(1);
    EXPECT_FALSE(secrets->contains(appId, QStringLiteral("kestrik-token-1")));
    EXPECT_TRUE(secrets->contains(appId, QStringLiteral("kestrik-personal-token")));

    provider.clearCached();
    provider.commitActiveToken(1);
    EXPECT_FALSE(secrets->contains(appId, QStringLiteral("kestrik-token-1")));
}

TEST_F(Tokens, AFailedCommitKeepsTheLegacyItemAndCarriesTheStoreText)
{
    put(QStringLiteral("kestrik-personal-token"), "ks_legacy");
    provider.setActiveToken(provider.readToken(3));
    // Set after put, which goes through the same store and has to succeed.
    secrets->failStoresWith({2, QStringLiteral("no keyring service is running")});
    try {
        provider.commitActiveToken(3);
        FAIL() << "commit succeeded";
    } catch (const PersonalTokenError &error) {
        EXPECT_EQ(error.kind(), PersonalTokenError::Kind::KeychainFailed);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Couldn't save your API token to the desktop keyring: no keyring service is running."));
    }
    // The shared item may be removed only once the new one is saved; otherwise a failed save would
    // lose the token.
    EXPECT_TRUE(secrets->contains(appId, QStringLiteral("kestrik-personal-token")));
}

TEST_F(Tokens, ReadingIsSilentAndChecksUtf8)
{
    // The explicit length keeps the trailing zero byte. 0xFF cannot occur in UTF-8, so the read
    // gives no value.
    put(QStringLiteral("bad"), QByteArray("\xff\xfe\x00", 3));
    EXPECT_EQ(KeychainStore(appId, QStringLiteral("bad"), secrets).read(), std::nullopt);
    EXPECT_EQ(KeychainStore(appId, QStringLiteral("absent"), secrets).read(), std::nullopt);
    KeychainStore(appId, QStringLiteral("absent"), secrets).remove(); // no failure
}

TEST(PersonalTokenTexts, InvalidFormatNamesThePrefix)
{
    EXPECT_EQ(PersonalTokenError::invalidFormat().errorDescription(),
              QStringLiteral("That doesn't look like a Kestrik personal API token. Copy the full token from Kestrik → "
                             "Settings → Apps (it starts with ")
                  + PersonalTokenProvider::personalTokenPrefix() + QStringLiteral(")."));
    // The token is sent bare, with no "Bearer " in front.
    EXPECT_EQ(StaticTokenAuth(QStringLiteral("ks_x")).authorizationValue(), QStringLiteral("ks_x"));
}
