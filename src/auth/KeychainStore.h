#pragma once

#include "platform/SecretStore.h"
#include "support/AppError.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrik {

// Storing a secret in the desktop keyring failed. Its text names the keyring and why, in
// the store's own words when it gave some: "Couldn't save your API token to the desktop
// keyring: no keyring service is running."
class KeychainStoreError : public AppError
{
public:
    explicit KeychainStoreError(platform::SecretStatus status);

    [[nodiscard]] const platform::SecretStatus &status() const noexcept { return m_status; }

    // The sentence for saving `what` ("your API token") failing with `status`.
    static QString sentence(const QString &what, const platform::SecretStatus &status);

private:
    platform::SecretStatus m_status;
};

// Reading the desktop keyring failed: it stayed locked, or no keyring could be asked. Its
// text says which: "The desktop keyring is locked.", or "Couldn't read the desktop
// keyring: no keyring service is running."
class KeychainReadError : public AppError
{
public:
    explicit KeychainReadError(platform::SecretStatus status);

    [[nodiscard]] const platform::SecretStatus &status() const noexcept { return m_status; }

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

    // As read(), but a keyring that can't be read throws KeychainReadError instead of
    // reading as absent. It may wait for the person to answer the keyring's unlock prompt.
    [[nodiscard]] std::optional<QString> readChecked() const;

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
