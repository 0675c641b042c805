// The request signer against AWS's published Signature Version 4 examples, and the
// canonical request's rules with tables of our own.

#include "features/storage/providers/AWSV4Signer.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kestrik;
namespace Signer = kestrik::AWSV4Signer;

namespace {

const QString exampleAccessKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
const QByteArray emptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

TEST(AWSV4Signer, MatchesTheS3SingleChunkGetExample)
{
    Signer::CanonicalInput input;
    input.method = "GET";
    input.path = QStringLiteral("/test.txt");
    input.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                     {"Range", "bytes=0-9"},
                     {"x-amz-content-sha256", emptyPayloadHash},
                     {"x-amz-date", "20130524T000000Z"}};
    input.payloadHash = emptyPayloadHash;

    EXPECT_EQ(Signer::canonicalRequest(input),
              "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
              "x-amz-content-sha256:" + emptyPayloadHash + "\nx-amz-date:20130524T000000Z\n\n"
              "host;range;x-amz-content-sha256;x-amz-date\n" + emptyPayloadHash);
    EXPECT_EQ(Signer::authorization(input, exampleAccessKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                                    {QStringLiteral("us-east-1"), QStringLiteral("s3")}, utc("2013-05-24T00:00:00Z")),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(AWSV4Signer, DerivesTheSigningKeyOfTheKeyDerivationExample)
{
    const QByteArray key = Signer::signingKey(QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                                              QStringLiteral("20120215"),
                                              {QStringLiteral("us-east-1"), QStringLiteral("iam")});
    EXPECT_EQ(key.toHex(), "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
    // RFC 4231 test case 2: the HMAC underneath.
    EXPECT_EQ(Signer::hmac("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(AWSV4Signer, CanonicalUriEncodesEveryByteButTheUnreservedOnce)
{
    const std::vector<std::pair<QString, QByteArray>> cases{
        {QString(), "/"},
        {QStringLiteral("/"), "/"},
        {QStringLiteral("/bucket/A-Z_a.z~09"), "/bucket/A-Z_a.z~09"},
        {QStringLiteral("/bucket/a b(1)+!*'.png"), "/bucket/a%20b%281%29%2B%21%2A%27.png"},
        {QStringLiteral("/bucket/Été ✓.mov"), "/bucket/%C3%89t%C3%A9%20%E2%9C%93.mov"},
        // A literal percent is data, not an escape: nothing is decoded or encoded twice.
        {QStringLiteral("/bucket/100%25.txt"), "/bucket/100%2525.txt"},
        {QStringLiteral("/bucket/a=b&c?d#e:f@g"), "/bucket/a%3Db%26c%3Fd%23e%3Af%40g"},
        // Paths are taken as given: empty and dot segments stay.
        {QStringLiteral("/bucket//./../x"), "/bucket//./../x"},
    };
    for (const auto &[path, expected] : cases) {
        EXPECT_EQ(Signer::canonicalURI(path), expected) << path.toStdString();
    }
}

TEST(AWSV4Signer, CanonicalQuerySortsEncodedPairs)
{
    const std::vector<std::pair<QList<QPair<QString, QString>>, QByteArray>> cases{
        {{}, ""},
        {{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("2")},
          {QStringLiteral("a"), QStringLiteral("1")}},
         "a=1&a=2&b=2"},
        {{{QStringLiteral("prefix"), QStringLiteral("a/b c")}, {QStringLiteral("empty"), QString()}},
         "empty=&prefix=a%2Fb%20c"},
        // Sorted by the encoded bytes: "%" (0x25) before "A" (0x41) before "_" and "a".
        {{{QStringLiteral("a"), QString()}, {QStringLiteral("_"), QString()}, {QStringLiteral("A"), QString()},
          {QStringLiteral("é"), QString()}},
         "%C3%A9=&A=&_=&a="},
        {{{QStringLiteral("list-type"), QStringLiteral("2")}, {QStringLiteral("max-keys"), QStringLiteral("+1")}},
         "list-type=2&max-keys=%2B1"},
    };
    for (const auto &[query, expected] : cases) {
        EXPECT_EQ(Signer::canonicalQuery(query), expected) << expected.toStdString();
    }
}

TEST(AWSV4Signer, CanonicalHeadersAreLowerCasedSortedTrimmedAndJoined)
{
    const Signer::CanonicalHeaders headers = Signer::canonicalHeaders({
        {"X-Amz-Date", "20150830T123600Z"},
        {"My-Header1", "    a   b   c  "},
        {"Host", "example.amazonaws.com"},
        {"My-Header2", "    \"a   b   c\"  "},
        {"my-header1", "second\t value"},
        {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
    });
    EXPECT_EQ(headers.block, "content-type:application/x-www-form-urlencoded; charset=utf-8\n"
                             "host:example.amazonaws.com\n"
                             "my-header1:a b c,second value\n"
                             "my-header2:\"a b c\"\n"
                             "x-amz-date:20150830T123600Z\n");
    EXPECT_EQ(headers.signedHeaders, "content-type;host;my-header1;my-header2;x-amz-date");
}

TEST(AWSV4Signer, DatesComeFromOneInstantInUtcWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // A moment just before midnight, given in another time zone.
    const QDateTime lateEvening = QDateTime::fromString(QStringLiteral("2024-12-31T20:59:59.900-03:00"), Qt::ISODateWithMs);
    EXPECT_EQ(Signer::amzDate(lateEvening), QStringLiteral("20241231T235959Z"));
    EXPECT_EQ(Signer::dateStamp(lateEvening), QStringLiteral("20241231"));

    const HttpRequest request = Signer::signedPUT(QUrl(QStringLiteral("https://acc.r2.example/b/k")), exampleAccessKey,
                                                  QStringLiteral("secret"), QByteArray(), QStringLiteral("text/plain"),
                                                  {QStringLiteral("auto"), QStringLiteral("s3")}, lateEvening);
    QLocale::setDefault(previous);

    QByteArray authorization;
    QByteArray date;
    QByteArray hash;
    for (const auto &[name, value] : request.headers) {
        if (name == "Authorization") {
            authorization = value;
        } else if (name == "x-amz-date") {
            date = value;
        } else if (name == "x-amz-content-sha256") {
            hash = value;
        }
    }
    EXPECT_EQ(date, "20241231T235959Z");
    EXPECT_TRUE(authorization.startsWith("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20241231/auto/s3/aws4_request, "
                                         "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="))
        << authorization.toStdString();
    EXPECT_EQ(hash, emptyPayloadHash) << "an empty payload is hashed like any other";
    EXPECT_EQ(request.method, "PUT");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST(AWSV4Signer, HostCarriesOnlyAPortOtherThanTheSchemes)
{
    EXPECT_EQ(Signer::hostHeader(QUrl(QStringLiteral("https://a.example/x"))), "a.example");
    EXPECT_EQ(Signer::hostHeader(QUrl(QStringLiteral("https://a.example:443/x"))), "a.example");
    EXPECT_EQ(Signer::hostHeader(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))), "127.0.0.1:8080");
}
