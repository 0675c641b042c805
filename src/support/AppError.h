#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kestrik {

// Base of the program's own failures. Each carries the text a view shows for it.
class AppError : public std::exception
{
public:
    explicit AppError(QString userText)
        : m_userText(std::move(userText))
        , m_what(m_userText.toStdString())
    {
    }

    // The user-facing text of the failure.
    [[nodiscard]] const QString &errorDescription() const noexcept { return m_userText; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_userText;
    std::string m_what;
};

// The caller cancelled the operation (a closed view, a switched account).
class CancelledError : public AppError
{
public:
    CancelledError()
        : AppError(QStringLiteral("The operation was cancelled."))
    {
    }
};

} // namespace kestrik
