#pragma once

#include "platform/SecretStore.h"

#include <QMutex>

#include <map>
#include <utility>

namespace kestrik::platform {

// Test double of the desktop secret store, kept in memory.
class InMemorySecretStore final : public SecretStore
{
public:
    SecretLookup find(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_findStatus.succeeded()) {
            return {std::nullopt, m_findStatus};
        }
        const auto it = m_items.find({service, account});
        if (it == m_items.end()) {
            return {};
        }
        return {it->second, 0};
    }

    SecretStatus store(const QString &service, const QString &account, const QByteArray &secret) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_failStatus.succeeded()) {
            return m_failStatus;
        }
        m_items[{service, account}] = secret;
        return 0;
    }

    void remove(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.erase({service, account});
    }

    // Makes every later store() fail with `status` (0 to succeed again), e.g.
    // failStoresWith({2, "no keyring service is running"}).
    void failStoresWith(SecretStatus status)
    {
        QMutexLocker lock(&m_mutex);
        m_failStatus = status;
    }

    // Makes every later find() fail with `status` (0 to read again), as a keyring left
    // locked or not running does: failFindsWith({2, "no keyring service is running"}).
    void failFindsWith(SecretStatus status)
    {
        QMutexLocker lock(&m_mutex);
        m_findStatus = status;
    }

    [[nodiscard]] bool contains(const QString &service, const QString &account)
    {
        QMutexLocker lock(&m_mutex);
        return m_items.count({service, account}) != 0;
    }

private:
    QMutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    SecretStatus m_failStatus = 0;
    SecretStatus m_findStatus = 0;
};

} // namespace kestrik::platform
