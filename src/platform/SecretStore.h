#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik::platform {

// Outcome of storing a secret: zero for success, else the backend's status code.
using SecretStatus = std::int32_t;

// The desktop's secret store: one secret per (service, account) pair. Calls are
// synchronous and made on the main thread.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or nothing when the item is absent or cannot be read.
    [[nodiscard]] virtual std::optional<QByteArray> lookup(const QString &service, const QString &account) = 0;

    // Stores `secret`, replacing any earlier value in one step: when it fails, the earlier
    // value is still there. Returns 0 on success, else a non-zero status.
    virtual SecretStatus store(const QString &service, const QString &account, const QByteArray &secret) = 0;

    // Removes the item; an absent item is no failure.
    virtual void remove(const QString &service, const QString &account) = 0;
};

} // namespace kestrik::platform
