#include "api/ReplyBodyDecoder.h"

#include <zlib.h>

#include <algorithm>

namespace kestrik {

namespace {

// Unpacked a piece at a time, so that a body past its cap stops unpacking there.
constexpr qsizetype unpackStep = 64 * 1024;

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
    // A zlib or a gzip stream, told apart by its header.
    if (inflateInit2(m_stream.get(), MAX_WBITS + 32) != Z_OK) {
        m_stream.reset();
    }
}

ReplyBodyDecoder::~ReplyBodyDecoder()
{
    if (m_stream) {
        inflateEnd(m_stream.get());
    }
}

bool ReplyBodyDecoder::add(QByteArrayView bytes, QByteArray &body, qsizetype maximumSize)
{
    if (!m_stream) {
        body += bytes.first(std::clamp<qsizetype>(maximumSize - body.size(), 0, bytes.size()));
        return true;
    }
    m_started = m_started || !bytes.isEmpty();
    // Bytes after the end of the stream are not part of the body.
    m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    m_stream->avail_in = uInt(bytes.size());
    while (m_stream->avail_in > 0 && !m_ended && body.size() < maximumSize) {
        const qsizetype before = body.size();
        const qsizetype room = std::min(unpackStep, maximumSize - before);
        body.resize(before + room);
        m_stream->next_out = reinterpret_cast<Bytef *>(body.data() + before);
        m_stream->avail_out = uInt(room);
        const int status = inflate(m_stream.get(), Z_NO_FLUSH);
        body.resize(before + room - qsizetype(m_stream->avail_out));
        if (status == Z_STREAM_END) {
            m_ended = true;
        } else if (status != Z_OK) {
            return false;
        }
    }
    return true;
}

bool ReplyBodyDecoder::isComplete() const
{
    return !m_stream || !m_started || m_ended;
}

} // namespace kestrik
