#pragma once

#include "support/AppError.h"

#include <QString>

#include <variant>

namespace kestrik {

// The error of the Google sign-in and of getting a usable access token.
class GoogleDriveAuthError : public AppError
{
public:
    // The browser's answer did not give a code (or the sign-in could not start or was
    // cancelled); the text is shown as it is.
    struct AuthorizationFailed
    {
        QString message;
        bool operator==(const AuthorizationFailed &) const = default;
    };
    // Google's token endpoint refused the code or the refresh token.
    struct TokenExchangeFailed
    {
        QString message;
        bool operator==(const TokenExchangeFailed &) const = default;
    };
    struct MissingClientID
    {
        bool operator==(const MissingClientID &) const = default;
    };
    struct NotSignedIn
    {
        bool operator==(const NotSignedIn &) const = default;
    };
    using Case = std::variant<AuthorizationFailed, TokenExchangeFailed, MissingClientID, NotSignedIn>;

    explicit GoogleDriveAuthError(Case value)
        : AppError(textFor(value))
        , m_case(std::move(value))
    {
    }

    static GoogleDriveAuthError authorizationFailed(QString message)
    {
        return GoogleDriveAuthError(AuthorizationFailed{std::move(message)});
    }
    static GoogleDriveAuthError tokenExchangeFailed(QString message)
    {
        return GoogleDriveAuthError(TokenExchangeFailed{std::move(message)});
    }
    static GoogleDriveAuthError missingClientID() { return GoogleDriveAuthError(MissingClientID{}); }
    static GoogleDriveAuthError notSignedIn() { return GoogleDriveAuthError(NotSignedIn{}); }

    [[nodiscard]] const Case &value() const noexcept { return m_case; }

    static QString textFor(const Case &value)
    {
        if (const auto *failed = std::get_if<AuthorizationFailed>(&value)) {
            return failed->message;
        }
        if (const auto *refused = std::get_if<TokenExchangeFailed>(&value)) {
            return QStringLiteral("Google sign-in failed: ") + refused->message;
        }
        if (std::holds_alternative<MissingClientID>(value)) {
            return QStringLiteral("Google OAuth client ID is not configured for this build.");
        }
        return QStringLiteral("Sign in with Google to connect Drive.");
    }

    friend bool operator==(const GoogleDriveAuthError &a, const GoogleDriveAuthError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace kestrik
