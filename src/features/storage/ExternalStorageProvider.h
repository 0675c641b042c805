#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace kestrik {

// An external attachment store: takes a local file and gives back the address at which
// the stored file can be viewed. Stores are immutable and may be shared by running jobs.
class ExternalStorageProvider
{
public:
    virtual ~ExternalStorageProvider() = default;

    // The store's name, shown by the settings window's connection test.
    [[nodiscard]] virtual QString displayName() const = 0;

    // Reads the file, sends it and returns its web address. Fails with
    // StorageProviderError, a network error or a file error; nothing is retried.
    virtual QCoro::Task<QUrl> upload(QUrl fileURL, QString filename) = 0;

    // Throws StorageProviderError::missingConfiguration when a setting or secret the
    // store needs is missing. Sends nothing.
    virtual void validateConfiguration() const = 0;
};

} // namespace kestrik
