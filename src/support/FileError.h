#pragma once

#include "support/AppError.h"

#include <QString>

namespace kestrik {

// A local file could not be opened, read or written. Carries the system's reason, so the
// user sees which file and why.
class FileError : public AppError
{
public:
    enum class Operation { Open, Read, Write };

    FileError(Operation operation, QString path, const QString &reason)
        : AppError(textFor(operation, path, reason))
        , m_operation(operation)
        , m_path(std::move(path))
    {
    }

    [[nodiscard]] Operation operation() const noexcept { return m_operation; }
    [[nodiscard]] const QString &path() const noexcept { return m_path; }

private:
    static QString textFor(Operation operation, const QString &path, const QString &reason)
    {
        const QString verb = operation == Operation::Open   ? QStringLiteral("open")
                             : operation == Operation::Read ? QStringLiteral("read")
                                                            : QStringLiteral("write");
        return QStringLiteral("Couldn't %1 the file \"%2\": %3").arg(verb, path, reason);
    }

    Operation m_operation;
    QString m_path;
};

} // namespace kestrik
