#include "auth/KeychainStore.h"

#include "support/Utf8Text.h"

namespace kestrik {

KeychainStoreError::KeychainStoreError(platform::SecretStatus status)
    : AppError(sentence(QStringLiteral("your API token"), status))
    , m_status(std::move(status))
{
}

QString KeychainStoreError::sentence(const QString &what, const platform::SecretStatus &status)
{
    const QString reason = status.reason().isEmpty()
        ? QStringLiteral("it reported error %1").arg(status.code())
        : status.reason();
    return QStringLiteral("Couldn't save %1 to the desktop keyring: %2.").arg(what, reason);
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
