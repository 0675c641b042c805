/*
 * Builds a signed PUT by reducing the request to one fixed text and signing its hash. signedPUT()
 * hashes the payload and gathers the headers; authorization() has canonicalRequest() lay them out,
 * hashes the result, and signs that hash together with the time and scope, using a key derived
 * from the secret. The receiver repeats the calculation, so what is signed must match what is sent
 * byte for byte. Nothing is kept between calls.
 */
#include "features/storage/providers/AWSV4Signer.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <chrono>
#include <map>

namespace kestrik::AWSV4Signer {

namespace {

constexpr const char *algorithm = "AWS4-HMAC-SHA256";

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Trims spaces and tabs at both ends and makes every inner run of them one space.
QByteArray trimAll(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    bool pendingSpace = false;
    for (const char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written once a later character follows. Leading
            // blanks are dropped because out is still empty, trailing ones because nothing
            // follows: "  a \t b " gives "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

// With region "auto" and service "s3" this gives the day followed by "/auto/s3/aws4_request".
// signingKey() must be fed the same parts in the same order.
QString credentialScope(const QString &day, const Scope &scope)
{
    return day + QLatin1Char('/') + scope.region + QLatin1Char('/') + scope.service + QStringLiteral("/aws4_request");
}

QString formatUtc(const QDateTime &time, const QString &pattern)
{
    // Converting to UTC can change the day: 00:30 at UTC+2 formats as 22:30 of the day before. The
    // C locale keeps the digits ASCII.
    return QLocale::c().toString(time.toUTC(), pattern);
}

} // namespace

QByteArray uriEncode(QStringView text, bool keepSlash)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += c;
        } else {
            // char may be signed, and a byte from 0x80 up would then give a negative index into
            // hex. "é" is the bytes C3 A9 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

QByteArray canonicalURI(QStringView decodedPath)
{
    if (decodedPath.isEmpty()) {
        return QByteArrayLiteral("/");
    }
    return uriEncode(decodedPath, true);
}

QByteArray canonicalQuery(const QList<QPair<QString, QString>> &query)
{
    std::vector<std::pair<QByteArray, QByteArray>> encoded;
    encoded.reserve(static_cast<std::size_t>(query.size()));
    for (const auto &[name, value] : query) {
        encoded.emplace_back(uriEncode(name, false), uriEncode(value, false));
    }
    // Sorted after encoding, because the order of the encoded bytes counts: "é" starts with "%"
    // and so comes before "a", though its raw bytes would come after.
    std::sort(encoded.begin(), encoded.end());
    QByteArray out;
    for (const auto &[name, value] : encoded) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += name + '=' + value;
    }
    return out;
}

CanonicalHeaders canonicalHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    std::map<QByteArray, QByteArray> merged;
    for (const auto &[name, value] : headers) {
        const QByteArray key = name.trimmed().toLower();
        const QByteArray clean = trimAll(value);
        auto [it, inserted] = merged.emplace(key, clean);
        if (!inserted) {
            // Values of a repeated name join in the order given: "A: 1" then "a: 2" ends as
            // "a:1,2".
            it->second += ',' + clean;
        }
    }
    CanonicalHeaders out;
    // The map iterates in name order, so block and signedHeaders list the same names in the same
    // sequence.
    for (const auto &[name, value] : merged) {
        out.block += name + ':' + value + '\n';
        if (!out.signedHeaders.isEmpty()) {
            out.signedHeaders += ';';
        }
        out.signedHeaders += name;
    }
    return out;
}

QByteArray canonicalRequest(const CanonicalInput &input)
{
    const CanonicalHeaders headers = canonicalHeaders(input.headers);
    // The block already ends in a newline, so the one added after it leaves the empty line that
    // separates it from the signed names.
    return input.method + '\n' + canonicalURI(input.path) + '\n' + canonicalQuery(input.query) + '\n' + headers.block
        + '\n' + headers.signedHeaders + '\n' + input.payloadHash;
}

QString amzDate(const QDateTime &time)
{
    return formatUtc(time, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString dateStamp(const QDateTime &time)
{
    return formatUtc(time, QStringLiteral("yyyyMMdd"));
}

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    // Qt takes the message first and the key second, the reverse of this function's order.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray signingKey(const QString &secretAccessKey, const QString &dateStamp, const Scope &scope)
{
    // Each raw 32-byte result is the key of the next step; hexadecimal text here would yield a
    // different signature.
    const QByteArray day = hmac("AWS4" + secretAccessKey.toUtf8(), dateStamp.toUtf8());
    const QByteArray region = hmac(day, scope.region.toUtf8());
    const QByteArray service = hmac(region, scope.service.toUtf8());
    return hmac(service, QByteArrayLiteral("aws4_request"));
}

QByteArray authorization(const CanonicalInput &input, const QString &accessKeyID, const QString &secretAccessKey,
                         const Scope &scope, const QDateTime &time)
{
    // The day for the scope and the key comes from the same instant as the full timestamp, so they
    // agree even around midnight UTC.
    const QString day = dateStamp(time);
    const QString credential = credentialScope(day, scope);
    const QByteArray stringToSign = QByteArray(algorithm) + '\n' + amzDate(time).toUtf8() + '\n' + credential.toUtf8()
        + '\n' + sha256Hex(canonicalRequest(input));
    const QByteArray signature = hmac(signingKey(secretAccessKey, day, scope), stringToSign).toHex();
    return QByteArray(algorithm) + " Credential=" + accessKeyID.toUtf8() + '/' + credential.toUtf8()
        + ", SignedHeaders=" + canonicalHeaders(input.headers).signedHeaders + ", Signature=" + signature;
}

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    const int port = url.port();
    const int schemeDefault = url.scheme() == QStringLiteral("https") ? 443 : url.scheme() == QStringLiteral("http") ? 80 : -1;
    // port() is -1 when the address names none. With https, 443 is left out and 8443 is kept; for
    // a scheme other than http and https, a given port is kept.
    if (port != -1 && port != schemeDefault) {
        host += ':' + QByteArray::number(port);
    }
    return host;
}

HttpRequest signedPUT(const QUrl &url, const QString &accessKeyID, const QString &secretAccessKey,
                      const QByteArray &payload, const QString &contentType, const Scope &scope, const QDateTime &time)
{
    const QByteArray payloadHash = sha256Hex(payload);
    const QByteArray date = amzDate(time).toUtf8();

    CanonicalInput input;
    input.method = "PUT";
    // Taken decoded because canonicalURI() encodes it; an already escaped path would turn "%20"
    // into "%2520".
    input.path = url.path(QUrl::FullyDecoded);
    // Host is signed here though it is absent from request.headers below, so hostHeader() has to
    // produce the value the transport sends. The other three must stay identical in both lists.
    input.headers = {{"Content-Type", contentType.toUtf8()},
                     {"Host", hostHeader(url)},
                     {"x-amz-content-sha256", payloadHash},
                     {"x-amz-date", date}};
    input.payloadHash = payloadHash;

    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    request.body = payload;
    request.timeout = std::chrono::seconds(60);
    // The transport adds the Host header from the address.
    request.headers = {{"Content-Type", contentType.toUtf8()},
                       {"x-amz-content-sha256", payloadHash},
                       {"x-amz-date", date},
                       {"Authorization", authorization(input, accessKeyID, secretAccessKey, scope, time)}};
    return request;
}

} // namespace kestrik::AWSV4Signer
