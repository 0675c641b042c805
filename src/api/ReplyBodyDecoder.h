#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct z_stream_s;

namespace kestrik {

// Undoes the content coding of a reply's body (gzip or deflate, the codings the app asks
// for) as its bytes arrive, so that the body is capped as it unpacks, and tells whether the
// packed stream came to its end: a connection that closes mid-body leaves it unfinished, with
// nothing else to tell so. A body in no coding passes through as it is, and so does one in a
// coding the app did not ask for (which the reader then refuses).
//
// A packed body is read as the HTTP stacks read it: a zlib or a gzip stream, or a bare
// deflate stream (which some servers send as "deflate"), followed by any number of further
// zlib or gzip streams ("members"), one after another. Anything else after a stream's end
// makes the body undecodable.
class ReplyBodyDecoder
{
public:
    // The Accept-Encoding of the app's requests.
    static constexpr const char *acceptedEncodings = "gzip, deflate";

    // Whether a body sent with `contentEncoding` is unpacked here.
    [[nodiscard]] static bool unpacks(QByteArrayView contentEncoding);

    // For a body sent with `contentEncoding` (the reply's Content-Encoding, empty when none).
    explicit ReplyBodyDecoder(QByteArrayView contentEncoding);
    ~ReplyBodyDecoder();
    ReplyBodyDecoder(const ReplyBodyDecoder &) = delete;
    ReplyBodyDecoder &operator=(const ReplyBodyDecoder &) = delete;

    // Whether the body is unpacked here, rather than passed through.
    [[nodiscard]] bool isPacked() const { return m_stream != nullptr; }

    // Appends what `bytes`, the body's next bytes as sent, unpack to onto `body`, which never
    // grows past `maximumSize`. False when the bytes are not valid in the body's coding.
    [[nodiscard]] bool add(QByteArrayView bytes, QByteArray &body, qsizetype maximumSize);

    // Whether the bytes added so far hold a whole body: the last packed stream came to its
    // end, or there was nothing to unpack. Always so for a body passed through.
    [[nodiscard]] bool isComplete() const;

private:
    // Starts the next stream at `bytes`; false while too few of its bytes have come to tell
    // how it is packed.
    bool startStream(QByteArrayView &bytes);
    // Unpacks from `bytes` what the body has room for, up to the stream's end; the bytes
    // taken are dropped from `bytes`. False when they are not valid.
    bool unpack(QByteArrayView &bytes, QByteArray &body, qsizetype maximumSize);

    std::unique_ptr<z_stream_s> m_stream; // none when the body passes through
    QByteArray m_head;                    // the body's first bytes, until they tell its kind
    int m_streams = 0;                    // streams started
    bool m_inStream = false;              // a stream started and not yet ended
};

} // namespace kestrik
