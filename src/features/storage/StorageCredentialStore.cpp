/*
 * Keeps the R2 key pair and the Google tokens as separate items of one secret-store service, all
 * sharing one backend. Saving goes through a local helper that turns a keyring failure into a
 * storage error, while reading catches nothing. The Google access token and its expiry are written
 * together, the expiry as decimal text that the reader parses back into a point in time.
 */
#include "features/storage/StorageCredentialStore.h"

#include "features/storage/StorageCredentialError.h"
#include "support/LocaleFreeNumber.h"
#include "support/TextTrimming.h"

#include <array>
#include <charconv>

namespace kestrik {

namespace {

void write(const KeychainStore &item, const QString &text)
{
    try {
        item.write(text);
    } catch (const KeychainStoreError &error) {
        throw StorageCredentialError::keychainFailed(error);
    }
}

} // namespace

StorageCredentialStore::StorageCredentialStore(const QString &service, std::shared_ptr<platform::SecretStore> backend)
    : accessKeyStore(service, QStringLiteral("cloudflare-r2-access-key"), backend)
    , secretKeyStore(service, QStringLiteral("cloudflare-r2-secret-key"), backend)
    , googleAccessTokenStore(service, QStringLiteral("google-drive-access-token"), backend)
    , googleRefreshTokenStore(service, QStringLiteral("google-drive-refresh-token"), backend)
    , googleAccessTokenExpiryStore(service, QStringLiteral("google-drive-access-token-expiry"), backend)
{
}

// Both values are trimmed before the test, so one made only of spaces counts as empty. If either
// is empty nothing is written and the stored pair stays as it was.
void StorageCredentialStore::setR2Credentials(const QString &accessKeyID, const QString &secretAccessKey) const
{
    const QString access = trimWhitespacesAndNewlines(accessKeyID);
    const QString secret = trimWhitespacesAndNewlines(secretAccessKey);
    if (access.isEmpty() || secret.isEmpty()) {
        return;
    }
    write(accessKeyStore, access);
    write(secretKeyStore, secret);
}

void StorageCredentialStore::setGoogleTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                                             PointInTime expiresAt) const
{
    write(googleAccessTokenStore, accessToken);
    // An answer without a refresh token, or with an empty one, leaves the stored one in place.
    if (refreshToken && !refreshToken->isEmpty()) {
        write(googleRefreshTokenStore, *refreshToken);
    }
    write(googleAccessTokenExpiryStore, expiryText(expiresAt.secondsSince1970()));
}

void StorageCredentialStore::setRefreshedGoogleAccessToken(const QString &accessToken, PointInTime expiresAt) const
{
    write(googleAccessTokenStore, accessToken);
    write(googleAccessTokenExpiryStore, expiryText(expiresAt.secondsSince1970()));
}

StorageCredentialStore::R2Keys StorageCredentialStore::readR2Credentials() const
{
    R2Keys keys;
    // An item that is not stored becomes an empty string, so a caller has to check both fields.
    keys.accessKeyID = accessKeyStore.readChecked().value_or(QString());
    keys.secretAccessKey = secretKeyStore.readChecked().value_or(QString());
    return keys;
}

bool StorageCredentialStore::hasGoogleTokens() const
{
    // The access token is looked up only when no refresh token is stored.
    return googleRefreshTokenStore.readChecked().has_value() || googleAccessTokenStore.readChecked().has_value();
}

std::optional<PointInTime> StorageCredentialStore::readGoogleAccessTokenExpiry() const
{
    const std::optional<QString> text = googleAccessTokenExpiryStore.read();
    if (!text) {
        return std::nullopt;
    }
    // Text that doesn't parse gives none, just like an expiry that was never stored.
    const std::optional<double> seconds = parseLocaleFreeDouble(*text);
    if (!seconds) {
        return std::nullopt;
    }
    return PointInTime::fromSecondsSince1970(*seconds);
}

void StorageCredentialStore::clearGoogleTokens() const
{
    googleAccessTokenStore.remove();
    googleRefreshTokenStore.remove();
    googleAccessTokenExpiryStore.remove();
}

QString StorageCredentialStore::expiryText(double secondsSince1970)
{
    // Fixed notation of the shortest digits that read back to the same number; 330
    // characters hold any double written that way.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), secondsSince1970, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // Infinities and NaN come out as letters, perhaps after a minus sign, and must not get a
    // fraction. Whole numbers do: 1700000000 becomes "1700000000.0", while 1700000000.5 already
    // has its point and stays as it is.
    const bool finite = text.front().isDigit() || (text.size() > 1 && text.front() == QLatin1Char('-') && text[1].isDigit());
    if (finite && !text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace kestrik
