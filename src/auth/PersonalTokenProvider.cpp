/*
 * Keeps the active token in memory behind a mutex and reads or writes it in per-account secret
 * items. readToken() does not cache what it finds: that takes a call to setActiveToken(), and
 * commitActiveToken() then stores whatever is cached at that moment. normalize() works on its
 * argument alone and touches no state.
 */
#include "auth/PersonalTokenProvider.h"

#include "auth/PersonalTokenError.h"
#include "kestrik/AppInfo.h"
#include "support/TextTrimming.h"

namespace kestrik {

PersonalTokenError PersonalTokenError::invalidFormat()
{
    return PersonalTokenError(Kind::InvalidFormat,
                              QStringLiteral("That doesn't look like a Kestrik personal API token. Copy the full token "
                                             "from Kestrik → Settings → Apps (it starts with ")
                                  + PersonalTokenProvider::personalTokenPrefix() + QStringLiteral(")."));
}

PersonalTokenError PersonalTokenError::keychainFailed(const AppError &cause)
{
    return PersonalTokenError(Kind::KeychainFailed, cause.errorDescription());
}

PersonalTokenProvider::PersonalTokenProvider(QString applicationId, std::shared_ptr<platform::SecretStore> secrets)
    : m_applicationId(std::move(applicationId))
    , m_secrets(std::move(secrets))
    , m_legacyKeychain(m_applicationId, QStringLiteral("kestrik-personal-token"), m_secrets)
{
}

std::optional<QString> PersonalTokenProvider::authorizationValue() const
{
    QMutexLocker lock(&m_mutex);
    return m_cached;
}

void PersonalTokenProvider::setCached(std::optional<QString> token)
{
    QMutexLocker lock(&m_mutex);
    m_cached = std::move(token);
}

void PersonalTokenProvider::clearCached()
{
    setCached(std::nullopt);
}

std::optional<QString> PersonalTokenProvider::readToken(std::optional<std::int64_t> userId) const
{
    if (userId) {
        // An absent account item falls through to the legacy item, but one that can't be read
        // throws from here, before the legacy item is tried.
        if (auto token = keychain(*userId).readChecked()) {
            return token;
        }
    }
    try {
        return m_legacyKeychain.readChecked();
    } catch (const KeychainReadError &error) {
        if (userId || error.status().isLocked()) {
            throw;
        }
        return std::nullopt;
    }
}

void PersonalTokenProvider::setActiveToken(std::optional<QString> token)
{
    setCached(std::move(token));
}

void PersonalTokenProvider::commitActiveToken(std::int64_t userId)
{
    // Works on a copy taken under the lock, so the mutex is free during the keyring write and
    // requests can still read the token.
    const auto token = authorizationValue();
    if (!token || token->isEmpty()) {
        return;
    }
    try {
        keychain(userId).write(*token);
    } catch (const KeychainStoreError &error) {
        throw PersonalTokenError::keychainFailed(error);
    }
    // Reached only once the account's item is written: a failed write throws above and leaves the
    // legacy token in place.
    m_legacyKeychain.remove();
}

KeychainStore PersonalTokenProvider::keychain(std::int64_t userId) const
{
    return KeychainStore(m_applicationId, QStringLiteral("kestrik-token-") + QString::number(userId), m_secrets);
}

QString PersonalTokenProvider::personalTokenPrefix()
{
    return QString::fromUtf8(appinfo::personalTokenPrefix);
}

QString PersonalTokenProvider::normalize(const QString &pasted)
{
    QString text = trimWhitespacesAndNewlines(pasted);
    text.remove(QChar(0x200B));
    text.remove(QChar(0xFEFF));
    text.remove(QChar(0x00A0));
    if (text.toLower().startsWith(QStringLiteral("bearer "))) {
        // "BEARER   abc" loses its first 7 characters, and the second trim takes the two spaces
        // left, giving "abc".
        return trimWhitespacesAndNewlines(text.mid(7));
    }
    return text;
}

} // namespace kestrik
