/*
 * Reads, writes and removes one text secret through a shared backend, addressed by service and
 * account. A failed status becomes an exception on the checked read and on the write, while the
 * plain read and the removal pass no failure on. No value is kept here, so each call asks the
 * backend again.
 */
#include "auth/KeychainStore.h"

#include "support/Utf8Text.h"

namespace kestrik {

namespace {

// Why the keyring failed, in its own words when it gave some.
QString reasonText(const platform::SecretStatus &status)
{
    return status.reason().isEmpty() ? QStringLiteral("it reported error %1").arg(status.code()) : status.reason();
}

QString readFailureText(const platform::SecretStatus &status)
{
    if (status.isLocked()) {
        return QStringLiteral("The desktop keyring is locked.");
    }
    // A status with code 5 and no reason gives "Couldn't read the desktop keyring: it reported
    // error 5."
    return QStringLiteral("Couldn't read the desktop keyring: %1.").arg(reasonText(status));
}

} // namespace

// The base is initialised before m_status, so the text is built before the status is moved away.
KeychainStoreError::KeychainStoreError(platform::SecretStatus status)
    : AppError(sentence(QStringLiteral("your API token"), status))
    , m_status(std::move(status))
{
}

QString KeychainStoreError::sentence(const QString &what, const platform::SecretStatus &status)
{
    // Both texts go in with one arg() call, so a "%2" inside `what` is not taken for a
    // placeholder.
    return QStringLiteral("Couldn't save %1 to the desktop keyring: %2.").arg(what, reasonText(status));
}

KeychainReadError::KeychainReadError(platform::SecretStatus status)
    : AppError(readFailureText(status))
    , m_status(std::move(status))
{
}

KeychainStore::KeychainStore(QString service, QString account, std::shared_ptr<platform::SecretStore> backend)
    : m_service(std::move(service))
    , m_account(std::move(account))
    , m_backend(std::move(backend))
{
    Q_ASSERT(m_backend);
}

std::optional<QString> KeychainStore::read() const
{
    const auto bytes = m_backend->lookup(m_service, m_account);
    if (!bytes) {
        return std::nullopt;
    }
    return strictUtf8(*bytes);
}

std::optional<QString> KeychainStore::readChecked() const
{
    platform::SecretLookup found = m_backend->find(m_service, m_account);
    if (!found.status.succeeded()) {
        throw KeychainReadError(std::move(found.status));
    }
    if (!found.secret) {
        return std::nullopt;
    }
    return strictUtf8(*found.secret);
}

void KeychainStore::write(const QString &text) const
{
    platform::SecretStatus status = m_backend->store(m_service, m_account, text.toUtf8());
    if (!status.succeeded()) {
        throw KeychainStoreError(std::move(status));
    }
}

void KeychainStore::remove() const
{
    m_backend->remove(m_service, m_account);
}

} // namespace kestrik
