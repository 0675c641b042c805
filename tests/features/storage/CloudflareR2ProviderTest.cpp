// The R2 store over real HTTP against loopback fakes: what it sends (the raw request line,
// the signed headers and body), what it gives back and how it fails.

#include "StoreTestSupport.h"
#include "api/RawUploadServer.h"
#include "api/TransportError.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/FileContentType.h"
#include "features/storage/StorageProviderError.h"
#include "features/storage/providers/AWSV4Signer.h"
#include "features/storage/providers/CloudflareR2Provider.h"
#include "support/FileError.h"
#include "testsupport/FakeKestrikService.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const QString uuidPattern = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

struct R2Store : StoreFixture
{
    FakeKestrikService fake;
    AppSettings settings;

    void SetUp() override
    {
        settings.storageProvider = StorageProviderKind::cloudflareR2;
        settings.cloudflareR2AccountID = QStringLiteral("acc123");
        settings.cloudflareR2Bucket = QStringLiteral("media");
        settings.cloudflareR2PublicURLBase = QStringLiteral("https://files.example.com/");
        credentials.setR2Credentials(QStringLiteral("AKR2TEST"), QStringLiteral("r2-secret"));
        fake.onAnything([](const RecordedRequest &) { return FakeReply::json("", 200); });
    }

    CloudflareR2Provider store(const QUrl &origin) const
    {
        return CloudflareR2Provider(settings, credentials, session, endpointsAt(origin));
    }
    CloudflareR2Provider store() const { return store(fake.origin()); }
};

// What the signature covers, rebuilt from the request as the server received it.
QByteArray expectedAuthorization(const RecordedRequest &request, const QString &access, const QString &secret)
{
    AWSV4Signer::CanonicalInput input;
    input.method = QByteArray::fromStdString(request.method);
    input.path = QUrl::fromPercentEncoding(QByteArray::fromStdString(request.target));
    for (const char *name : {"content-type", "host", "x-amz-content-sha256", "x-amz-date"}) {
        input.headers.push_back({name, QByteArray::fromStdString(request.header(name).value_or(""))});
    }
    input.payloadHash = QByteArray::fromStdString(request.header("x-amz-content-sha256").value_or(""));
    const QDateTime time = QDateTime::fromString(QString::fromStdString(request.header("x-amz-date").value_or("")),
                                                 QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return AWSV4Signer::authorization(input, access, secret, {QStringLiteral("auto"), QStringLiteral("s3")},
                                      QDateTime(time.date(), time.time(), Qt::UTC));
}

} // namespace

TEST_F(R2Store, PutsOneSignedObjectAndGivesItsPublicAddress)
{
    const QByteArray content("\x89PNG picture bytes", 18);
    const QUrl source = file(QStringLiteral("shot.png"), content);
    const QUrl address = runTask(store().upload(source, QStringLiteral("Screen shot (1) é.png")));

    ASSERT_EQ(fake.requests().size(), 1u);
    const RecordedRequest request = fake.requests().front();
    EXPECT_EQ(request.method, "PUT");
    const auto key = QRegularExpression(QStringLiteral("^/media/(") + uuidPattern
                                        + QStringLiteral(")-Screen%20shot%20%281%29%20%C3%A9\\.png$"))
                         .match(QString::fromStdString(request.target));
    ASSERT_TRUE(key.hasMatch()) << request.target;
    EXPECT_EQ(request.body, content.toStdString());
    EXPECT_EQ(request.header("content-type"), "image/png");
    EXPECT_EQ(request.header("x-amz-content-sha256"),
              QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(request.header("authorization"),
              expectedAuthorization(request, QStringLiteral("AKR2TEST"), QStringLiteral("r2-secret")).toStdString())
        << "the signature covers the path, host and headers actually sent";

    EXPECT_EQ(address.toString(QUrl::FullyEncoded),
              QStringLiteral("https://files.example.com/") + key.captured(1)
                  + QStringLiteral("-Screen%20shot%20(1)%20%C3%A9.png"));
}

TEST_F(R2Store, SendsThePathExactlyAsItSignsIt)
{
    RawUploadServer server({{200, {}, std::nullopt}});
    const QUrl origin = server.apiRoot().adjusted(QUrl::RemovePath);
    runTask(store(origin).upload(file(QStringLiteral("n.txt"), "x"), QStringLiteral("a+b (c)!'*~ 100%.txt")));
    ASSERT_EQ(server.requests.size(), 1u);
    const auto line = QRegularExpression(QStringLiteral("^PUT /media/") + uuidPattern
                                         + QStringLiteral("-a%2Bb%20%28c%29%21%27%2A~%20100%25\\.txt HTTP/1\\.1$"))
                          .match(QString::fromLatin1(server.requests.front().requestLine));
    EXPECT_TRUE(line.hasMatch()) << server.requests.front().requestLine.toStdString();
    EXPECT_EQ(server.requests.front().header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(origin.port()));
}

TEST_F(R2Store, EveryUploadMakesANewObjectAndAnEmptyFileIsSignedLikeAnyOther)
{
    const QUrl empty = file(QStringLiteral("empty.txt"), QByteArray());
    const QUrl first = runTask(store().upload(empty, QStringLiteral("empty.txt")));
    const QUrl second = runTask(store().upload(empty, QStringLiteral("empty.txt")));
    EXPECT_NE(first, second);
    ASSERT_EQ(fake.requests().size(), 2u);
    const RecordedRequest request = fake.requests().front();
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.header("x-amz-content-sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(request.header("authorization"),
              expectedAuthorization(request, QStringLiteral("AKR2TEST"), QStringLiteral("r2-secret")).toStdString());
}

TEST_F(R2Store, ErrorAnswersFailWithTheirBodyOrTheStatus)
{
    struct Case
    {
        int status;
        std::string body;
        QString message;
    };
    const std::vector<Case> cases{
        // R2's XML errors read as their code and message.
        {404,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>NoSuchBucket</Code>\n"
         "  <Message>The specified bucket does not exist.</Message>\n</Error>",
         QStringLiteral("NoSuchBucket: The specified bucket does not exist.")},
        {403, "<Error><Code>AccessDenied</Code></Error>", QStringLiteral("AccessDenied")},
        {400, "<Error><Message>Bad &amp; odd</Message><Detail>x</Detail></Error>", QStringLiteral("Bad & odd")},
        // Only the start of a long answer is read.
        {400, "<Error><Code>InvalidArgument</Code><Message>" + std::string(1'000'000, 'm') + "</Message></Error>",
         QStringLiteral("InvalidArgument")},
        {400, "<Error><Code>" + std::string(1'000, 'c') + "</Code></Error>",
         QString(storeTextLimit - 1, QLatin1Char('c')) + QChar(0x2026)},
        // Another page in front of R2 shows as its words.
        {502, "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1>"
              "</center>\r\n</body>\r\n</html>",
         QStringLiteral("502 Bad Gateway 502 Bad Gateway")},
        {500, "", QString()},
        {400, "\xff\xfe not text", QStringLiteral("R2 upload failed (HTTP 400).")},
        {302, "moved", QStringLiteral("moved")},
    };
    const QUrl source = file(QStringLiteral("a.png"), "bytes");
    for (const Case &c : cases) {
        FakeReply reply = FakeReply::json(c.body, c.status);
        reply.contentType = "application/xml";
        fake.onAnything([reply](const RecordedRequest &) { return reply; });
        try {
            runTask(store().upload(source, QStringLiteral("a.png")));
            ADD_FAILURE() << "status " << c.status << " did not fail";
        } catch (const StorageProviderError &error) {
            EXPECT_EQ(error.value(), StorageProviderError::Case{StorageProviderError::UploadFailed{c.message}})
                << c.status;
        }
    }
}

TEST_F(R2Store, MissingSettingsOrKeysFailFirstAndSendNothing)
{
    const QString notAWebAddress = QStringLiteral("Public URL base must be a full web address starting with https://.");
    struct Case
    {
        std::function<void(AppSettings &, platform::InMemorySecretStore &)> change;
        QString message;
    };
    const std::vector<Case> cases{
        {[](AppSettings &s, auto &) { s.cloudflareR2AccountID = QStringLiteral(" \n"); },
         QStringLiteral("Cloudflare account ID is required.")},
        {[](AppSettings &s, auto &) { s.cloudflareR2Bucket.clear(); }, QStringLiteral("R2 bucket name is required.")},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("\t"); },
         QStringLiteral("Public URL base is required.")},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("https://bad host/"); },
         QStringLiteral("Public URL base must be a valid URL.")},
        // A base that gives links opening nothing in a browser.
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("pub-abc123.r2.dev"); }, notAWebAddress},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("ftp://files.example.com/"); },
         notAWebAddress},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("https://"); }, notAWebAddress},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("javascript:alert(1)//"); },
         notAWebAddress},
        {[](AppSettings &s, auto &) { s.cloudflareR2PublicURLBase = QStringLiteral("/files"); }, notAWebAddress},
        {[](AppSettings &, auto &secrets) { secrets.remove(storeTestService, QStringLiteral("cloudflare-r2-access-key")); },
         QStringLiteral("R2 access key ID is required.")},
        {[](AppSettings &, auto &secrets) {
             secrets.store(storeTestService, QStringLiteral("cloudflare-r2-secret-key"), "  \n");
         },
         QStringLiteral("R2 secret access key is required.")},
    };
    for (const Case &c : cases) {
        AppSettings changed = settings;
        auto keys = std::make_shared<platform::InMemorySecretStore>();
        StorageCredentialStore store(storeTestService, keys);
        store.setR2Credentials(QStringLiteral("AK"), QStringLiteral("SK"));
        c.change(changed, *keys);
        CloudflareR2Provider provider(changed, store, session, endpointsAt(fake.origin()));
        try {
            provider.validateConfiguration();
            ADD_FAILURE() << "valid: " << c.message.toStdString();
        } catch (const StorageProviderError &error) {
            EXPECT_EQ(error.value(), StorageProviderError::Case{StorageProviderError::MissingConfiguration{c.message}});
        }
        // Checked before the file is read: the file does not even exist.
        EXPECT_EQ(failureText(provider.upload(QUrl::fromLocalFile(QStringLiteral("/nonexistent/x.png")),
                                              QStringLiteral("x.png"))),
                  c.message);
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(R2Store, SettingsAndKeysAreTrimmedWhenTheStoreIsMade)
{
    settings.cloudflareR2AccountID = QStringLiteral("  acc123\n");
    settings.cloudflareR2Bucket = QStringLiteral("\tmedia ");
    secrets->store(storeTestService, QStringLiteral("cloudflare-r2-access-key"), " AKR2TEST\n");
    secrets->store(storeTestService, QStringLiteral("cloudflare-r2-secret-key"), "\tr2-secret \r\n");
    const CloudflareR2Provider provider = store();
    EXPECT_EQ(provider.accountID(), QStringLiteral("acc123"));
    EXPECT_EQ(provider.bucket(), QStringLiteral("media"));
    EXPECT_EQ(provider.accessKeyID(), QStringLiteral("AKR2TEST"));
    EXPECT_EQ(provider.secretAccessKey(), QStringLiteral("r2-secret"));

    runTask(store().upload(file(QStringLiteral("a.txt"), "a"), QStringLiteral("a.txt")));
    const RecordedRequest request = fake.requests().front();
    EXPECT_TRUE(request.target.starts_with("/media/"));
    EXPECT_EQ(request.header("authorization"),
              expectedAuthorization(request, QStringLiteral("AKR2TEST"), QStringLiteral("r2-secret")).toStdString());
}

TEST_F(R2Store, AddressesAndContentTypes)
{
    const CloudflareR2Provider cloud(settings, credentials, session,
                                     {QUrl(QStringLiteral("https://r2.cloudflarestorage.com")), QUrl()});
    EXPECT_EQ(cloud.objectURL(QStringLiteral("K-a b.png")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://acc123.r2.cloudflarestorage.com/media/K-a%20b.png"));

    const std::vector<std::pair<QString, QString>> bases{
        {QStringLiteral("https://cdn.example.com"), QStringLiteral("https://cdn.example.com/K%20%C3%A9(1).png")},
        {QStringLiteral("https://cdn.example.com/"), QStringLiteral("https://cdn.example.com/K%20%C3%A9(1).png")},
        {QStringLiteral("https://cdn.example.com/x//"), QStringLiteral("https://cdn.example.com/x//K%20%C3%A9(1).png")},
    };
    for (const auto &[base, expected] : bases) {
        AppSettings s = settings;
        s.cloudflareR2PublicURLBase = base;
        const CloudflareR2Provider provider(s, credentials, session, endpointsAt(fake.origin()));
        EXPECT_EQ(provider.publicURL(QStringLiteral("K é(1).png")).toString(QUrl::FullyEncoded), expected)
            << base.toStdString();
    }

    const std::vector<std::pair<QString, QString>> types{
        {QStringLiteral("a.png"), QStringLiteral("image/png")},
        {QStringLiteral("REPORT.PDF"), QStringLiteral("application/pdf")},
        {QStringLiteral("b.JPEG"), QStringLiteral("image/jpeg")},
        {QStringLiteral("clip.m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("rec.mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("notes.txt"), QStringLiteral("text/plain")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("Makefile"), QStringLiteral("application/octet-stream")},
    };
    for (const auto &[name, type] : types) {
        EXPECT_EQ(fileContentType(name), type) << name.toStdString();
    }
}

TEST_F(R2Store, AnAccountIdThatCannotBeAHostFailsWithoutContactingAnything)
{
    for (const QString &account : {QStringLiteral("evil.example:8080"), QStringLiteral("me@evil.example"),
                                   QStringLiteral("a/b"), QStringLiteral("a b")}) {
        AppSettings s = settings;
        s.cloudflareR2AccountID = account;
        CloudflareR2Provider provider(s, credentials, session,
                                      {QUrl(QStringLiteral("https://r2.cloudflarestorage.com")), QUrl()});
        EXPECT_EQ(failureText(provider.upload(file(QStringLiteral("a.txt"), "a"), QStringLiteral("a.txt"))),
                  QStringLiteral("The R2 address can't be formed from the Cloudflare account ID and bucket name."))
            << account.toStdString();
    }
}

TEST_F(R2Store, FileAndNetworkFailuresArePassedOnUnchanged)
{
    EXPECT_THROW(runTask(store().upload(QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.png"))),
                                        QStringLiteral("gone.png"))),
                 FileError);
    const QUrl source = file(QStringLiteral("a.png"), "a");
    const QUrl origin = fake.origin();
    fake.stop();
    EXPECT_THROW(runTask(store(origin).upload(source, QStringLiteral("a.png"))), TransportError);
}
