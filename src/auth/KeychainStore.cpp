#include "auth/KeychainStore.h"

#include "support/Utf8Text.h"

namespace kestrik {

KeychainStoreError::KeychainStoreError(platform::SecretStatus status)
    : AppError(QStringLiteral("Couldn't save your API token to the Keychain (error ") + QString::number(status)
               + QStringLiteral(")."))
    , m_status(status)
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

void KeychainStore::write(const QString &text) const
{
    const platform::SecretStatus status = m_backend->store(m_service, m_account, text.toUtf8());
    if (status != 0) {
        throw KeychainStoreError(status);
    }
}

void KeychainStore::remove() const
{
    m_backend->remove(m_service, m_account);
}

} // namespace kestrik
