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

// Why storing failed, in the user's words.
QString reasonFor(const GError *error)
{
    if (!error) {
        return QStringLiteral("the keyring refused to store it");
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return QStringLiteral("no keyring service is running");
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            return QStringLiteral("the keyring service didn't answer");
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return QStringLiteral("the keyring service refused access");
        default:
            break;
        }
    } else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return QStringLiteral("the keyring is locked");
    } else if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CANCELLED) {
            return QStringLiteral("the keyring wasn't unlocked");
        }
        // Before any call reaches a service: the session's bus is missing or unreachable.
        return QStringLiteral("the desktop session's message bus can't be reached");
    }
    QString message = QString::fromUtf8(error->message).trimmed();
    while (message.endsWith(QLatin1Char('.'))) {
        message.chop(1);
    }
    return message.isEmpty() ? QStringLiteral("the keyring service reported an error")
                             : QStringLiteral("the keyring service reported \"%1\"").arg(message);
}

// A failed call as a status: the error's code (never 0) and its reason in the user's words.
SecretStatus failure(const GError *error)
{
    const int code = error && error->code != 0 ? error->code : -1;
    const bool locked = error
        && ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED));
    return SecretStatus(code, reasonFor(error), locked);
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

SecretLookup LibsecretSecretStore::find(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    ErrorHolder holder;
    SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &holder.error);
    if (!secrets) {
        return {std::nullopt, failure(holder.error)};
    }
    GHashTable *attributes =
        secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
    // Asks to unlock a locked item's keyring, once; an item still locked afterwards was not
    // unlocked by the person, which tells it apart from an item that isn't there.
    GList *items = secret_service_search_sync(
        secrets, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &holder.error);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    if (holder.error) {
        return {std::nullopt, failure(holder.error)};
    }
    SecretLookup found;
    for (GList *entry = items; entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            found = {QByteArray(bytes, static_cast<qsizetype>(length)), 0};
            secret_value_unref(value);
            break;
        }
        if (secret_item_get_locked(item)) {
            found.status = SecretStatus(SECRET_ERROR_IS_LOCKED, QStringLiteral("the keyring is locked"), true);
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

SecretStatus LibsecretSecretStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const QByteArray label = QStringLiteral("KestrikBar: %1").arg(account).toUtf8();
    ErrorHolder holder;
    SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &holder.error);
    if (!secrets) {
        return failure(holder.error);
    }
    GHashTable *attributes =
        secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
    // The item may be there already in a collection other than the default one (a locked
    // one, say): storing into the default collection would make a second item beside it,
    // so an item that is there takes the new value. A locked one is asked to be unlocked,
    // once; left locked, nothing is written and the earlier value stays.
    GList *items = secret_service_search_sync(
        secrets, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        nullptr, &holder.error);
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    SecretStatus status;
    if (holder.error) {
        status = failure(holder.error);
    } else if (!items) {
        if (!secret_service_store_sync(secrets, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.constData(),
                                       value, nullptr, &holder.error)) {
            status = failure(holder.error);
        }
    } else {
        for (GList *entry = items; entry; entry = entry->next) {
            if (secret_item_get_locked(static_cast<SecretItem *>(entry->data))) {
                status = SecretStatus(SECRET_ERROR_IS_LOCKED, QStringLiteral("the keyring is locked"), true);
            }
        }
        // Each item takes the new value in one step: a failure leaves its earlier value.
        for (GList *entry = items; entry && status.succeeded(); entry = entry->next) {
            if (!secret_item_set_secret_sync(static_cast<SecretItem *>(entry->data), value, nullptr, &holder.error)) {
                status = failure(holder.error);
            }
        }
    }
    secret_value_unref(value);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    return status;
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
