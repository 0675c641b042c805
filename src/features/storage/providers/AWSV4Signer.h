#pragma once

#include "api/HttpSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace kestrik {

// AWS Signature Version 4 request signing, pure and free of shared state: safe on any
// thread. Paths are encoded once, as S3 wants (no double encoding, no dot-segment
// removal).
namespace AWSV4Signer {

// Region and service of a credential scope ("auto" and "s3" for R2).
struct Scope
{
    QString region;
    QString service;
};

// What is signed of a request.
struct CanonicalInput
{
    QByteArray method;
    QString path;                                  // decoded, e.g. "/bucket/a b.png"
    QList<QPair<QString, QString>> query;          // decoded names and values, any order
    QList<QPair<QByteArray, QByteArray>> headers;  // every header to sign, as sent
    QByteArray payloadHash;                        // lower-case hexadecimal SHA-256
};

// Every UTF-8 byte of `text` except A–Z, a–z, 0–9, "-", ".", "_", "~" (and "/" when
// `keepSlash`) becomes "%" and two upper-case hexadecimal digits.
QByteArray uriEncode(QStringView text, bool keepSlash);

// The canonical URI of a decoded path; an empty path counts as "/".
QByteArray canonicalURI(QStringView decodedPath);

// Names and values encoded, sorted by name and then value, "name=value" joined by "&".
QByteArray canonicalQuery(const QList<QPair<QString, QString>> &query);

struct CanonicalHeaders
{
    QByteArray block;         // "name:value\n" per header, sorted by name
    QByteArray signedHeaders; // "name;name;…"
};
// Names lower-cased; values trimmed with inner runs of spaces made one; repeated names
// joined with ",".
CanonicalHeaders canonicalHeaders(const QList<QPair<QByteArray, QByteArray>> &headers);

QByteArray canonicalRequest(const CanonicalInput &input);

// "yyyyMMdd'T'HHmmss'Z'" and "yyyyMMdd" of `time` in UTC, whatever the user's locale.
QString amzDate(const QDateTime &time);
QString dateStamp(const QDateTime &time);

// HMAC-SHA256 of `data` under `key`: 32 bytes.
QByteArray hmac(const QByteArray &key, const QByteArray &data);

// The key derived from the secret for one day, region and service.
QByteArray signingKey(const QString &secretAccessKey, const QString &dateStamp, const Scope &scope);

// The "Authorization" header value of `input` signed at `time`.
QByteArray authorization(const CanonicalInput &input, const QString &accessKeyID, const QString &secretAccessKey,
                         const Scope &scope, const QDateTime &time);

// The host as a request to `url` names it: with the port when one is given that is not
// the scheme's own.
QByteArray hostHeader(const QUrl &url);

// A PUT of `payload` to `url` with every header it needs: Content-Type,
// x-amz-content-sha256 (the payload's hash; an empty payload is hashed like any other),
// x-amz-date and Authorization, all from the one instant `time`. 60-second time-out.
HttpRequest signedPUT(const QUrl &url, const QString &accessKeyID, const QString &secretAccessKey,
                      const QByteArray &payload, const QString &contentType, const Scope &scope,
                      const QDateTime &time = QDateTime::currentDateTimeUtc());

} // namespace AWSV4Signer
} // namespace kestrik
