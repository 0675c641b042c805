#pragma once

#include "platform/SecretStore.h"

namespace kestrik::platform {

// The desktop's Secret Service (gnome-keyring, KWallet…) through libsecret. Items carry
// the attributes "service" and "account" under the generic schema, so they can be
// inspected with `secret-tool lookup service <s> account <a>`. Secrets go to the default
// collection and are never written anywhere else.
class LibsecretSecretStore final : public SecretStore
{
public:
    SecretLookup find(const QString &service, const QString &account) override;
    SecretStatus store(const QString &service, const QString &account, const QByteArray &secret) override;
    void remove(const QString &service, const QString &account) override;
};

} // namespace kestrik::platform
