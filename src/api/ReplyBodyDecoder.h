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

    // Appends what `bytes`, the body's next bytes as sent, unpack to onto `body`, which never
    // grows past `maximumSize`. False when the bytes are not valid in the body's coding.
    [[nodiscard]] bool add(QByteArrayView bytes, QByteArray &body, qsizetype maximumSize);

    // Whether the bytes added so far hold a whole body: a packed stream came to its end, or
    // there was nothing to unpack. Always so for a body passed through.
    [[nodiscard]] bool isComplete() const;

private:
    std::unique_ptr<z_stream_s> m_stream; // none when the body passes through
    bool m_started = false;
    bool m_ended = false;
};

} // namespace kestrik
