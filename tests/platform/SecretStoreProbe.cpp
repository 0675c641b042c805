// Stores one secret through the real libsecret backend, on whatever session bus the
// environment names, and prints the text the user would see. Run by the secret store tests
// in a process of its own: a process keeps the first bus it connects to.

#include "auth/KeychainStore.h"
#include "platform/LibsecretSecretStore.h"

#include <cstdio>
#include <memory>

int main()
{
    const kestrik::KeychainStore item(QStringLiteral("test.kestrikbar.probe"), QStringLiteral("probe"),
                                      std::make_shared<kestrik::platform::LibsecretSecretStore>());
    try {
        item.write(QStringLiteral("ks_probe"));
    } catch (const kestrik::KeychainStoreError &error) {
        std::fputs(error.errorDescription().toUtf8().constData(), stdout);
        return 1;
    }
    item.remove();
    std::fputs("stored", stdout);
    return 0;
}
