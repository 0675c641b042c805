// The Cloudinary store over real HTTP against loopback fakes: the form body byte for byte,
// the answers it reads and how it fails.

#include "StoreTestSupport.h"
#include "api/JsonCoding.h"
#include "api/RawUploadServer.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/StorageProviderError.h"
#include "features/storage/providers/CloudinaryProvider.h"
#include "testsupport/FakeKestrikService.h"

#include <QRegularExpression>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Runs the real provider against loopback servers and checks both ends of the exchange: the bytes
// that arrive and the address or error that comes back. The raw server records the multipart body
// as sent, while the fixture's own fake gives one canned answer per case and counts requests. A
// test that uses the fake sets its answer before it uploads, unless the upload has to fail before
// anything is sent. An empty failure text stands for success.
struct Cloudinary : StoreFixture
{
    FakeKestrikService fake;

    // The origin decides which server receives the upload, so a test can swap the fixture's fake
    // for a raw server. Empty cloud or preset strings stand for settings the user has not filled
    // in.
    CloudinaryProvider store(const QUrl &origin, QString cloud = QStringLiteral("demo"),
                             QString preset = QStringLiteral("unsigned_kb")) const
    {
        return CloudinaryProvider(std::move(cloud), std::move(preset), session, endpointsAt(origin));
    }
    CloudinaryProvider store() const { return store(fake.origin()); }

    // The reply is built once and copied out for each request, so repeated uploads get the same
    // answer until the next call sets another.
    void answer(int status, std::string body)
    {
        fake.onAnything([reply = FakeReply::json(std::move(body), status)](const RecordedRequest &) { return reply; });
    }
};

// Gives an empty array when the header is missing or names another type, which then fails the
// pattern check instead of passing unnoticed.
QByteArray boundaryOf(const RawUploadServer::Received &request)
{
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

} // namespace

TEST_F(Cloudinary, SendsThePresetThenTheFileAndGivesTheSecureAddress)
{
    RawUploadServer server({{200, R"({"secure_url":"https://res.cloudinary.example/demo/image/upload/v1/x.png","bytes":5})",
                             std::nullopt}});
    // The provider adds its own path from the root, so the path of the server's address is removed
    // first; otherwise the request line would not begin with /v1_1.
    const QUrl origin = server.apiRoot().adjusted(QUrl::RemovePath);
    // The length of 16 is given because the first byte is zero and would end a plain C string. The
    // line break followed by two dashes looks like the start of a delimiter, so it shows that
    // content passes through unaltered.
    const QByteArray content("\x00\x01 file\r\n--bytes", 16);
    const QUrl address = runTask(store(origin).upload(file(QStringLiteral("a.bin"), content), QStringLiteral("Été plan.png")));
    EXPECT_EQ(address, QUrl(QStringLiteral("https://res.cloudinary.example/demo/image/upload/v1/x.png")));

    ASSERT_EQ(server.requests.size(), 1u);
    const auto &request = server.requests.front();
    EXPECT_EQ(request.requestLine, "POST /v1_1/demo/auto/upload HTTP/1.1");
    const QByteArray boundary = boundaryOf(request);
    // A fixed prefix and an upper-case UUID: 11 + 36 = 47 characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestrikbar-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.toStdString();
    // The preset comes before the file, and the accented name travels as raw UTF-8 rather than
    // percent-escaped. The part's type stays application/octet-stream even though the name ends in
    // .png.
    const QByteArray expected = "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"upload_preset\"\r\n\r\n"
        "unsigned_kb\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"" + QStringLiteral("Été plan.png").toUtf8() + "\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"
        + content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
}

TEST_F(Cloudinary, AFileNameCannotEndItsHeaderOrAddAField)
{
    RawUploadServer server({{200, R"({"secure_url":"https://res.example/x"})", std::nullopt}});
    const QUrl origin = server.apiRoot().adjusted(QUrl::RemovePath);
    // Quotes would close the filename parameter and line breaks would end the header. They become
    // %22, %0D and %0A, while the semicolon, equals sign and spaces stay, being harmless inside
    // the quotes.
    const QString hostile = QStringLiteral("a\"; name=\"api_key\"\r\n\r\nx\nb.png");
    runTask(store(origin).upload(file(QStringLiteral("a.png"), "img"), hostile));
    const QByteArray body = server.requests.front().body;
    EXPECT_TRUE(body.contains("filename=\"a%22; name=%22api_key%22%0D%0A%0D%0Ax%0Ab.png\"\r\n")) << body.toStdString();
    EXPECT_EQ(body.count("Content-Disposition"), 2);
    // The first delimiter opens the body with no line break before it, so it isn't counted.
    EXPECT_EQ(body.count("\r\n--" + boundaryOf(server.requests.front())), 2) << "one separator and the closing one";
}

TEST_F(Cloudinary, FailedAnswersGiveTheServicesMessageTheBodyOrTheStatus)
{
    struct Case
    {
        int status;
        std::string body;
        QString message;
    };
    // A message in the error record wins. A JSON object with no message, bytes that aren't UTF-8
    // and a page with no visible text all fall back to the sentence with the status, but an empty
    // body gives an empty message. Cut text is storeTextLimit - 1 characters plus an ellipsis, so
    // the mark counts towards the limit. In the 504 case the stray last byte would force the
    // status sentence if the whole body were decoded.
    const std::vector<Case> cases{
        {400, R"({"error":{"message":"Upload preset not found"}})", QStringLiteral("Upload preset not found")},
        {400, R"({"error":{}})", QStringLiteral("Cloudinary upload failed (HTTP 400).")},
        {401, R"({"error":null,"other":1})", QStringLiteral("Cloudinary upload failed (HTTP 401).")},
        {500, R"({"status":"down"})", QStringLiteral("Cloudinary upload failed (HTTP 500).")},
        // Not of the error record's shape: the whole body is the message.
        {400, R"({"error":"flat text"})", QStringLiteral(R"({"error":"flat text"})")},
        {502, "Bad gateway", QStringLiteral("Bad gateway")},
        {420, "", QString()},
        {503, "\xff\xfe", QStringLiteral("Cloudinary upload failed (HTTP 503).")},
        // What the service says is shown short and readable, however much it says.
        {400, R"({"error":{"message":")" + std::string(2'000'000, 'A') + R"("}})",
         QString(storeTextLimit - 1, QLatin1Char('A')) + QChar(0x2026)},
        {400, R"({"error":{"message":"Upload preset\n  not found "}})", QStringLiteral("Upload preset not found")},
        {502,
         "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title><style>h1 { color: red }</style>"
         "<script>var hidden = '<b>';</script></head>\n<body><h1>Bad&nbsp;Gateway</h1><!-- <p>hidden</p> -->"
         "<p>Try again &amp; later &#8212; edge&#x2F;7</p></body></html>",
         QStringLiteral("502 Bad Gateway Bad Gateway Try again & later \u2014 edge/7")},
        {500, "<html><body><script>only()</script></body></html>", QStringLiteral("Cloudinary upload failed (HTTP 500).")},
        // Only the start of a long body is read.
        {504, std::string(1'000'000, 'x') + "\xff", QString(storeTextLimit - 1, QLatin1Char('x')) + QChar(0x2026)},
    };
    const QUrl source = file(QStringLiteral("a.png"), "img");
    for (const Case &c : cases) {
        answer(c.status, c.body);
        try {
            runTask(store().upload(source, QStringLiteral("a.png")));
            ADD_FAILURE() << c.body << " did not fail";
        } catch (const StorageProviderError &error) {
            // Compares the kind of error as well as its message; an exception of another type
            // isn't caught here and fails the test.
            EXPECT_EQ(error.value(), StorageProviderError::Case{StorageProviderError::UploadFailed{c.message}}) << c.body;
        }
    }
}

TEST_F(Cloudinary, SuccessfulAnswersWithoutAUsableAddress)
{
    const QUrl source = file(QStringLiteral("a.png"), "img");
    // The JSON has the right shape here, but the address is absent, null or not parseable, so the
    // error is the provider's own. The next loop breaks the shape itself, and the decoder's error
    // comes through.
    for (const std::string body : {R"({"public_id":"x"})", R"({"secure_url":null})", R"({"secure_url":"http://bad host/x"})"}) {
        answer(200, body);
        EXPECT_EQ(failureText(store().upload(source, QStringLiteral("a.png"))),
                  QStringLiteral("Unexpected response from storage provider."))
            << body;
    }
    for (const std::string body : {R"({"secure_url":5})", "not json", "[]"}) {
        answer(201, body);
        EXPECT_THROW(runTask(store().upload(source, QStringLiteral("a.png"))), json::DecodingError) << body;
    }
    // A broken answer's text is quoted by the decoder only in part.
    answer(200, R"({"secure_url":")" + std::string(2'000'000, 'A'));
    const QString failure = failureText(store().upload(source, QStringLiteral("a.png")));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("The data isn't valid JSON: "))) << failure.left(400).toStdString();
    EXPECT_LT(failure.size(), 400);
}

TEST_F(Cloudinary, OnlyAWebAddressBecomesTheLink)
{
    // The address is written into the task as a link: one that runs script, reads a local
    // file or travels in the clear to another machine fails the file instead.
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://res.cloudinary.example/demo/image/upload/x.png?v=1#top", true},
        {"HTTPS://res.cloudinary.example/x.png", true},
        {"http://127.0.0.1:9/x.png", true},
        {"http://localhost/x.png", true},
        {"javascript:alert(document.cookie)//x.png", false},
        {"file:///etc/passwd", false},
        {"data:text/html;base64,PHNjcmlwdD4=", false},
        {"http://res.cloudinary.example/x.png", false},
        {"ftp://res.cloudinary.example/x.png", false},
        {"https:///x.png", false},
        {"//res.cloudinary.example/x.png", false},
        {"res.cloudinary.example/x.png", false},
    };
    const QUrl source = file(QStringLiteral("a.png"), "img");
    for (const auto &[address, usable] : cases) {
        // The local variable hides the fixture's method of the same name, hence the explicit this
        // below.
        json::Json answer = json::Json::object();
        answer["secure_url"] = address;
        this->answer(200, answer.dump());
        const QString failure = failureText(store().upload(source, QStringLiteral("a.png")));
        EXPECT_EQ(failure, usable ? QString()
                                  : QStringLiteral("Cloudinary returned an address that can't be used: ")
                                        + QString::fromStdString(address))
            << address;
    }
}

TEST_F(Cloudinary, EachUploadHasItsOwnBoundary)
{
    // The single listed answer serves both uploads.
    RawUploadServer server({{200, R"({"secure_url":"https://res.example/x"})", std::nullopt}});
    const QUrl origin = server.apiRoot().adjusted(QUrl::RemovePath);
    const QUrl source = file(QStringLiteral("a.png"), "img");
    runTask(store(origin).upload(source, QStringLiteral("a.png")));
    runTask(store(origin).upload(source, QStringLiteral("a.png")));
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_NE(boundaryOf(server.requests[0]), boundaryOf(server.requests[1]));
}

TEST_F(Cloudinary, MissingSettingsFailBeforeTheFileIsRead)
{
    // The file doesn't exist, so reading it first would give a file error instead of the expected
    // sentence. With both settings empty, the cloud name is reported, as it is checked before the
    // preset.
    const QUrl missing = QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.png"));
    EXPECT_EQ(failureText(store(fake.origin(), QString()).upload(missing, QStringLiteral("a.png"))),
              QStringLiteral("Cloudinary cloud name is required."));
    EXPECT_EQ(failureText(store(fake.origin(), QString(), QString()).upload(missing, QStringLiteral("a.png"))),
              QStringLiteral("Cloudinary cloud name is required."));
    EXPECT_EQ(failureText(store(fake.origin(), QStringLiteral("demo"), QString()).upload(missing, QStringLiteral("a.png"))),
              QStringLiteral("Cloudinary upload preset is required."));
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(Cloudinary, TheCloudNameStaysOnePathSegment)
{
    answer(200, R"({"secure_url":"https://res.example/x"})");
    runTask(store(fake.origin(), QStringLiteral("a/b?c#d")).upload(file(QStringLiteral("a.png"), "i"), QStringLiteral("a.png")));
    ASSERT_EQ(fake.requests().size(), 1u);
    // Left unescaped, the slash would add a segment, the question mark would start a query and the
    // hash would cut off the rest.
    EXPECT_EQ(fake.requests().front().target, "/v1_1/a%2Fb%3Fc%23d/auto/upload");
    // Two dots contain nothing to escape, yet as a segment they would climb out of /v1_1, so the
    // name is refused. The count below stays at 1 from the first upload.
    EXPECT_EQ(failureText(store(fake.origin(), QStringLiteral("..")).upload(file(QStringLiteral("b.png"), "i"),
                                                                           QStringLiteral("b.png"))),
              QStringLiteral("The Cloudinary upload address can't be formed from the cloud name."));
    EXPECT_EQ(fake.requestCount(), 1u);
}
