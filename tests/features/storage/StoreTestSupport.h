#pragma once

// A store's surroundings for tests: an in-memory secret store with the app's items, a
// session, loopback endpoints and files to upload.

#include "api/HttpSession.h"
#include "features/storage/StorageCredentialStore.h"
#include "features/storage/StorageEndpoints.h"
#include "platform/InMemorySecretStore.h"
#include "support/AppError.h"
#include "testsupport/RunTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

namespace kestrik::test {

inline const QString storeTestService = QStringLiteral("test.kestrikbar.stores");

struct StoreFixture : ::testing::Test
{
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    StorageCredentialStore credentials{storeTestService, secrets};
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
    QTemporaryDir files;

    // Every store and Google endpoint on one server, at the paths of the real ones.
    static StorageEndpoints endpointsAt(const QUrl &origin)
    {
        const auto at = [&origin](const QString &path) {
            QUrl url = origin;
            url.setPath(path);
            return url;
        };
        return StorageEndpoints{origin, origin, at(QStringLiteral("/o/oauth2/v2/auth")), at(QStringLiteral("/token")),
                                origin};
    }

    QUrl file(const QString &name, const QByteArray &content)
    {
        const QString path = files.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
        }
        out.write(content);
        return QUrl::fromLocalFile(path);
    }
};

// The user text of what `task` failed with; empty when it did not fail.
template<class T>
QString failureText(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const AppError &error) {
        return error.errorDescription();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace kestrik::test
