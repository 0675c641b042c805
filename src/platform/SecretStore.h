#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik::platform {

// Outcome of storing a secret: success (code 0), or the store's code with the reason in
// the user's words ("no keyring service is running"), when the store can tell one.
class SecretStatus
{
public:
    SecretStatus(std::int32_t code = 0, QString reason = {}, bool locked = false) // NOLINT: a bare code converts
        : m_code(code)
        , m_reason(std::move(reason))
        , m_locked(locked)
    {
    }

    [[nodiscard]] bool succeeded() const noexcept { return m_code == 0; }
    [[nodiscard]] std::int32_t code() const noexcept { return m_code; }
    [[nodiscard]] const QString &reason() const noexcept { return m_reason; }
    // The keyring stayed locked: it is locked, or the person didn't unlock it when asked.
    [[nodiscard]] bool isLocked() const noexcept { return m_locked; }

    friend bool operator==(const SecretStatus &status, std::int32_t code) noexcept { return status.m_code == code; }

private:
    std::int32_t m_code;
    QString m_reason;
    bool m_locked;
};

// What reading an item found: its bytes; or none, with a succeeded status when there is no
// such item and a failed one when the store could not be read (left locked, not running).
struct SecretLookup
{
    std::optional<QByteArray> secret;
    SecretStatus status;
};

// The desktop's secret store: one secret per (service, account) pair. Calls are
// synchronous. A locked store may ask the person to unlock it and wait for the answer, so
// calls that must not hold the interface up are made on a worker thread; every call is safe
// on any thread.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or why there are none.
    [[nodiscard]] virtual SecretLookup find(const QString &service, const QString &account) = 0;

    // The stored bytes, or nothing when the item is absent or cannot be read.
    [[nodiscard]] std::optional<QByteArray> lookup(const QString &service, const QString &account)
    {
        return find(service, account).secret;
    }

    // Stores `secret`, replacing any earlier value in one step: when it fails, the earlier
    // value is still there.
    virtual SecretStatus store(const QString &service, const QString &account, const QByteArray &secret) = 0;

    // Removes the item; an absent item is no failure.
    virtual void remove(const QString &service, const QString &account) = 0;
};

} // namespace kestrik::platform
