#pragma once

#include "support/AppError.h"

#include <QNetworkReply>

namespace kestrik {

// A failure of the HTTP transport itself: no reply arrived (no connection, time-out,
// host not found, secure-connection failure, cancellation, connection dropped).
class TransportError : public AppError
{
public:
    enum class Reason {
        Failed,   // the transport reported `code`
        TimedOut, // our own request or resource time-out fired
        Cancelled // the caller cancelled
    };

    TransportError(QNetworkReply::NetworkError code, Reason reason, QString description)
        : AppError(std::move(description))
        , m_code(code)
        , m_reason(reason)
    {
    }

    // Our own time-out fired: retried like any transient failure.
    static TransportError timedOut()
    {
        return TransportError(QNetworkReply::TimeoutError, Reason::TimedOut, QStringLiteral("The request timed out."));
    }
    // The caller cancelled: never retried.
    static TransportError cancelled()
    {
        return TransportError(QNetworkReply::OperationCanceledError, Reason::Cancelled,
                              QStringLiteral("The request was cancelled."));
    }
    // The reply's body went past the size any reply of the service may have: never retried,
    // it would only come back as large.
    static TransportError replyTooLarge()
    {
        return TransportError(QNetworkReply::ProtocolFailure, Reason::Failed,
                              QStringLiteral("The server's reply was too large."));
    }
    // The reply's body is not valid in the coding it was sent in: never retried, it would
    // only come back as broken.
    static TransportError undecodable()
    {
        return TransportError(QNetworkReply::ProtocolFailure, Reason::Failed,
                              QStringLiteral("The server's reply could not be unpacked."));
    }
    // A header name or value holds a line break or a NUL, which would let it write headers
    // of its own: nothing is sent, and trying again would not change it.
    // The connection ended before the whole reply had arrived: retried like any lost connection.
    static TransportError cutShort()
    {
        return TransportError(QNetworkReply::RemoteHostClosedError, Reason::Failed,
                              QStringLiteral("The server closed the connection before its reply was complete."));
    }
    static TransportError unsafeHeader()
    {
        return TransportError(QNetworkReply::ProtocolInvalidOperationError, Reason::Failed,
                              QStringLiteral("The request holds a header with a line break."));
    }

    [[nodiscard]] QNetworkReply::NetworkError code() const noexcept { return m_code; }
    [[nodiscard]] Reason reason() const noexcept { return m_reason; }
    [[nodiscard]] bool isTimeout() const noexcept { return m_reason == Reason::TimedOut; }
    [[nodiscard]] bool isCancellation() const noexcept { return m_reason == Reason::Cancelled; }

    friend bool operator==(const TransportError &a, const TransportError &b)
    {
        return a.m_code == b.m_code && a.m_reason == b.m_reason
            && a.errorDescription() == b.errorDescription();
    }

private:
    QNetworkReply::NetworkError m_code;
    Reason m_reason;
};

} // namespace kestrik
