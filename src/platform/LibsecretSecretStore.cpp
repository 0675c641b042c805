#include "platform/LibsecretSecretStore.h"

#include <libsecret/secret.h>

namespace kestrik::platform {

namespace {

const SecretSchema *schema()
{
    // The generic schema name keeps items readable by other Secret Service tools;
    // matching on the attributes alone.
    static const SecretSchema genericSchema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &genericSchema;
}

struct ErrorHolder
{
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error) {
            g_error_free(error);
        }
    }
};

} // namespace

std::optional<QByteArray> LibsecretSecretStore::lookup(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    ErrorHolder holder;
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &holder.error, "service",
                                                            s.constData(), "account", a.constData(), nullptr);
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray out(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return out;
}

SecretStatus LibsecretSecretStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const QByteArray label = QStringLiteral("KestrikBar: %1").arg(account).toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    ErrorHolder holder;
    // Storing over an item with the same attributes replaces its secret in one step, so a
    // failure leaves the earlier value in place.
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                          value, nullptr, &holder.error, "service", s.constData(),
                                                          "account", a.constData(), nullptr);
    secret_value_unref(value);
    if (ok) {
        return 0;
    }
    if (holder.error && holder.error->code != 0) {
        return holder.error->code;
    }
    return -1;
}

void LibsecretSecretStore::remove(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    ErrorHolder holder;
    secret_password_clear_sync(schema(), nullptr, &holder.error, "service", s.constData(), "account", a.constData(),
                               nullptr);
}

} // namespace kestrik::platform
