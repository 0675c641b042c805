#include "api/ReplyBodyDecoder.h"

#include <zlib.h>

#include <algorithm>

namespace kestrik {

namespace {

// Unpacked a piece at a time, so that a body past its cap stops unpacking there.
constexpr qsizetype unpackStep = 64 * 1024;

// The window-bits argument for a zlib or a gzip stream, told apart by its header.
constexpr int zlibOrGzip = MAX_WBITS + 32;

// Whether a stream's first two bytes open a gzip stream or make a zlib header (deflate,
// a window zlib takes, a check that holds). A bare deflate stream never starts so: its
// first block's type bits rule out zlib's method number.
bool opensZlibOrGzip(unsigned char first, unsigned char second)
{
    if (first == 0x1f && second == 0x8b) {
        return true;
    }
    return (first & 0x0f) == Z_DEFLATED && (first >> 4) + 8 <= MAX_WBITS && ((first << 8) | second) % 31 == 0;
}

} // namespace

bool ReplyBodyDecoder::unpacks(QByteArrayView contentEncoding)
{
    const QByteArray coding = contentEncoding.trimmed().toByteArray().toLower();
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

ReplyBodyDecoder::ReplyBodyDecoder(QByteArrayView contentEncoding)
{
    if (!unpacks(contentEncoding)) {
        return;
    }
    m_stream = std::make_unique<z_stream>();
    if (inflateInit2(m_stream.get(), zlibOrGzip) != Z_OK) {
        m_stream.reset();
    }
}

ReplyBodyDecoder::~ReplyBodyDecoder()
{
    if (m_stream) {
        inflateEnd(m_stream.get());
    }
}

bool ReplyBodyDecoder::startStream(QByteArrayView &bytes)
{
    int windowBits = zlibOrGzip;
    if (m_streams == 0) {
        // The body's first stream may be bare deflate, which some servers send as
        // "deflate" (and which other HTTP stacks read, whatever the name); its first two
        // bytes tell.
        const qsizetype taken = std::min(2 - m_head.size(), bytes.size());
        m_head += bytes.first(taken);
        bytes = bytes.sliced(taken);
        if (m_head.size() < 2) {
            return false;
        }
        if (!opensZlibOrGzip(uchar(m_head[0]), uchar(m_head[1]))) {
            windowBits = -MAX_WBITS;
        }
    }
    // Only a zlib or a gzip stream may follow another: anything else after a stream's end
    // is not part of a body. (Resetting with window bits zlib takes does not fail.)
    (void)inflateReset2(m_stream.get(), windowBits);
    ++m_streams;
    m_inStream = true;
    return true;
}

bool ReplyBodyDecoder::unpack(QByteArrayView &bytes, QByteArray &body, qsizetype maximumSize)
{
    m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    m_stream->avail_in = uInt(bytes.size());
    bool valid = true;
    // zlib may hold output back when the room fills just as the bytes run out (the rest of
    // a copy, the stream's last codes still in its bit buffer): unpacking goes on while the
    // room fills, until zlib has nothing more to give without more bytes.
    bool roomFilled = false;
    while ((m_stream->avail_in > 0 || roomFilled) && m_inStream && body.size() < maximumSize) {
        const qsizetype before = body.size();
        const qsizetype room = std::min(unpackStep, maximumSize - before);
        body.resize(before + room);
        m_stream->next_out = reinterpret_cast<Bytef *>(body.data() + before);
        m_stream->avail_out = uInt(room);
        const int status = inflate(m_stream.get(), Z_NO_FLUSH);
        roomFilled = m_stream->avail_out == 0;
        body.resize(before + room - qsizetype(m_stream->avail_out));
        if (status == Z_STREAM_END) {
            m_inStream = false;
        } else if (status == Z_BUF_ERROR && m_stream->avail_in == 0) {
            break; // nothing more until the stream's next bytes come
        } else if (status != Z_OK) {
            valid = false;
            break;
        }
    }
    bytes = bytes.sliced(bytes.size() - qsizetype(m_stream->avail_in));
    return valid;
}

bool ReplyBodyDecoder::add(QByteArrayView bytes, QByteArray &body, qsizetype maximumSize)
{
    if (!m_stream) {
        body += bytes.first(std::clamp<qsizetype>(maximumSize - body.size(), 0, bytes.size()));
        return true;
    }
    while (!bytes.isEmpty() && body.size() < maximumSize) {
        if (!m_inStream) {
            if (!startStream(bytes)) {
                return true; // the first stream's opening is still coming
            }
            if (!m_head.isEmpty()) {
                // The first stream's opening bytes, kept until they told its kind.
                QByteArrayView head = m_head;
                const bool valid = unpack(head, body, maximumSize);
                m_head.clear();
                if (!valid) {
                    return false;
                }
            }
        }
        if (!unpack(bytes, body, maximumSize)) {
            return false;
        }
    }
    return true;
}

bool ReplyBodyDecoder::isComplete() const
{
    return !m_stream || (!m_inStream && m_head.isEmpty());
}

} // namespace kestrik
