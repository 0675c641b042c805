#pragma once

#include "features/storage/ExternalStorageProvider.h"
#include "features/storage/StorageProviderError.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <vector>

namespace kestrik::test {

// An external store in memory: records each upload and answers with
// "https://files.example/<filename>", or fails the files named in `failing`.
class FakeStorageProvider final : public ExternalStorageProvider
{
public:
    QSet<QString> failing; // file names whose upload fails
    QString failureText = QStringLiteral("Upload rejected by the store.");
    std::vector<QString> uploadedNames;

    [[nodiscard]] QString displayName() const override { return QStringLiteral("Test store"); }

    QCoro::Task<QUrl> upload(QUrl fileURL, QString filename) override
    {
        Q_UNUSED(fileURL);
        uploadedNames.push_back(filename);
        if (failing.contains(filename)) {
            throw StorageProviderError::uploadFailed(failureText);
        }
        co_return QUrl(QStringLiteral("https://files.example/") + filename);
    }

    void validateConfiguration() const override {}
};

} // namespace kestrik::test
