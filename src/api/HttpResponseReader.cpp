/*
 * Turns the bytes of a connection into one response with a state machine. feed() adds the bytes to
 * m_pending and lets the current state consume a line or a run of body bytes, until more input is
 * needed or the response is done. headersDone() chooses how the body is framed, and so which
 * states follow. The caller reports the end of the connection through finishAtClose(), then
 * collects a complete response with takeResponse(). Bad input leaves as an exception, after which
 * the reader is not set up to go on.
 */
#include "api/HttpResponseReader.h"

#include "api/TransportError.h"

#include <algorithm>

namespace kestrik {

namespace {

// A chunk-size line or the line end after a chunk; generous for chunk extensions.
constexpr qsizetype chunkLineLimit = 1024;
// 15 hexadecimal digits stay far below qint64's limit.
constexpr qsizetype maximumChunkSizeDigits = 15;
// 18 decimal digits stay below qint64's limit.
constexpr qsizetype maximumLengthDigits = 18;

[[noreturn]] void malformed(const char *what)
{
    throw TransportError(QNetworkReply::ProtocolFailure, TransportError::Reason::Failed,
                         QStringLiteral("The server's reply was malformed: %1.").arg(QLatin1String(what)));
}

[[noreturn]] void tooLarge(const char *what)
{
    throw TransportError(QNetworkReply::ProtocolFailure, TransportError::Reason::Failed,
                         QStringLiteral("The server's reply was too large: %1.").arg(QLatin1String(what)));
}

bool isTokenChar(char c)
{
    // As unsigned values, bytes from 0x80 up are refused by the same test as DEL; the lower bound
    // refuses control characters and the space.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) {
        return false;
    }
    return !QByteArrayView("\"(),/:;<=>?@[\\]{}").contains(c);
}

bool allOf(QByteArrayView text, bool (*predicate)(char))
{
    return std::all_of(text.begin(), text.end(), predicate);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Optional white space of a header field: spaces and tabs only.
QByteArray trimmedOws(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.sliced(begin, end - begin).toByteArray();
}

} // namespace

HttpResponseReader::HttpResponseReader(qsizetype headerLimit, qsizetype bodyLimit)
    : m_bodyLimit(bodyLimit)
    , m_headerBudget(headerLimit)
{
}

bool HttpResponseReader::takeLine(QByteArray &line, qsizetype &budget)
{
    // The search resumes where the last one stopped, so a line arriving in small pieces is not
    // scanned from its start each time. Body states move m_offset without m_scanned, hence the
    // larger of the two.
    const qsizetype end = m_pending.indexOf('\n', std::max(m_offset, m_scanned));
    if (end < 0) {
        m_scanned = m_pending.size();
        // An unfinished line is measured too; otherwise a line without an end would let m_pending
        // grow without limit.
        if (m_pending.size() - m_offset > budget) {
            tooLarge("a header or framing line has no end in sight");
        }
        return false;
    }
    // The line end counts: "HTTP/1.1 200 OK" with CR and LF costs 17 bytes of the budget.
    const qsizetype length = end + 1 - m_offset;
    if (length > budget) {
        tooLarge("headers");
    }
    budget -= length;
    line = m_pending.mid(m_offset, end - m_offset);
    // A line may end in LF alone as well as in CR LF.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    m_offset = end + 1;
    m_scanned = m_offset;
    return true;
}

void HttpResponseReader::feed(QByteArrayView bytes)
{
    if (m_state == State::Done || bytes.isEmpty()) {
        return;
    }
    m_started = true;
    m_pending.append(bytes);

    bool progress = true;
    while (progress && m_state != State::Done) {
        QByteArray line;
        // Fresh on each pass, so each chunk framing line has its own limit, while m_headerBudget
        // keeps shrinking over the reader's whole life.
        qsizetype lineBudget = chunkLineLimit;
        switch (m_state) {
        case State::StatusLine:
            progress = takeLine(line, m_headerBudget);
            if (progress) {
                readStatusLine(line);
            }
            break;
        case State::Headers:
        case State::Trailers:
            progress = takeLine(line, m_headerBudget);
            if (progress) {
                readHeaderLine(line);
            }
            break;
        case State::ChunkSize:
            progress = takeLine(line, lineBudget);
            if (progress) {
                readChunkSize(line);
            }
            break;
        case State::ChunkEnd:
            progress = takeLine(line, lineBudget);
            if (progress) {
                if (!line.isEmpty()) {
                    // After a chunk of size 5, "hello!" leaves "!" here instead of an empty line.
                    malformed("a chunk is longer than its size");
                }
                m_state = State::ChunkSize;
            }
            break;
        case State::LengthBody:
        case State::ChunkData: {
            const qint64 available = m_pending.size() - m_offset;
            // Takes no more than the frame still needs, since the bytes behind it may be the next
            // chunk's framing. m_remaining is above zero on entry, because sizes of zero lead to
            // other states.
            const qint64 take = std::min(m_remaining, available);
            appendBody(QByteArrayView(m_pending).sliced(m_offset, qsizetype(take)));
            m_offset += qsizetype(take);
            m_remaining -= take;
            progress = m_remaining == 0;
            if (progress) {
                m_state = m_state == State::LengthBody ? State::Done : State::ChunkEnd;
            }
            break;
        }
        case State::CloseBody:
            appendBody(QByteArrayView(m_pending).sliced(m_offset));
            m_offset = m_pending.size();
            progress = false;
            break;
        case State::Done:
            break;
        }
    }
    // Consumed bytes are dropped once per feed rather than per line, which saves moving the rest
    // each time. m_scanned shifts by the same amount, and stops at zero when body bytes were
    // consumed beyond it.
    m_pending.remove(0, m_offset);
    m_scanned = std::max<qsizetype>(0, m_scanned - m_offset);
    m_offset = 0;
    if (m_state == State::Done) {
        m_pending.clear();
    }
}

void HttpResponseReader::readStatusLine(const QByteArray &line)
{
    // An empty line before the status line is tolerated, as HTTP/1.1 asks of clients.
    if (line.isEmpty()) {
        return;
    }
    // "HTTP/1.x 200" and an optional reason after a space.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' '
        || !allOf(QByteArrayView(line).sliced(9, 3), isDigit) || (line.size() > 12 && line[12] != ' ')) {
        malformed("no HTTP/1.x status line");
    }
    // The test above leaves exactly three digits at positions 9 to 11, so the conversion cannot
    // fail: "HTTP/1.1 204 No Content" gives 204.
    const int status = QByteArrayView(line).sliced(9, 3).toInt();
    if (status < 100) {
        malformed("status code below 100");
    }
    m_response.statusCode = status;
    m_response.headers.clear();
    m_state = State::Headers;
}

void HttpResponseReader::readHeaderLine(const QByteArray &line)
{
    if (line.isEmpty()) {
        if (m_state == State::Trailers) {
            m_state = State::Done;
        } else {
            headersDone();
        }
        return;
    }
    if (m_state == State::Trailers) {
        return; // trailer fields are not used; they only count against the header limit
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation: joined to the previous value with one space.
        if (m_response.headers.isEmpty()) {
            malformed("a continuation line before any header");
        }
        // "X-A: one" followed by "  two" becomes "one two".
        QByteArray &value = m_response.headers.last().second;
        value += ' ' + trimmedOws(line);
        return;
    }
    const qsizetype colon = line.indexOf(':');
    // Refuses a missing colon (-1) and an empty name (0). A space before the colon fails as well,
    // as it is no token character.
    if (colon <= 0 || !allOf(QByteArrayView(line).first(colon), isTokenChar)) {
        malformed("a header line without a valid name");
    }
    // Repeated names stay separate entries in order of arrival; headersDone() relies on seeing
    // each of them.
    m_response.headers.append({line.first(colon), trimmedOws(QByteArrayView(line).sliced(colon + 1))});
}

void HttpResponseReader::headersDone()
{
    // Set by readStatusLine(), the only way into the Headers state.
    const int status = *m_response.statusCode;
    if (status < 200) {
        if (status == 101) {
            malformed("a protocol switch that was not asked for");
        }
        // An interim response (100 Continue and the like): the final one follows.
        m_response = HttpResponse();
        // The header budget is not refilled, so an endless run of interim responses ends as too
        // large.
        m_state = State::StatusLine;
        return;
    }
    // These statuses have no body whatever their headers say; waiting for a Content-Length given
    // with them would leave the response unfinished.
    if (status == 204 || status == 304) {
        m_state = State::Done;
        return;
    }

    QByteArray transferCoding;
    std::optional<qint64> length;
    for (const auto &[name, value] : m_response.headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Repeated fields are joined in order: "gzip" and then "chunked" give ",gzip,chunked".
            // The leading comma also makes a field with an empty value count as present.
            transferCoding += ',' + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Repeated or listed lengths must agree, or the framing is ambiguous.
            for (const QByteArray &item : value.split(',')) {
                const QByteArray digits = trimmedOws(item);
                // Checked before converting, so signs, inner spaces and overflow cannot get
                // through. "5, 5" is accepted as 5, while "5, 6" is refused as conflicting.
                if (digits.isEmpty() || digits.size() > maximumLengthDigits || !allOf(digits, isDigit)) {
                    malformed("an invalid Content-Length");
                }
                const qint64 itemLength = digits.toLongLong();
                if (length && *length != itemLength) {
                    malformed("conflicting Content-Length values");
                }
                length = itemLength;
            }
        }
    }

    if (!transferCoding.isEmpty()) {
        // The transfer coding decides over any Content-Length; only a final "chunked" frames
        // the body, any other coding runs to the end of the connection.
        const QList<QByteArray> codings = transferCoding.split(',');
        // Only the last coding matters: "gzip, chunked" is read in chunks, "chunked, gzip" up to
        // the close. The body keeps any other coding, as nothing is unpacked here.
        const QByteArray last = trimmedOws(codings.last());
        m_state = last.compare("chunked", Qt::CaseInsensitive) == 0 ? State::ChunkSize : State::CloseBody;
        return;
    }
    if (length) {
        // An oversized body is refused on its announced length, before any of it is stored.
        if (*length > m_bodyLimit) {
            tooLarge("body");
        }
        m_remaining = *length;
        m_state = *length == 0 ? State::Done : State::LengthBody;
        return;
    }
    // With no framing given, only the end of the connection can complete the body, through
    // finishAtClose().
    m_state = State::CloseBody;
}

void HttpResponseReader::readChunkSize(const QByteArray &line)
{
    // Anything from the first semicolon on is ignored: "1a;name=x" is a chunk of 26 bytes.
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = trimmedOws(extension < 0 ? QByteArrayView(line) : QByteArrayView(line).first(extension));
    if (digits.isEmpty() || digits.size() > maximumChunkSizeDigits || !allOf(digits, isHexDigit)) {
        malformed("an invalid chunk size");
    }
    const qint64 size = digits.toLongLong(nullptr, 16);
    // A chunk of size zero ends the body; trailer lines may follow, up to an empty line.
    if (size == 0) {
        m_state = State::Trailers;
        return;
    }
    // Measured against the room left by earlier chunks: with a limit of 100 and 90 bytes stored, a
    // chunk of 11 is refused before its data is read.
    if (size > m_bodyLimit - m_response.body.size()) {
        tooLarge("body");
    }
    m_remaining = size;
    m_state = State::ChunkData;
}

void HttpResponseReader::appendBody(QByteArrayView bytes)
{
    // For a body that runs to the close this is the only size check, as no length was announced.
    if (bytes.size() > m_bodyLimit - m_response.body.size()) {
        tooLarge("body");
    }
    m_response.body.append(bytes);
}

bool HttpResponseReader::finishAtClose()
{
    // In any other unfinished state the close came too early, and the result is false.
    if (m_state == State::CloseBody) {
        m_state = State::Done;
    }
    return m_state == State::Done;
}

HttpResponse HttpResponseReader::takeResponse()
{
    // Moves the response out, so it can be taken only once; isComplete() stays true afterwards.
    return std::move(m_response);
}

} // namespace kestrik
