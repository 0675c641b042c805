#pragma once

// Bodies packed as servers send them with a Content-Encoding: a gzip member, a zlib stream
// (what "deflate" names) and a bare deflate stream (what some servers send as "deflate").

#include <QByteArray>

#include <zlib.h>

#include <stdexcept>

namespace kestrik::test {

enum class Packing
{
    Gzip,
    Zlib,
    BareDeflate,
};

// `level` is zlib's: the smallest body by default, Z_DEFAULT_COMPRESSION as most servers pack.
// `strategy` too: Z_FIXED packs every block with the fixed code table.
inline QByteArray packed(const QByteArray &text, Packing packing, int level = Z_BEST_COMPRESSION,
                         int strategy = Z_DEFAULT_STRATEGY)
{
    const int windowBits = packing == Packing::Gzip ? MAX_WBITS + 16 : packing == Packing::Zlib ? MAX_WBITS : -MAX_WBITS;
    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) {
        throw std::runtime_error("zlib would not start");
    }
    QByteArray out(qsizetype(deflateBound(&stream, uLong(text.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("zlib would not pack");
    }
    return out;
}

} // namespace kestrik::test
