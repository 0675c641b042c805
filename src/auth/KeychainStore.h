#pragma once

#include "platform/SecretStore.h"
#include "support/AppError.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrik {

class KeychainStoreError : public AppError
{
public:
    explicit KeychainStoreError(platform::SecretStatus status);

    [[nodiscard]] platform::SecretStatus status() const noexcept { return m_status; }

private:
    platform::SecretStatus m_status;
};

// One secret item of the desktop secret store, named by service and account. Its data is
// the UTF-8 text stored in it.
class KeychainStore
{
public:
    KeychainStore(QString service, QString account, std::shared_ptr<platform::SecretStore> backend);

    [[nodiscard]] const QString &service() const noexcept { return m_service; }
    [[nodiscard]] const QString &account() const noexcept { return m_account; }

    // The stored text; nothing when the item is absent, unreadable or not valid UTF-8.
    // Never fails.
    [[nodiscard]] std::optional<QString> read() const;

    // Stores `text`, replacing the item's value. Throws KeychainStoreError; the earlier
    // value survives a failed write.
    void write(const QString &text) const;

    // Removes the item; reports nothing.
    void remove() const;

    friend bool operator==(const KeychainStore &a, const KeychainStore &b)
    {
        return a.m_service == b.m_service && a.m_account == b.m_account;
    }

private:
    QString m_service;
    QString m_account;
    std::shared_ptr<platform::SecretStore> m_backend;
};

} // namespace kestrik
