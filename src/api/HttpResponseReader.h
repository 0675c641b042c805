#pragma once

#include "api/HttpSession.h"

#include <QByteArray>
#include <QByteArrayView>

namespace kestrik {

// Reads one HTTP/1.1 response from a connection's bytes as they arrive: the status line,
// the headers and a body framed by Content-Length, by chunked transfer coding or by the
// end of the connection. Interim 1xx responses are skipped.
//
// The bytes come from outside, so everything is bounded: the status line, headers,
// interim responses and chunk trailers together by `headerLimit`, the body by
// `bodyLimit`. Malformed or oversized input throws TransportError (ProtocolFailure).
class HttpResponseReader
{
public:
    static constexpr qsizetype defaultHeaderLimit = 64 * 1024;
    static constexpr qsizetype defaultBodyLimit = 16 * 1024 * 1024;

    explicit HttpResponseReader(qsizetype headerLimit = defaultHeaderLimit, qsizetype bodyLimit = defaultBodyLimit);

    // Takes the next bytes of the connection. Bytes after a complete response are ignored.
    void feed(QByteArrayView bytes);

    // The connection has ended: completes a body that runs to the end of the connection.
    // Returns whether the response is now complete; false means it was cut short.
    bool finishAtClose();

    [[nodiscard]] bool isComplete() const noexcept { return m_state == State::Done; }
    // Whether any byte of a response has arrived.
    [[nodiscard]] bool hasStarted() const noexcept { return m_started; }

    // The complete response; valid once isComplete().
    [[nodiscard]] HttpResponse takeResponse();

private:
    enum class State { StatusLine, Headers, LengthBody, ChunkSize, ChunkData, ChunkEnd, Trailers, CloseBody, Done };

    // The next line of the pending bytes without its line end, or false when it has not
    // fully arrived. Lines count against `budget`.
    bool takeLine(QByteArray &line, qsizetype &budget);
    void readStatusLine(const QByteArray &line);
    void readHeaderLine(const QByteArray &line);
    void headersDone();
    void readChunkSize(const QByteArray &line);
    void appendBody(QByteArrayView bytes);

    const qsizetype m_bodyLimit;
    qsizetype m_headerBudget;
    State m_state = State::StatusLine;
    bool m_started = false;
    QByteArray m_pending;
    qsizetype m_offset = 0;  // bytes of m_pending consumed during the current feed
    qsizetype m_scanned = 0; // bytes of m_pending already searched for a line end
    qint64 m_remaining = 0;  // of the Content-Length body or the current chunk
    HttpResponse m_response;
};

} // namespace kestrik
