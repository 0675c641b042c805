// The Google Drive store over real HTTP against a loopback fake of Drive and of Google's
// token endpoint: the upload body byte for byte, the sharing request, the address it gives
// back and how it fails.

#include "StoreTestSupport.h"
#include "api/JsonCoding.h"
#include "api/TransportError.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageProviderError.h"
#include "features/storage/providers/GoogleDriveProvider.h"
#include "support/FileError.h"
#include "testsupport/FakeKestrikService.h"

#include <QRegularExpression>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Drives uploads through the real provider and sign-in manager, with one loopback fake playing
// both Drive and the token endpoint. An upload first obtains an access token, then reads the file,
// posts metadata and content together, checks the returned link and only then asks for public
// reading. The tests tell how far it got from the error and from the number of recorded Drive
// requests: none, one for the upload, or two once sharing was tried. The fixture starts signed in
// with default answers that succeed, and each test changes just what it needs.
const std::string created = R"({"id":"1xYz","webViewLink":"https://drive.google.com/file/d/1xYz/view?usp=drivesdk"})";

struct Drive : StoreFixture
{
    FakeKestrikService fake;
    // Shared with the sign-in manager, so tokens a test sets or clears here are what the next
    // upload finds.
    std::shared_ptr<StorageCredentialStore> tokens = std::make_shared<StorageCredentialStore>(storeTestService, secrets);
    // Time stands still, so the tests make a token old by moving its expiry and not by waiting.
    PointInTime clock = PointInTime::fromSecondsSince1970(1'700'000'000.0);
    std::shared_ptr<GoogleDriveAuthManager> auth;

    void SetUp() override
    {
        GoogleDriveAuthManager::Dependencies deps;
        deps.credentials = tokens;
        deps.session = session;
        deps.endpoints = endpointsAt(fake.origin());
        deps.client = GoogleOAuthClient::make(QStringLiteral("kestrik-test.apps.example"), QString());
        // Reads the fixture's clock at each call instead of keeping a copy of its value.
        deps.now = [this] { return clock; };
        auth = std::make_shared<GoogleDriveAuthManager>(std::move(deps));
        // An hour is left on the token, so uploads go ahead without a refresh unless a test stores
        // other tokens.
        tokens->setGoogleTokens(QStringLiteral("ya29.valid"), QStringLiteral("1//r"), clock.addingSeconds(3600));
        answer(FakeReply::json(created), FakeReply::json(R"({"id":"anyoneWithLink","type":"anyone","role":"reader"})"));
    }

    // An empty folder means none is set. Each call makes a new provider, but all of them share the
    // one sign-in manager and session.
    GoogleDriveProvider store(QString folder = QString()) const
    {
        return GoogleDriveProvider(std::move(folder), auth, session, endpointsAt(fake.origin()));
    }

    // Drive's answers to the upload and to the sharing request; the token endpoint gives a
    // fresh token.
    void answer(FakeReply upload, FakeReply share)
    {
        fake.onAnything([upload, share](const RecordedRequest &request) {
            if (request.path == "/token") {
                return FakeReply::json(R"({"access_token":"ya29.fresh","expires_in":3599})");
            }
            // Tests for a prefix: /upload/drive/v3/files gets the upload's answer, while
            // /drive/v3/files/1xYz/permissions falls through to the sharing one.
            return request.path.rfind("/upload/", 0) == 0 ? upload : share;
        });
    }

    // Token requests are left out and the order is kept, so the upload is at index 0 and the
    // sharing request at index 1 whether or not a refresh came first.
    std::vector<RecordedRequest> driveRequests() const
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest &request : fake.requests()) {
            if (request.path != "/token") {
                out.push_back(request);
            }
        }
        return out;
    }
};

// Gives an empty array for a missing header or another multipart type; form-data would not do
// here.
QByteArray boundaryOf(const RecordedRequest &request)
{
    const QByteArray type = QByteArray::fromStdString(request.header("Content-Type").value_or(""));
    const QByteArray prefix = "multipart/related; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

} // namespace

TEST_F(Drive, UploadsIntoTheFolderThenSharesAndGivesDrivesLink)
{
    // The zero byte needs the explicit length, and the line break with dashes imitates a delimiter
    // inside the content.
    const QByteArray content("\x00\x01 file\r\n--bytes", 16);
    const QUrl address = runTask(store(QStringLiteral("F1")).upload(file(QStringLiteral("a.bin"), content),
                                                                    QStringLiteral("Été plan.png")));
    EXPECT_EQ(address, QUrl(QStringLiteral("https://drive.google.com/file/d/1xYz/view?usp=drivesdk")));

    const auto requests = driveRequests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest &upload = requests[0];
    EXPECT_EQ(upload.method, "POST");
    // The query limits the answer to the two fields the provider uses: the id for sharing and the
    // link for the result.
    EXPECT_EQ(upload.target, "/upload/drive/v3/files?uploadType=multipart&fields=id,webViewLink");
    EXPECT_EQ(upload.header("Authorization").value_or(""), "Bearer ya29.valid");
    const QByteArray boundary = boundaryOf(upload);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestrikbar-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.toStdString();
    // The metadata part must come before the content. The declared image/png follows the upload
    // name, as the file on disk is called a.bin.
    const QByteArray expected = "--" + boundary + "\r\n"
        "Content-Type: application/json; charset=UTF-8\r\n\r\n"
        R"({"name":")" + QStringLiteral("Été plan.png").toUtf8() + R"(","parents":["F1"]})" "\r\n"
        "--" + boundary + "\r\n"
        "Content-Type: image/png\r\n\r\n"
        + content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(QByteArray::fromStdString(upload.body), expected);

    const RecordedRequest &share = requests[1];
    EXPECT_EQ(share.method, "POST");
    EXPECT_EQ(share.target, "/drive/v3/files/1xYz/permissions");
    EXPECT_EQ(share.header("Authorization").value_or(""), "Bearer ya29.valid");
    EXPECT_EQ(share.header("Content-Type").value_or(""), "application/json");
    // Compared as parsed JSON, so key order and spacing in the sharing body are free, unlike in
    // the upload body.
    EXPECT_EQ(json::parse(QByteArray::fromStdString(share.body)), json::parse(R"({"type":"anyone","role":"reader"})"));
}

TEST_F(Drive, TheMetadataNamesTheFileAndItsFolderOnlyWhenOneIsSet)
{
    EXPECT_EQ(store().metadata(QStringLiteral("a.txt")), R"({"name":"a.txt"})");
    EXPECT_EQ(store(QStringLiteral("F1")).metadata(QStringLiteral("a.txt")), R"({"name":"a.txt","parents":["F1"]})");
    // A name can't leave its JSON text, so it can't end the part either.
    EXPECT_EQ(store().metadata(QStringLiteral("a\"}\r\n--x.png")), R"({"name":"a\"}\r\n--x.png"})");

    runTask(store().upload(file(QStringLiteral("a.txt"), "a"), QStringLiteral("a.txt")));
    // The blank line before the JSON and the delimiter after it show that the part holds exactly
    // what metadata() returns.
    EXPECT_NE(driveRequests().front().body.find("\r\n\r\n{\"name\":\"a.txt\"}\r\n--"), std::string::npos);
}

TEST_F(Drive, AnswersWithoutAUsableLinkGiveDrivesViewerAddress)
{
    const QUrl source = file(QStringLiteral("a.png"), "img");
    // A missing, null or unparseable link isn't an error, because the id is enough to build the
    // viewer address.
    const std::vector<std::pair<std::string, QString>> cases{
        {R"({"id":"1a"})", QStringLiteral("https://drive.google.com/file/d/1a/view")},
        {R"({"id":"1a","webViewLink":null})", QStringLiteral("https://drive.google.com/file/d/1a/view")},
        {R"({"id":"1a","webViewLink":"http://bad host/x"})", QStringLiteral("https://drive.google.com/file/d/1a/view")},
        // The id stays one path segment, in the viewer address and in the sharing request.
        {R"({"id":"a/../b?c"})", QStringLiteral("https://drive.google.com/file/d/a%2F..%2Fb%3Fc/view")},
    };
    for (const auto &[body, link] : cases) {
        // Clears the earlier rounds' requests so that the count below covers this case alone.
        fake.clearRecords();
        answer(FakeReply::json(body), FakeReply::json("{}"));
        // The encoded form keeps the escapes visible: a/../b?c must show as a%2F..%2Fb%3Fc, not as
        // path steps and a query.
        EXPECT_EQ(runTask(store().upload(source, QStringLiteral("a.png"))).toString(QUrl::FullyEncoded), link) << body;
        EXPECT_EQ(driveRequests().size(), 2u) << body;
    }
    // Records are cleared at the start of a round, so the last case's requests are still here.
    EXPECT_EQ(driveRequests().back().target, "/drive/v3/files/a%2F..%2Fb%3Fc/permissions");

    // The id is required even when a good link is present, since the sharing request is addressed
    // by it.
    for (const std::string body : {R"({"webViewLink":"https://x.example"})", R"({"id":5})", "not json"}) {
        fake.clearRecords();
        answer(FakeReply::json(body, 200), FakeReply::json("{}"));
        EXPECT_THROW(runTask(store().upload(source, QStringLiteral("a.png"))), json::DecodingError) << body;
        EXPECT_EQ(driveRequests().size(), 1u) << "nothing is shared: " << body;
    }
}

TEST_F(Drive, EachFileIsDeclaredWithItsOwnType)
{
    // The type follows the extension of the upload name, ignoring case, and a name without one
    // gets the general binary type. The file on disk is always called f and has no say.
    for (const auto &[name, type] : std::vector<std::pair<QString, std::string>>{
             {QStringLiteral("shot.PNG"), "image/png"},
             {QStringLiteral("demo.mov"), "video/quicktime"},
             {QStringLiteral("notes"), "application/octet-stream"}}) {
        fake.clearRecords();
        runTask(store().upload(file(QStringLiteral("f"), "bytes"), name));
        const std::string body = driveRequests().front().body;
        // Searching from line break to line break, content included, ties the type to the file's
        // part and not to the metadata's.
        EXPECT_NE(body.find("\r\nContent-Type: " + type + "\r\n\r\nbytes\r\n"), std::string::npos) << body;
    }
}

TEST_F(Drive, ALinkThatIsNotAWebAddressFailsTheFileAndSharesNothing)
{
    const QUrl source = file(QStringLiteral("a.png"), "img");
    // These links parse, so they don't fall back to the viewer address as an unparseable one does;
    // they end the upload with an error. The last one is https but has no host.
    for (const std::string link : {"javascript:alert(document.cookie)", "file:///etc/passwd",
                                   "http://drive.example.com/file/d/1a/view", "https:///file/d/1a/view"}) {
        fake.clearRecords();
        json::Json answer = json::Json::object();
        answer["id"] = "1a";
        answer["webViewLink"] = link;
        this->answer(FakeReply::json(answer.dump()), FakeReply::json("{}"));
        EXPECT_EQ(failureText(store().upload(source, QStringLiteral("a.png"))),
                  QStringLiteral("Google Drive returned an address that can't be used: ") + QString::fromStdString(link));
        EXPECT_EQ(driveRequests().size(), 1u) << "not shared: " << link;
    }
}

TEST_F(Drive, RefusedRequestsGiveDrivesMessageTheBodyOrAPlainSentence)
{
    struct Case
    {
        bool sharing; // else the upload is refused
        int status;
        std::string body;
        QString message;
    };
    // The order of choice is the record's message, then the body's readable text, then a fixed
    // sentence that differs between upload and sharing and carries no status. An empty body still
    // gives an empty message.
    const std::vector<Case> cases{
        {false, 403, R"({"error":{"code":403,"message":"The user's Drive storage quota has been exceeded."}})",
         QStringLiteral("The user's Drive storage quota has been exceeded.")},
        {false, 400, R"({"error":{}})", QStringLiteral("Google Drive upload failed.")},
        {false, 401, R"({"error":null})", QStringLiteral("Google Drive upload failed.")},
        {false, 500, "Backend Error", QStringLiteral("Backend Error")},
        {false, 400, R"({"error":"flat"})", QStringLiteral(R"({"error":"flat"})")},
        {false, 503, "", QString()},
        {false, 502, "\xff\xfe", QStringLiteral("Google Drive upload failed.")},
        // The file is in Drive by then and stays there, unshared.
        {true, 403, R"({"error":{"message":"Sharing is turned off for this domain."}})",
         QStringLiteral("Sharing is turned off for this domain.")},
        {true, 500, R"({"status":"down"})", QStringLiteral("Could not make the file viewable.")},
        // Short and readable, however much Drive says.
        {false, 400, R"({"error":{"message":")" + std::string(1'000'000, 'D') + R"("}})",
         QString(storeTextLimit - 1, QLatin1Char('D')) + QChar(0x2026)},
        {false, 502, "<html><head><title>Error 502 (Server Error)!!1</title></head><body><p><b>502.</b> That's an error.",
         QStringLiteral("Error 502 (Server Error)!!1 502. That's an error.")},
    };
    const QUrl source = file(QStringLiteral("a.png"), "img");
    for (const Case &c : cases) {
        fake.clearRecords();
        const FakeReply refusal = FakeReply::json(c.body, c.status);
        // A sharing case needs an upload that succeeds first. In an upload case the second answer
        // is only a filler, because sharing must not be reached.
        answer(c.sharing ? FakeReply::json(created) : refusal, c.sharing ? refusal : FakeReply::json("{}"));
        try {
            runTask(store().upload(source, QStringLiteral("a.png")));
            ADD_FAILURE() << c.body << " did not fail";
        } catch (const StorageProviderError &error) {
            EXPECT_EQ(error.value(), StorageProviderError::Case{StorageProviderError::UploadFailed{c.message}}) << c.body;
        }
        // Two requests after refused sharing also show that no further request follows to remove
        // the uploaded file.
        EXPECT_EQ(driveRequests().size(), c.sharing ? 2u : 1u) << c.body;
    }
}

TEST_F(Drive, TheTokenComesFirstAndIsRefreshedWhenItRunsOut)
{
    // Reading this path would give a file error, so getting the sign-in text instead proves that
    // the token is asked for first.
    const QUrl missing = QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.png"));
    tokens->clearGoogleTokens();
    EXPECT_EQ(failureText(store().upload(missing, QStringLiteral("a.png"))), QStringLiteral("Sign in with Google to connect Drive."));
    EXPECT_EQ(fake.requestCount(), 0u) << "not signed in: nothing is read or sent";

    // 30 seconds left: too little for an upload, so the token is refreshed first.
    tokens->setGoogleTokens(QStringLiteral("ya29.old"), QStringLiteral("1//r"), clock.addingSeconds(30));
    runTask(store().upload(file(QStringLiteral("a.png"), "img"), QStringLiteral("a.png")));
    const auto requests = driveRequests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests must carry the new token; the old one would still be in use if the refreshed
    // value didn't reach sharing.
    EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer ya29.fresh");
    EXPECT_EQ(requests[1].header("Authorization").value_or(""), "Bearer ya29.fresh");

    // A refused refresh ends the upload with the sign-in's error, before the file is read.
    fake.clearRecords();
    // The expiry equals the current time, so no seconds are left and a refresh can't be avoided.
    tokens->setGoogleTokens(QStringLiteral("ya29.old"), QStringLiteral("1//revoked"), clock);
    // Takes the place of the routing by path, so the token endpoint now refuses too.
    fake.onAnything([](const RecordedRequest &) {
        return FakeReply::json(R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", 400);
    });
    EXPECT_EQ(failureText(store().upload(missing, QStringLiteral("a.png"))),
              QStringLiteral("Google sign-in failed: Token has been expired or revoked."));
    // Token requests are filtered out, so this allows the refused refresh but nothing sent to
    // Drive.
    EXPECT_TRUE(driveRequests().empty());
}

TEST_F(Drive, FileAndNetworkErrorsPassOn)
{
    // Nothing was written at this path, and the file error arrives as itself, not wrapped as an
    // upload failure.
    EXPECT_THROW(runTask(store().upload(QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.png"))),
                                        QStringLiteral("gone.png"))),
                 FileError);
    const QUrl source = file(QStringLiteral("a.png"), "img");
    // The source was written beforehand and the token is still valid, so the connection to Drive
    // is the only step left to fail.
    fake.stop();
    EXPECT_THROW(runTask(store().upload(source, QStringLiteral("a.png"))), TransportError);

    // Only https, or http on this machine, is ever sent to.
    GoogleDriveProvider elsewhere(QString(), auth, session,
                                        StorageEndpoints{.googleDriveAPI = QUrl(QStringLiteral("http://drive.example.com"))});
    // The same signed-in manager is used, so the refusal comes from the http address and not from
    // a missing token.
    EXPECT_EQ(failureText(elsewhere.upload(source, QStringLiteral("a.png"))), QStringLiteral("Google Drive upload failed."));
}

TEST_F(Drive, ConfiguredWhileEitherTokenIsStored)
{
    // Turns the outcome into text, with an empty string for a valid configuration; errors of other
    // types pass through and fail the test.
    const auto check = [this]() -> QString {
        try {
            store().validateConfiguration();
        } catch (const StorageProviderError &error) {
            return error.errorDescription();
        }
        return QString();
    };
    EXPECT_EQ(check(), QString());
    // Walks through the remaining combinations: access token alone, refresh token alone, then
    // neither. Only the last is refused.
    tokens->googleRefreshTokenStore.remove();
    EXPECT_EQ(check(), QString()) << "an access token alone serves until it runs out";
    tokens->clearGoogleTokens();
    tokens->googleRefreshTokenStore.write(QStringLiteral("1//r"));
    EXPECT_EQ(check(), QString());
    tokens->clearGoogleTokens();
    EXPECT_EQ(check(), QStringLiteral("Sign in with Google to connect Drive."));
    // The check looks at stored tokens alone and doesn't ask the service whether they still work.
    EXPECT_EQ(fake.requestCount(), 0u);
}
