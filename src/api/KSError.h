/*
 * Carries the failure of a service request as a variant, each case with just the data that belongs
 * to it. Code makes an error through the static functions, which wrap one case and pass it to the
 * constructor, where the shown text is derived. Handlers ask is() for the kind or as() for the
 * data, while value() gives the whole variant, ready for a visit.
 */
#pragma once

#include "api/TransportError.h"
#include "support/AppError.h"

#include <QString>

#include <optional>
#include <variant>

namespace kestrik {

// The error of every service request, with the text the views show for it.
class KSError : public AppError
{
public:
    struct Unauthorized
    {
        // Shown in place of the standard sentence unless absent or empty.
        std::optional<QString> detail;
        bool operator==(const Unauthorized &) const = default;
    };
    struct RateLimited
    {
        // The hint as read from the reply: absent when there was none, and not capped.
        std::optional<double> retryAfter; // seconds
        bool operator==(const RateLimited &) const = default;
    };
    struct Server
    {
        std::optional<QString> code;
        QString message;
        // Absent when no HTTP reply is behind the error, as in invalidIdentifier().
        std::optional<int> statusCode;
        bool operator==(const Server &) const = default;
    };
    struct Network
    {
        TransportError error;
        bool operator==(const Network &) const = default;
    };
    struct Decoding
    {
        QString detail; // the decoder's description of what did not fit
        bool operator==(const Decoding &) const = default;
    };
    struct NotAuthenticated
    {
        bool operator==(const NotAuthenticated &) const = default;
    };
    struct StorageLimitExceeded
    {
        bool operator==(const StorageLimitExceeded &) const = default;
    };
    struct InvalidResponse
    {
        bool operator==(const InvalidResponse &) const = default;
    };

    using Case = std::variant<Unauthorized, RateLimited, Server, Network, Decoding, NotAuthenticated,
                              StorageLimitExceeded, InvalidResponse>;

    explicit KSError(Case value);

    static KSError unauthorized(std::optional<QString> detail) { return KSError(Unauthorized{std::move(detail)}); }
    static KSError rateLimited(std::optional<double> retryAfter) { return KSError(RateLimited{retryAfter}); }
    static KSError server(std::optional<QString> code, QString message, std::optional<int> statusCode)
    {
        return KSError(Server{std::move(code), std::move(message), statusCode});
    }
    static KSError network(TransportError error) { return KSError(Network{std::move(error)}); }
    static KSError decoding(QString detail) { return KSError(Decoding{std::move(detail)}); }
    static KSError notAuthenticated() { return KSError(NotAuthenticated{}); }
    static KSError storageLimitExceeded() { return KSError(StorageLimitExceeded{}); }
    static KSError invalidResponse() { return KSError(InvalidResponse{}); }

    // A `server` error without status, for an identifier that cannot be sent.
    static KSError invalidIdentifier();

    [[nodiscard]] const Case &value() const noexcept { return m_case; }

    // Null when another case is held; otherwise the pointer leads into this error and must not
    // outlive it.
    template<class T>
    [[nodiscard]] const T *as() const noexcept
    {
        return std::get_if<T>(&m_case);
    }
    template<class T>
    [[nodiscard]] bool is() const noexcept
    {
        return std::holds_alternative<T>(m_case);
    }

    // Only the cases are compared, since the text follows from them.
    friend bool operator==(const KSError &a, const KSError &b) { return a.m_case == b.m_case; }

    // Static because the constructor calls it before m_case exists.
    static QString textFor(const Case &value);

private:
    Case m_case;
};

} // namespace kestrik
