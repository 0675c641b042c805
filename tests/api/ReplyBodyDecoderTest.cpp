// The unpacking of reply bodies, fed as the network hands bytes over: in pieces of any size.

#include "api/ReplyBodyDecoder.h"
#include "testsupport/PackedBodies.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;

namespace {

struct Outcome
{
    bool valid = true;
    bool complete = false;
    QByteArray body;
    bool operator==(const Outcome &) const = default;
};

// Feeds `bytes` in pieces of `piece` bytes (all at once when 0).
Outcome feed(const char *coding, const QByteArray &bytes, qsizetype piece, qsizetype maximum = 1 << 20)
{
    ReplyBodyDecoder decoder(coding);
    Outcome outcome;
    const qsizetype step = piece == 0 ? std::max<qsizetype>(bytes.size(), 1) : piece;
    for (qsizetype at = 0; at < bytes.size() && outcome.valid; at += step) {
        outcome.valid = decoder.add(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)), outcome.body, maximum);
    }
    outcome.complete = decoder.isComplete();
    return outcome;
}

// Whether zlib, unpacking the bare deflate `bytes` into 64 KiB at a time (as the decoder
// does), fills its room just as it takes the last of them, short of the stream's end: it
// then holds output back until it is called once more.
bool holdsOutputBackAtTheEnd(const QByteArray &bytes)
{
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray room(64 * 1024, Qt::Uninitialized);
    int status = Z_OK;
    while (status == Z_OK && stream.avail_in > 0) {
        stream.next_out = reinterpret_cast<Bytef *>(room.data());
        stream.avail_out = uInt(room.size());
        status = inflate(&stream, Z_NO_FLUSH);
    }
    const bool holds = status == Z_OK && stream.avail_out == 0;
    inflateEnd(&stream);
    return holds;
}

// The first text of `piece` repeated, from 64 KiB up, whose bare deflate body packed with
// `strategy` makes zlib hold output back at its end; empty when none within 4 KiB.
QByteArray textHeldBackAtTheEnd(const QByteArray &piece, int strategy)
{
    QByteArray text = piece.repeated(64 * 1024 / piece.size() + 1);
    text.truncate(64 * 1024);
    for (qsizetype extra = 1; extra <= 4096; ++extra) {
        text += piece[text.size() % piece.size()];
        if (holdsOutputBackAtTheEnd(packed(text, Packing::BareDeflate, Z_BEST_COMPRESSION, strategy))) {
            return text;
        }
    }
    return {};
}

} // namespace

// However the bytes arrive, one at a time or all at once, a body unpacks to the same bytes
// and ends (or is refused) the same way; every shorter part of a packed body is incomplete.
TEST(ReplyBodyDecoder, ABodyUnpacksTheSameHoweverItsBytesArrive)
{
    const QByteArray text = "The body of a reply, long enough to be worth packing: " + QByteArray(300, 'x');
    const QByteArray front = text.left(100);
    const QByteArray back = text.mid(100);
    struct Case
    {
        const char *name;
        const char *coding;
        QByteArray bytes;
        bool valid;
        qsizetype firstStream = 0; // the first of two streams' length
    };
    const std::vector<Case> cases = {
        {"gzip", "gzip", packed(text, Packing::Gzip), true},
        {"zlib", "deflate", packed(text, Packing::Zlib), true},
        {"bare deflate", "deflate", packed(text, Packing::BareDeflate), true},
        {"two gzip members", "gzip", packed(front, Packing::Gzip) + packed(back, Packing::Gzip), true,
         packed(front, Packing::Gzip).size()},
        {"bare deflate, then zlib", "deflate", packed(front, Packing::BareDeflate) + packed(back, Packing::Zlib), true,
         packed(front, Packing::BareDeflate).size()},
        {"gzip, then other bytes", "gzip", packed(text, Packing::Gzip) + "junk", false},
        {"bare deflate, then other bytes", "deflate", packed(text, Packing::BareDeflate) + "junk", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = feed(c.coding, c.bytes, 0);
        EXPECT_EQ(whole.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(whole.body, text);
            EXPECT_TRUE(whole.complete);
        }
        for (const qsizetype piece : {1, 2, 3, 7}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(feed(c.coding, c.bytes, piece), whole);
        }
        if (c.valid) {
            for (qsizetype length = 1; length < c.bytes.size(); ++length) {
                const Outcome part = feed(c.coding, c.bytes.first(length), 1);
                EXPECT_TRUE(part.valid) << length;
                EXPECT_TRUE(text.startsWith(part.body)) << length;
                // Whole only where a stream ends, as the first of two does.
                EXPECT_EQ(part.complete, length == c.firstStream) << length;
            }
        }
    }
    // Nothing at all is a whole body (a packed reply to a request with no content).
    EXPECT_EQ(feed("gzip", {}, 0), (Outcome{true, true, {}}));
}

// The body stops growing at its limit, however much the packed bytes hold.
TEST(ReplyBodyDecoder, TheBodyStopsAtItsLimit)
{
    const QByteArray text(100000, 'z');
    for (const qsizetype piece : {0, 1000}) {
        const Outcome outcome = feed("gzip", packed(text, Packing::Gzip), piece, 4096);
        EXPECT_TRUE(outcome.valid);
        EXPECT_EQ(outcome.body, text.left(4096));
        EXPECT_FALSE(outcome.complete);
    }
}

// A whole bare deflate body is whole however its last unpacked bytes fall: zlib may still
// hold some back when the room they go into fills just as the last packed bytes are taken.
TEST(ReplyBodyDecoder, ABareDeflateBodyIsWholeWhenItsLastBytesFillTheRoom)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        int strategy;
    };
    const std::vector<Case> cases = {
        {"its last block in fixed codes", textHeldBackAtTheEnd("The body of a reply, worth packing. ", Z_FIXED),
         Z_FIXED},
        {"one long run of a letter", textHeldBackAtTheEnd("x", Z_DEFAULT_STRATEGY), Z_DEFAULT_STRATEGY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.isEmpty()) << "no such body";
        const QByteArray bytes = packed(c.text, Packing::BareDeflate, Z_BEST_COMPRESSION, c.strategy);
        for (const qsizetype piece : {0, 1, 7}) {
            SCOPED_TRACE(piece);
            const Outcome outcome = feed("deflate", bytes, piece);
            EXPECT_TRUE(outcome.valid);
            EXPECT_TRUE(outcome.complete) << "read as cut short";
            EXPECT_EQ(outcome.body.size(), c.text.size());
            EXPECT_TRUE(outcome.body == c.text);
        }
    }
}
