// Reading a server's reply from raw connection bytes: framing, interim replies and the
// limits that keep hostile input bounded.

#include "api/HttpResponseReader.h"

#include "api/TransportError.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kestrik;

namespace {

// Complete and CutShort are the two answers finishAtClose() can give once the input has ended;
// Malformed means a TransportError was thrown while feeding or finishing.
enum class Outcome { Complete, CutShort, Malformed };

// Status, body and header are compared only for Complete, so the cases that fail give the first
// three fields and leave the rest at their defaults.
struct ReaderCase
{
    const char *what;
    QByteArray bytes;
    Outcome outcome;
    int status = 0;
    QByteArray body = {};
    // A header the response must carry, with its value.
    std::optional<std::pair<QByteArray, QByteArray>> header = std::nullopt;
};

// Feeds `bytes` in pieces of `piece` bytes (all at once when 0), then ends the connection.
Outcome read(const QByteArray &bytes, qsizetype piece, HttpResponse &response, qsizetype headerLimit = 1024,
             qsizetype bodyLimit = 64)
{
    HttpResponseReader reader(headerLimit, bodyLimit);
    try {
        // With piece 7, 40 bytes go in as five pieces of 7 and a last one of 5, which the min
        // below keeps inside the array. The max keeps the step above 0 for empty input, which is
        // never fed and goes straight to the close.
        const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(bytes.size(), 1);
        // Feeding stops once the reader is complete, so bytes after the body reach it only when
        // they share a piece with its end: hiEXTRA sent whole does that, sent byte by byte it does
        // not.
        for (qsizetype at = 0; at < bytes.size() && !reader.isComplete(); at += step) {
            reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        }
        // The close is part of the framing: a reply with neither a length nor chunks can be known
        // to be whole only here, while one that announced 5 bytes and got 3 must answer false.
        if (!reader.finishAtClose()) {
            return Outcome::CutShort;
        }
    } catch (const TransportError &error) {
        // A reply refused with another code or reason fails the test even though its outcome is
        // still Malformed.
        EXPECT_EQ(error.code(), QNetworkReply::ProtocolFailure);
        EXPECT_EQ(error.reason(), TransportError::Reason::Failed);
        return Outcome::Malformed;
    }
    response = reader.takeResponse();
    return Outcome::Complete;
}

} // namespace

TEST(HttpResponseReader, FramingAndMalformedReplies)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // Ordered by outcome: replies that complete, replies the close cuts off, replies that break
    // the rules. Chunk sizes are hexadecimal, so A announces 10 bytes. With size 2 and abc, the c
    // stands where the line end must be. Repeated lengths pass only when they agree.
    const std::vector<ReaderCase> cases = {
        {"Content-Length", ok + "Content-Length: 5\r\n\r\nhello", Outcome::Complete, 200, "hello"},
        {"bytes after the body are ignored", ok + "Content-Length: 2\r\n\r\nhiEXTRA", Outcome::Complete, 200, "hi"},
        {"empty body", ok + "Content-Length: 0\r\n\r\n", Outcome::Complete, 200, ""},
        {"HTTP/1.0, no reason", "HTTP/1.0 503\r\nContent-Length: 1\r\n\r\nx", Outcome::Complete, 503, "x"},
        {"bare LF line ends", "HTTP/1.1 201 Created\nContent-Length: 2\n\n{}", Outcome::Complete, 201, "{}"},
        {"header read case-insensitively, value trimmed", ok + "retry-AFTER: \t 7 \r\nContent-Length: 0\r\n\r\n",
         Outcome::Complete, 200, "", std::pair<QByteArray, QByteArray>("Retry-After", "7")},
        {"folded header joined", ok + "X-Note: one\r\n  two\r\nContent-Length: 0\r\n\r\n", Outcome::Complete, 200, "",
         std::pair<QByteArray, QByteArray>("X-Note", "one two")},
        {"chunked with extensions and trailers",
         ok + "Transfer-Encoding: chunked\r\n\r\n4;name=v\r\nWiki\r\n5\r\npedia\r\n0\r\nX-Trailer: t\r\n\r\n",
         Outcome::Complete, 200, "Wikipedia"},
        {"chunked wins over Content-Length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", Outcome::Complete, 200,
         "ab"},
        {"upper-case chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         Outcome::Complete, 200, "0123456789"},
        {"no length: the body runs to the close", ok + "Content-Type: application/json\r\n\r\n{\"id\":1}",
         Outcome::Complete, 200, "{\"id\":1}"},
        {"a coding other than chunked runs to the close", ok + "Transfer-Encoding: identity\r\n\r\nabc",
         Outcome::Complete, 200, "abc"},
        {"interim replies are skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 202 Accepted\r\n"
         "Content-Length: 1\r\n\r\nz",
         Outcome::Complete, 202, "z"},
        {"204 has no body whatever follows", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n",
         Outcome::Complete, 204, ""},
        {"a redirect is just a status", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
         Outcome::Complete, 307, "", std::pair<QByteArray, QByteArray>("Location", "/x")},
        {"same length repeated", ok + "Content-Length: 1\r\nContent-Length: 1, 1\r\n\r\nq", Outcome::Complete, 200,
         "q"},

        {"nothing at all", "", Outcome::CutShort},
        {"headers cut short", ok + "Content-Length: 5\r\n", Outcome::CutShort},
        {"body cut short", ok + "Content-Length: 5\r\n\r\nhel", Outcome::CutShort},
        {"chunk cut short", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", Outcome::CutShort},
        {"last chunk missing", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", Outcome::CutShort},
        {"trailers unfinished", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n", Outcome::CutShort},

        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", Outcome::Malformed},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", Outcome::Malformed},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", Outcome::Malformed},
        {"status with letters", "HTTP/1.1 2x0 OK\r\n\r\n", Outcome::Malformed},
        {"status glued to the reason", "HTTP/1.1 2000K\r\n\r\n", Outcome::Malformed},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", Outcome::Malformed},
        {"header without colon", ok + "NoColon\r\n\r\n", Outcome::Malformed},
        {"space before the colon", ok + "Content-Length : 1\r\n\r\nx", Outcome::Malformed},
        {"empty header name", ok + ": v\r\n\r\n", Outcome::Malformed},
        {"continuation before any header", ok + " folded\r\n\r\n", Outcome::Malformed},
        {"conflicting lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx", Outcome::Malformed},
        {"negative length", ok + "Content-Length: -1\r\n\r\n", Outcome::Malformed},
        {"length with a sign", ok + "Content-Length: +1\r\n\r\nx", Outcome::Malformed},
        {"length of 19 digits", ok + "Content-Length: 1000000000000000000\r\n\r\n", Outcome::Malformed},
        {"chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Outcome::Malformed},
        {"chunk size overflowing", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", Outcome::Malformed},
        {"chunk longer than its size", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         Outcome::Malformed},
        {"unasked protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", Outcome::Malformed},
    };
    for (const ReaderCase &c : cases) {
        // Whole, byte by byte and in odd pieces: the pieces must not change the outcome.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            // read() has checks of its own that report a line inside the helper; the trace tells
            // which case and piece size was running.
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece);
            HttpResponse response;
            // Fatal, because read() fills the response only for Complete and the checks below rely
            // on the right outcome; one mismatch ends the test with the later cases not run.
            ASSERT_EQ(read(c.bytes, piece, response), c.outcome);
            if (c.outcome != Outcome::Complete) {
                continue;
            }
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(response.body, c.body);
            if (c.header) {
                // The name is looked up in the case's spelling, not the reply's: Retry-After must
                // find the line sent as retry-AFTER.
                EXPECT_EQ(response.header(c.header->first), c.header->second);
            }
        }
    }
}

// The reader must refuse each input rather than wait for more: several never reach an end, and if
// they were merely collected read() would return CutShort instead of Malformed.
TEST(HttpResponseReader, HostileSizesAreRefused)
{
    // Limits of 1024 header bytes and 64 body bytes (see read()).
    QByteArray flood = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100; ++i) {
        flood += "X-Flood: aaaaaaaaaaaaaaaaaaaa\r\n";
    }
    // Each interim head is only 25 bytes, so a limit applied to one head at a time would let all
    // 2500 through; they have to be bounded together.
    QByteArray interimFlood;
    for (int i = 0; i < 100; ++i) {
        interimFlood += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    // mid(17) drops the status line with its line end and leaves the header lines to serve as
    // trailers. The chunk sizes 20 and 21 are 32 and 33 bytes, so the sum of 65 is over the limit
    // as soon as the second size is read; no byte of that chunk is sent. The announced length of
    // 65 likewise comes without a body.
    const std::vector<Case> cases = {
        {"many headers", flood + "\r\n"},
        {"many headers, never ended", flood},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX: " + QByteArray(4000, 'a')},
        {"an endless status line", "HTTP/1.1 200 " + QByteArray(4000, 'a')},
        {"endless interim replies", interimFlood},
        {"trailer flood", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + flood.mid(17)},
        {"endless chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(4000, 'e')},
        {"announced body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n"},
        {"chunks adding up over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'a') + "\r\n21\r\n"},
        {"a body to the close over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(65, 'b')},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece);
            HttpResponse response;
            EXPECT_EQ(read(c.bytes, piece, response), Outcome::Malformed);
        }
    }
    // At the limits exactly, all is well.
    HttpResponse response;
    EXPECT_EQ(read("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + QByteArray(64, 'c'), 1, response),
              Outcome::Complete);
    EXPECT_EQ(response.body.size(), 64);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX: ";
    // The 4 taken off are the line end and the blank line: 39 bytes of head, 981 of padding and
    // those 4 make 1024, so the status line and the blank line count towards the limit too.
    const QByteArray exact = head + QByteArray(1024 - head.size() - 4, 'h') + "\r\n\r\n";
    ASSERT_EQ(exact.size(), 1024);
    EXPECT_EQ(read(exact, 0, response), Outcome::Complete);
    // One h more, 982, makes 1025 bytes, which fixes the limit to the byte.
    EXPECT_EQ(read(head + QByteArray(1024 - head.size() - 3, 'h') + "\r\n\r\n", 0, response), Outcome::Malformed);
}
