// Attachment uploads over real HTTP: the multipart bytes on the wire, the attempts and
// waits, the reply mapping and the temporary body files.

#include "api/AttachmentUploader.h"

#include "api/AttachmentUploadError.h"
#include "api/KSError.h"
#include "api/MultipartBody.h"
#include "api/TransportError.h"
#include "auth/StaticTokenAuth.h"
#include "support/FileError.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include "RawUploadServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <set>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// The path that start() builds, relative to the API root. Both must change together, or the fake's
// replies no longer match the request.
const std::string route = "task/T1/attachment";
// The space in it lets the header check show that the token goes out exactly as given, with no
// scheme word in front and nothing escaped.
const QString token = QStringLiteral("ks_upload token");

// Stands for a user with no token at all, as opposed to the malformed token that
// WithoutTokenNothingIsSent tries next.
class NoToken final : public AuthProvider
{
public:
    std::optional<QString> authorizationValue() const override { return std::nullopt; }
};

// InMemory hands the bytes to upload(); Streamed writes them to a source file and calls
// uploadFromFile(). Each TEST_P below runs once per value, so an expectation that differs between
// the two has to branch on GetParam().
enum class Mode { InMemory, Streamed };

// Gives the last part of the test name, as in
// Both/UploadTest.EachAttemptHasItsOwnBoundary/Streamed. GoogleTest needs these names to be
// unique, so another Mode would need a name of its own here.
std::string modeName(const ::testing::TestParamInfo<Mode> &info)
{
    return info.param == Mode::InMemory ? "InMemory" : "Streamed";
}

// Every "kestrikbar-upload-" file anywhere under `folder`.
QStringList uploadFilesUnder(const QString &folder)
{
    QStringList found;
    // Hidden and System widen the search to dot files and special entries; without them a leftover
    // in a hidden folder would go unseen and the checks would pass wrongly.
    QDirIterator it(folder, {QStringLiteral("kestrikbar-upload-*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

// Gives a null string when the header is missing or has another form. EachAttemptHasItsOwnBoundary
// relies on that: it looks for the null string among the boundaries it collected.
QString boundaryOf(const std::string &contentType)
{
    const std::string prefix = "multipart/form-data; boundary=";
    if (contentType.rfind(prefix, 0) != 0) {
        return {};
    }
    return QString::fromStdString(contentType.substr(prefix.size()));
}

// Each test gets its own folders, fake service, sleeper and sessions. A test scripts replies on
// the fake, runs an upload through upload() or start(), then reads the fake's records and the
// sleeper's waits. The folders come first among the members, so they are set up before the rest
// and taken down last.
class UploadTest : public ::testing::TestWithParam<Mode>
{
protected:
    ScopedUserFolders folders; // TMPDIR is private to the test, so leftovers are ours
    FakeKestrikService fake;
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    // client() passes on whatever session this holds at the time of the call, so a test that needs
    // other time-outs must replace it before making its client.
    std::shared_ptr<HttpSession> uploads = std::make_shared<HttpSession>(HttpSessionConfiguration::uploads());
    std::shared_ptr<HttpSession> json = std::make_shared<HttpSession>();
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // All 16 bytes count, and the last four look like the start of a boundary line, which a body
    // must carry unchanged.
    QByteArray content = QByteArray("file \0 bytes\r\n--", 16);

    // Runs after each test of the fixture, so success, failure, time-out and cancellation are all
    // held to the same rule. Files from sourceFile() do not match the searched name and may stay.
    void TearDown() override
    {
        EXPECT_EQ(uploadFilesUnder(folders.root()), QStringList()) << "a body file was left behind";
    }

    // A null `auth` means the valid test token, not a client without one; NoToken serves for that.
    // The fake sleeper goes in through the options, which is what lets tests read the waits
    // between attempts.
    std::shared_ptr<KestrikClient> client(const QUrl &root, std::shared_ptr<AuthProvider> auth = nullptr,
                                          std::chrono::milliseconds timeout = 60s)
    {
        KestrikClient::Options options;
        options.sleeper = sleeper;
        options.requestTimeout = timeout;
        if (!auth) {
            auth = std::make_shared<StaticTokenAuth>(token);
        }
        return KestrikClient::create(std::move(auth), json, uploads, root, options);
    }
    std::shared_ptr<KestrikClient> client() { return client(fake.apiRoot()); }

    // The file is closed, and so flushed, when it goes out of scope on return; the upload can then
    // read all of it by its path. A second call with the same name overwrites the first file.
    QString sourceFile(const QByteArray &bytes, const QString &name = QStringLiteral("source.bin"))
    {
        const QString path = folders.root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Hands back the uploader's task instead of running it, so that a test can act while the
    // upload is under way, as the cancellation test does. When streaming, the source file is
    // written before the task is made.
    QCoro::Task<TaskAttachment> start(const std::shared_ptr<KestrikClient> &c, Mode mode, const QByteArray &bytes,
                                      const QString &filename, CancellationToken cancel = CancellationToken::none())
    {
        const ApiPath path = ApiPath(QStringLiteral("task")).id(QStringLiteral("T1")).add(QStringLiteral("attachment"));
        if (mode == Mode::InMemory) {
            return AttachmentUploader(c).upload(path, bytes, filename, cancel);
        }
        return AttachmentUploader(c).uploadFromFile(path, sourceFile(bytes), filename, cancel);
    }

    // The short form for tests that use the fake service and the default content. It blocks until
    // the upload ends and throws what the upload throws, so a failing one belongs inside
    // failure().
    TaskAttachment upload(Mode mode, const QString &filename = QStringLiteral("notes.txt"))
    {
        return runTask(start(client(), mode, content, filename));
    }

    // Runs an upload that must fail and gives its exception.
    std::exception_ptr failure(std::function<TaskAttachment()> run)
    {
        try {
            run();
        } catch (...) {
            // The pointer keeps the exception alive after this handler ends, with its type intact,
            // so that as() can sort it out later.
            return std::current_exception();
        }
        ADD_FAILURE() << "the upload succeeded";
        return nullptr;
    }

    // Throws the stored exception again to learn its type, and gives a copy if it is an E. Any
    // other type gives nullopt, which is how tests tell a wrapped KSError from a bare
    // TransportError.
    template<class E>
    static std::optional<E> as(const std::exception_ptr &error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The id is pasted into the JSON without escaping, so it must not contain quotes or backslashes.
FakeReply attachmentReply(const std::string &id = "att-1")
{
    return FakeReply::json(R"({"id":")" + id + R"(","url":"https://files.example/a","title":"notes.txt"})");
}

FakeReply status(int code, std::string body = "")
{
    return FakeReply::json(std::move(body), code);
}

// The hint is text, not a number, so that cases can send fractions and dates. Without a value the
// header is left out altogether, which is a case of its own.
FakeReply rateLimited(std::optional<std::string> retryAfter)
{
    FakeReply reply = FakeReply::json("", 429);
    if (retryAfter) {
        reply.withHeader("Retry-After", *retryAfter);
    }
    return reply;
}

} // namespace

// ---- The bytes of a body --------------------------------------------------------------

TEST(MultipartBody, GoldenBytes)
{
    // A fixed boundary makes the whole body predictable, so the expected bytes can be spelled out
    // here instead of being built by the code under test.
    const QString boundary = QStringLiteral("kestrikbar-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QByteArray head = "--kestrikbar-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                            "Content-Disposition: form-data; name=\"attachment\"; filename=\"";
    const QByteArray afterName = "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--kestrikbar-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0--\r\n";
    struct Case
    {
        const char *what;
        QString filename;
        QByteArray data;
        QByteArray writtenName;
    };
    // Two literals need care. The 7 counts a zero byte that would otherwise end the data early.
    // The UTF-8 name is split after \x9C because the following b is a hex digit and would be read
    // as part of the escape. The last case shows that a percent sign is left alone, although the
    // quote and line breaks turn into percent codes.
    const std::vector<Case> cases = {
        {"empty file", QStringLiteral("empty.txt"), QByteArray(), "empty.txt"},
        {"bytes unchanged", QStringLiteral("a.bin"), QByteArray("\r\n--x\0\xff", 7), "a.bin"},
        {"UTF-8 name", QStringLiteral("Überblick – 日本.pdf"), "x",
         "\xC3\x9C" "berblick \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC.pdf"},
        {"quote, CR and LF escaped", QStringLiteral("a\"b\rc\nd.txt"), "x", "a%22b%0Dc%0Ad.txt"},
        {"nothing else escaped", QStringLiteral("100% ;=\\'<>.txt"), "x", "100% ;=\\'<>.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultipartBody::multipartBody(boundary, c.filename, c.data),
                  head + c.writtenName + afterName + c.data + tail);
    }
    // With no data, the blank line that ends the part's headers is followed directly by the line
    // break of the closing boundary. That line break must still be written, as it belongs to the
    // boundary and not to the data.
    EXPECT_EQ(MultipartBody::multipartBody(boundary, QStringLiteral("e"), {}),
              head + "e" + afterName + "\r\n--kestrikbar-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0--\r\n");
}

// The prefix has 11 characters and the UUID 36, so a boundary is 47 long, within the 70 that MIME
// allows. It has only letters, digits and hyphens, which is why the content type can carry it
// without quotes.
TEST(MultipartBody, BoundaryIsNewUpperCaseUuid)
{
    const QString a = MultipartBody::newBoundary();
    const QString b = MultipartBody::newBoundary();
    EXPECT_NE(a, b);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^kestrikbar-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(a)
            .hasMatch())
        << a.toStdString();
    EXPECT_EQ(MultipartBody::contentType(a), "multipart/form-data; boundary=" + a.toUtf8());
}

// Ties the two ways of building a body together: GoldenBytes fixes the in-memory bytes, and this
// test holds the file writer to the same result for each size.
TEST(MultipartBody, FileWriterMatchesTheInMemoryBodyAcrossChunks)
{
    ScopedUserFolders folders;
    const QString boundary = MultipartBody::newBoundary();
    // Sizes around the 1 MiB chunk: none, less, exactly one, and a part of a third.
    for (const qsizetype size : {qsizetype(0), qsizetype(5), qsizetype(MultipartBody::chunkSize),
                                 qsizetype(2 * MultipartBody::chunkSize + 12345)}) {
        SCOPED_TRACE(size);
        QByteArray data(size, Qt::Uninitialized);
        // Seeding with the size gives the same bytes on every run, so a failure can be repeated.
        // The values cover 0 to 255, zero bytes and line breaks included.
        QRandomGenerator generator(size);
        for (char &c : data) {
            c = char(generator.bounded(256));
        }
        const QString source = folders.root() + QStringLiteral("/source");
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        // Must come before the writer opens the same path, since data still in this object's
        // buffer would be missing from the body.
        out.close();

        const QString written = MultipartBody::writeMultipartBody(boundary, QStringLiteral("n\".bin"), source);
        EXPECT_TRUE(QFileInfo(written).fileName().startsWith(QStringLiteral("kestrikbar-upload-")));
        EXPECT_TRUE(written.endsWith(QStringLiteral(".multipart")));
        EXPECT_EQ(QFileInfo(written).absolutePath(), PrivateTempFiles::directory());
        // The mask covers Qt's permission bits for the group (0x0070) and for others (0x0007); the
        // owner's bits lie above it and are not checked.
        EXPECT_EQ(QFile::permissions(written) & 0x0077, QFileDevice::Permissions()) << "readable by others";
        QFile in(written);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
        EXPECT_TRUE(in.readAll() == MultipartBody::multipartBody(boundary, QStringLiteral("n\".bin"), data));
        // The written file belongs to the caller, who has to delete it; the writer leaves it in
        // place when it succeeds.
        QFile::remove(written);
    }
}

TEST(MultipartBody, FileWriterFailsWithoutLeavingAFile)
{
    ScopedUserFolders folders;
    // One source does not exist and the other is a folder, which exists but cannot be opened as a
    // file. Both must fail in the open step and name the source, not the body file.
    for (const QString &source : {folders.root() + QStringLiteral("/missing"), folders.root()}) {
        SCOPED_TRACE(source.toStdString());
        try {
            MultipartBody::writeMultipartBody(MultipartBody::newBoundary(), QStringLiteral("x"), source);
            ADD_FAILURE() << "wrote a body from " << source.toStdString();
        } catch (const FileError &error) {
            EXPECT_EQ(error.operation(), FileError::Operation::Open);
            EXPECT_EQ(error.path(), source);
            EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Couldn't open the file \"") + source));
        }
        EXPECT_EQ(uploadFilesUnder(folders.root()), QStringList());
    }
}

TEST(AttachmentUploadError, FileMissingText)
{
    const auto error = AttachmentUploadError::fileMissing();
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Attachment file not found on disk."));
    EXPECT_EQ(error, AttachmentUploadError::fileMissing());
    // Equal errors must have equal hashes, or a hash container would treat them as different keys.
    EXPECT_EQ(qHash(error), qHash(AttachmentUploadError::fileMissing()));
}

// ---- On the wire ----------------------------------------------------------------------

TEST_P(UploadTest, SendsTheExactBodyWithItsHeaders)
{
    // The first name holds non-ASCII letters, quotes and a line break, so the escaping is checked
    // on the wire too. The second stands for a file without data, whose body still has its headers
    // and closing boundary.
    for (const QString &name : {QStringLiteral("Überblick \"Q3\"\r\n.pdf"), QStringLiteral("empty")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray data = name == QStringLiteral("empty") ? QByteArray() : content;
        RawUploadServer server({{200, R"({"id":9,"title":"x"})", std::nullopt}});
        const TaskAttachment attachment = runTask(start(client(server.apiRoot()), GetParam(), data, name));
        EXPECT_EQ(attachment.id, QStringLiteral("9"));

        // Stops the test here if nothing arrived, since front() on an empty list is undefined.
        ASSERT_EQ(server.requests.size(), 1u);
        const auto &request = server.requests.front();
        EXPECT_EQ(request.requestLine, "POST /api/v2/task/T1/attachment HTTP/1.1");
        EXPECT_EQ(request.header("Authorization"), token.toUtf8());
        const QByteArray contentType = request.header("Content-Type").value_or("");
        ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=kestrikbar-"));
        const QString boundary = QString::fromUtf8(contentType.mid(contentType.indexOf('=') + 1));
        // The boundary is random, so the expected body is rebuilt from the one announced in the
        // header. This also proves that header and body use the same boundary.
        EXPECT_TRUE(request.body == MultipartBody::multipartBody(boundary, name, data));
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));

        // Our two headers in their order, before anything the transport adds after them.
        qsizetype authorization = -1, type = -1;
        for (qsizetype i = 0; i < request.headers.size(); ++i) {
            if (request.headers[i].first.compare("Authorization", Qt::CaseInsensitive) == 0) {
                authorization = i;
            } else if (request.headers[i].first.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                type = i;
            }
        }
        // A missing Content-Type would leave its index at -1 and fail here. A missing
        // Authorization would pass this line, but the check of its value above catches it.
        EXPECT_LT(authorization, type);
    }
}

TEST_P(UploadTest, EachAttemptHasItsOwnBoundary)
{
    // Three different 5xx codes come before the success, so one upload makes four requests and
    // each can be asked for its boundary.
    fake.onSequence("POST", route, {status(503), status(502), status(500), attachmentReply()});
    EXPECT_EQ(upload(GetParam()).id, QStringLiteral("att-1"));
    const auto requests = fake.requestsTo("POST", route);
    ASSERT_EQ(requests.size(), 4u);
    std::set<QString> boundaries;
    for (const auto &request : requests) {
        boundaries.insert(boundaryOf(request.header("Content-Type").value_or("")));
    }
    EXPECT_EQ(boundaries.size(), 4u);
    // Without this, one request lacking a proper boundary would count as a distinct value and the
    // size check would still pass.
    EXPECT_FALSE(boundaries.contains(QString()));
}

TEST_P(UploadTest, BodyMatchesItsBoundaryOnEveryAttempt)
{
    // The raw server keeps the bytes as they arrived, so each attempt's body can be compared in
    // full. Since the boundary changes with each attempt, a body kept from the first one would no
    // longer match its header.
    RawUploadServer server({{503, "", std::nullopt}, {503, "", std::nullopt}, {201, R"({"id":"a"})", std::nullopt}});
    EXPECT_EQ(runTask(start(client(server.apiRoot()), GetParam(), content, QStringLiteral("n.txt"))).id,
              QStringLiteral("a"));
    ASSERT_EQ(server.requests.size(), 3u);
    for (const auto &request : server.requests) {
        const QByteArray contentType = request.header("Content-Type").value_or("");
        const QString boundary = QString::fromUtf8(contentType.mid(contentType.indexOf('=') + 1));
        EXPECT_TRUE(request.body == MultipartBody::multipartBody(boundary, QStringLiteral("n.txt"), content));
    }
}

// ---- Attempts and waits -----------------------------------------------------------------

struct AttemptCase
{
    const char *what;
    std::vector<FakeReply> replies;
    std::size_t requests;
    // Seconds waited between attempts, in order. There is one fewer than there are requests,
    // because nothing is waited after the last attempt.
    std::vector<double> waits;
    // Checks the outcome: the attachment's id on success, the error otherwise.
    std::optional<QString> id;
    // Called only when `id` is empty; the success cases leave it null.
    std::function<bool(const KSError &)> error;
};

// At most five attempts are made. A 5xx waits 2, 4, 8 and 16 seconds after attempts one to four. A
// 429 waits for its hint if that is above zero, at most 120 seconds, and otherwise as long as a
// 5xx would at that point: after 503 and 503, a 429 with hint 0 waits 8. Other replies end the
// upload at once.
TEST_P(UploadTest, AttemptsAndWaits)
{
    const std::string past = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Captures by value because the returned check is stored in the table and runs after this call
    // has ended.
    const auto server = [](int statusCode, const QString &message) {
        return [=](const KSError &e) {
            const auto *s = e.as<KSError::Server>();
            return s && s->statusCode == statusCode && s->message == message;
        };
    };
    // An attachment that carries more values than any reply of the service.
    std::string crowded = R"({"id":"att-9","extra":[0)";
    // The array starts with one zero, so the count begins at 1 and the loop brings it to exactly
    // the maximum. The id then takes the document over the limit.
    for (std::size_t i = 1; i < json::maximumValueCount; ++i) {
        crowded += ",0";
    }
    crowded += "]}";
    // Where a reply must not be retried, several cases queue a good attachment behind it. A wrong
    // retry would then succeed and show up as a missing error. In the case of five 429s the first
    // four hints are waited, while the fifth is only reported in the error.
    const std::vector<AttemptCase> cases = {
        {"first attempt succeeds", {attachmentReply()}, 1, {}, QStringLiteral("att-1"), nullptr},
        {"503 three times, then 200", {status(503), status(503), status(503), attachmentReply()}, 4, {2, 4, 8},
            QStringLiteral("att-1"), nullptr},
        {"500 five times gives up with the fifth", {status(500), status(500), status(500), status(500), status(500)}, 5,
            {2, 4, 8, 16}, std::nullopt, server(500, QStringLiteral("Kestrik error (HTTP 500)"))},
        {"the fifth 5xx's own message",
            {status(502), status(503), status(500), status(504),
                status(500, R"({"err":"Storage node down","ECODE":"X_1"})")},
            5, {2, 4, 8, 16}, std::nullopt, server(500, QStringLiteral("Storage node down"))},
        {"429 hint 300 is capped at 120", {rateLimited("300"), attachmentReply()}, 2, {120}, QStringLiteral("att-1"),
            nullptr},
        {"429 hint 7 after the second attempt", {status(503), rateLimited("7"), attachmentReply()}, 3, {2, 7},
            QStringLiteral("att-1"), nullptr},
        {"429 hint 0 backs off", {status(503), status(503), rateLimited("0"), attachmentReply()}, 4, {2, 4, 8},
            QStringLiteral("att-1"), nullptr},
        {"429 with a past date backs off", {status(503), status(503), rateLimited(past), attachmentReply()}, 4,
            {2, 4, 8}, QStringLiteral("att-1"), nullptr},
        {"429 without a hint backs off", {status(503), status(503), rateLimited(std::nullopt), attachmentReply()}, 4,
            {2, 4, 8}, QStringLiteral("att-1"), nullptr},
        {"429 hint 0.5 is waited exactly", {rateLimited("0.5"), attachmentReply()}, 2, {0.5}, QStringLiteral("att-1"),
            nullptr},
        {"five 429s fail with the fifth hint",
            {rateLimited("1"), rateLimited("2"), rateLimited("3"), rateLimited("4"), rateLimited("5")}, 5, {1, 2, 3, 4},
            std::nullopt, [](const KSError& e) { return e == KSError::rateLimited(5.0); }},
        {"401 makes one request", {status(401, R"({"err":"Token expired"})")}, 1, {}, std::nullopt,
            [](const KSError& e) { return e == KSError::unauthorized(QStringLiteral("Token expired")); }},
        {"401 without a body", {status(401)}, 1, {}, std::nullopt,
            [](const KSError& e) {
                return e.errorDescription() == QStringLiteral("Kestrik rejected the API token. Check it in Settings.");
            }},
        {"id-less 200 is not retried", {FakeReply::json(R"({"url":"https://files.example/a"})"), attachmentReply()}, 1,
            {}, std::nullopt,
            [](const KSError& e) {
                return e == KSError::decoding(QStringLiteral("Upload response was not a valid Kestrik attachment"));
            }},
        {"empty id is no id", {FakeReply::json(R"({"id":""})")}, 1, {}, std::nullopt,
            [](const KSError& e) {
                return e == KSError::decoding(QStringLiteral("Upload response was not a valid Kestrik attachment"));
            }},
        {"empty 200 is not retried", {status(200), attachmentReply()}, 1, {}, std::nullopt,
            [](const KSError& e) { return e == KSError::decoding(QStringLiteral("Upload response body was empty")); }},
        {"200 that is not JSON", {FakeReply::json("<html>")}, 1, {}, std::nullopt,
            [](const KSError& e) {
                return e.is<KSError::Decoding>()
                    && e.errorDescription() == QStringLiteral("Unexpected response from Kestrik.");
            }},
        {"200 with an error body is the server's error", {FakeReply::json(R"({"err":"Quota reached","ECODE":"Q_1"})")},
            1, {}, std::nullopt,
            [](const KSError& e) {
                return e == KSError::server(QStringLiteral("Q_1"), QStringLiteral("Quota reached"), 200);
            }},
        {"200 with an unreadable attachment but an error body", {FakeReply::json(R"({"err":"Bad file","url":5})", 201)},
            1, {}, std::nullopt,
            [](const KSError& e) { return e == KSError::server(std::nullopt, QStringLiteral("Bad file"), 201); }},
        {"a numeric id is kept as text", {FakeReply::json(R"({"id":12345})")}, 1, {}, QStringLiteral("12345"), nullptr},
        {"200 of too many values is not retried", {FakeReply::json(crowded), attachmentReply()}, 1, {}, std::nullopt,
            [](const KSError& e) { return e.is<KSError::InvalidResponse>(); }},
        {"storage limit", {status(400, R"({"err":"Full","ECODE":"GBUSED_005"})")}, 1, {}, std::nullopt,
            [](const KSError& e) { return e == KSError::storageLimitExceeded(); }},
        {"other 4xx is not retried", {status(413, R"({"err":"Too large"})"), attachmentReply()}, 1, {}, std::nullopt,
            server(413, QStringLiteral("Too large"))},
    };
    for (const AttemptCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The whole table runs on one fixture, so requests and waits of the case before must be
        // cleared or they would be added to this one's.
        fake.clearRecords();
        sleeper->waits.clear();
        fake.onSequence("POST", route, c.replies);
        if (c.id) {
            EXPECT_EQ(upload(GetParam()).id, *c.id);
        } else {
            const auto error = as<KSError>(failure([&] { return upload(GetParam()); }));
            ASSERT_TRUE(error.has_value()) << "not a KSError";
            EXPECT_TRUE(c.error(*error)) << error->errorDescription().toStdString();
        }
        EXPECT_EQ(fake.requestsTo("POST", route).size(), c.requests);
        // The waits are compared exactly, which works because whole seconds and 0.5 have exact
        // values as doubles.
        EXPECT_EQ(sleeper->waitSeconds(), c.waits);
    }
}

// ---- Transport failures ---------------------------------------------------------------

TEST_P(UploadTest, ConnectionDroppedMidReplyIsRetried)
{
    // The padding puts the JSON object 400 bytes in, far behind the cut at 10, so the id "never"
    // cannot arrive before the connection drops.
    FakeReply dropped = FakeReply::json(std::string(400, ' ') + R"({"id":"never"})");
    dropped.dropAfterBytes = 10;
    fake.onSequence("POST", route, {dropped, attachmentReply()});
    EXPECT_EQ(upload(GetParam()).id, QStringLiteral("att-1"));
    EXPECT_EQ(fake.requestsTo("POST", route).size(), 2u);
    EXPECT_EQ(sleeper->waitSeconds(), std::vector<double>({2}));
}

// Qt's HTTP channel (the in-memory upload) may itself send a request again, from the start
// of its body, when the connection closes before any reply (as it must for a stale
// keep-alive connection); the streamed sender never does. When the connection is lost for
// good the upload's own five attempts follow.
TEST_P(UploadTest, ConnectionDroppedMidRequestBodyIsRetried)
{
    // Far more than the 64 KiB after which the server hangs up, so the connection closes while the
    // client still has body left to send.
    const QByteArray big(3 * 1024 * 1024, 'b');
    {
        RawUploadServer server({{200, "", 64 * 1024}, {200, R"({"id":"a"})", std::nullopt}});
        EXPECT_EQ(runTask(start(client(server.apiRoot()), GetParam(), big, QStringLiteral("big.bin"))).id,
                  QStringLiteral("a"));
        // Waits are not checked in this part: the second request may come from Qt's own resend,
        // which has no wait, or from the upload's second attempt.
        ASSERT_EQ(server.requests.size(), 2u);
        EXPECT_FALSE(server.requests[0].complete);
        EXPECT_TRUE(server.requests[1].complete);
    }
    // The first part may have left a wait of its own, which would spoil the exact list expected
    // below.
    sleeper->waits.clear();
    RawUploadServer server({{200, "", 64 * 1024}});
    const auto error = failure(
        [&] { return runTask(start(client(server.apiRoot()), GetParam(), big, QStringLiteral("big.bin"))); });
    EXPECT_EQ(sleeper->waitSeconds(), std::vector<double>({2, 4, 8, 16}));
    // Boundaries are counted instead of requests. A resend by Qt repeats the same boundary and
    // adds nothing to the set, while each attempt of the upload brings a new one.
    std::set<QByteArray> boundaries;
    for (const auto &request : server.requests) {
        EXPECT_FALSE(request.complete);
        boundaries.insert(request.header("Content-Type").value_or(""));
    }
    EXPECT_EQ(boundaries.size(), 5u) << "five attempts of the upload";
    // Brings both modes to one type, so that the checks below apply to either: the in-memory error
    // is taken out of its KSError wrapper, the streamed one is already bare.
    const auto transport = GetParam() == Mode::InMemory
        ? std::optional(as<KSError>(error)->as<KSError::Network>()->error)
        : as<TransportError>(error);
    ASSERT_TRUE(transport.has_value());
    // A close is seen as a lost connection, a reset while writing as a socket error.
    EXPECT_TRUE(transport->code() == QNetworkReply::RemoteHostClosedError
                || transport->code() == QNetworkReply::UnknownNetworkError)
        << transport->code();
}

// The same lost connection ends the two operations differently: wrapped in memory, as
// the transport's own error when streamed.
TEST_P(UploadTest, PersistentTransportFailureEndsWithTheLastOne)
{
    FakeReply dropped = FakeReply::json(std::string(400, ' '));
    dropped.dropAfterBytes = 10;
    // Set with on() instead of a sequence, because this reply has to answer all five attempts.
    fake.on("POST", route, dropped);
    const auto error = failure([&] { return upload(GetParam()); });
    EXPECT_EQ(fake.requestsTo("POST", route).size(), 5u);
    EXPECT_EQ(sleeper->waitSeconds(), std::vector<double>({2, 4, 8, 16}));
    if (GetParam() == Mode::InMemory) {
        const auto ks = as<KSError>(error);
        ASSERT_TRUE(ks && ks->is<KSError::Network>());
        EXPECT_EQ(ks->as<KSError::Network>()->error.code(), QNetworkReply::RemoteHostClosedError);
        EXPECT_EQ(ks->errorDescription(), QStringLiteral("Couldn't reach Kestrik. Check your connection."));
    } else {
        const auto transport = as<TransportError>(error);
        ASSERT_TRUE(transport.has_value());
        EXPECT_EQ(transport->code(), QNetworkReply::RemoteHostClosedError);
        EXPECT_FALSE(transport->errorDescription().isEmpty());
    }
}

TEST_P(UploadTest, OurOwnTimeOutIsRetried)
{
    FakeReply slow = attachmentReply("late");
    slow.delay = 30s; // cut short when the fake stops
    fake.onSequence("POST", route, {slow, attachmentReply()});
    // In memory the request's own time-out applies; streamed, the upload session's idle
    // time-out, which counts in whole seconds.
    uploads = std::make_shared<HttpSession>(HttpSessionConfiguration{1s, 3600s, {}});
    // Made only after the session was replaced, as the client takes the session it is given here.
    // The 200 ms apply to the in-memory mode, and the reply's delay of 30 seconds outlasts both
    // time-outs.
    const auto c = client(fake.apiRoot(), nullptr, 200ms);
    EXPECT_EQ(runTask(start(c, GetParam(), content, QStringLiteral("t"))).id, QStringLiteral("att-1"));
    EXPECT_EQ(fake.requestsTo("POST", route).size(), 2u);
    EXPECT_EQ(sleeper->waitSeconds(), std::vector<double>({2}));
}

TEST_P(UploadTest, CancellingTheRequestIsNotRetried)
{
    FakeReply slow = attachmentReply();
    slow.delay = 5s;
    fake.on("POST", route, slow);
    CancellationToken cancel;
    const auto error = failure([&] {
        auto task = start(client(), GetParam(), content, QStringLiteral("c"), cancel);
        // Waits until the request has reached the fake. Cancelling earlier could end the upload
        // before anything was sent, and the test would then not cover a running request.
        spinUntil([&] { return fake.requestCount() == 1; });
        cancel.cancel();
        return runTask(std::move(task));
    });
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_TRUE(sleeper->waits.empty());
    // A cancelled request ends like other transport failures, wrapped in memory and bare when
    // streamed. Only isCancellation() tells it apart from a failure that is retried.
    const auto transport = GetParam() == Mode::InMemory
                               ? [&]() -> std::optional<TransportError> {
                                     const auto ks = as<KSError>(error);
                                     if (ks && ks->is<KSError::Network>()) {
                                         return ks->as<KSError::Network>()->error;
                                     }
                                     return std::nullopt;
                                 }()
                               : as<TransportError>(error);
    ASSERT_TRUE(transport.has_value());
    EXPECT_TRUE(transport->isCancellation());
}

TEST_P(UploadTest, CancellingTheWaitEndsWithTheCancellation)
{
    fake.on("POST", route, status(503));
    // Keeps the upload inside its first wait after the 503, and the sleeper's signal then cancels
    // it there. The lambda holds a copy of the token, so this depends on copies sharing one state.
    sleeper->hold = true;
    CancellationToken cancel;
    QObject::connect(sleeper.get(), &FakeSleeper::holding, sleeper.get(), [cancel] { cancel.cancel(); });
    const auto error
        = failure([&] { return runTask(start(client(), GetParam(), content, QStringLiteral("w"), cancel)); });
    // Unlike a cancelled request, a cancelled wait gives the same bare CancelledError in both
    // modes, since no transport error is involved.
    EXPECT_TRUE(as<CancelledError>(error).has_value());
    EXPECT_EQ(fake.requestCount(), 1u);
}

// ---- Nothing sent -----------------------------------------------------------------------

// No token, or one that would write headers of its own, is no token: nothing is sent, and
// that comes before any other fault of the call (an identifier that cannot be sent).
TEST_P(UploadTest, WithoutTokenNothingIsSent)
{
    // A good reply stands ready, so an upload that did go out would succeed and be reported by
    // failure().
    fake.on("POST", route, attachmentReply());
    for (const auto &auth : std::vector<std::shared_ptr<AuthProvider>>{
             std::make_shared<NoToken>(),
             std::make_shared<StaticTokenAuth>(QStringLiteral("ks_abc\r\nX-Injected: yes"))}) {
        const auto c = client(fake.apiRoot(), auth);
        auto error = failure([&] { return runTask(start(c, GetParam(), content, QStringLiteral("n"))); });
        EXPECT_EQ(as<KSError>(error), KSError::notAuthenticated());

        const ApiPath badPath =
            ApiPath(QStringLiteral("task")).id(QStringLiteral("..")).add(QStringLiteral("attachment"));
        const AttachmentUploader uploader(c);
        error = failure([&] {
            return runTask(GetParam() == Mode::InMemory
                               ? uploader.upload(badPath, content, QStringLiteral("n"))
                               : uploader.uploadFromFile(badPath, sourceFile(content), QStringLiteral("n")));
        });
        EXPECT_EQ(as<KSError>(error), KSError::notAuthenticated());
    }
    // Covers all four uploads of the loop: two providers, each with a good and a bad path.
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_TRUE(sleeper->waits.empty());
}

INSTANTIATE_TEST_SUITE_P(Both, UploadTest, ::testing::Values(Mode::InMemory, Mode::Streamed), modeName);

using StreamedUploadTest = UploadTest;

// The tests from here on use TEST_F on the same fixture and so have no parameter. They must name
// their mode outright, as GetParam() cannot be used.
TEST_F(StreamedUploadTest, MissingOrUnreadableSourceSendsNothing)
{
    fake.on("POST", route, attachmentReply());
    const ApiPath path = ApiPath(QStringLiteral("task")).id(QStringLiteral("T1")).add(QStringLiteral("attachment"));
    for (const QString &source : {folders.root() + QStringLiteral("/gone.mov"), folders.root()}) {
        SCOPED_TRACE(source.toStdString());
        const auto error = failure([&] {
            return runTask(AttachmentUploader(client()).uploadFromFile(path, source, QStringLiteral("gone.mov")));
        });
        // The file error arrives as it is, not wrapped in a KSError, and keeps the path of the
        // source.
        const auto fileError = as<FileError>(error);
        ASSERT_TRUE(fileError.has_value());
        EXPECT_EQ(fileError->path(), source);
    }
    // A source that cannot be opened is not worth another attempt, so there is neither a request
    // nor a wait.
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_TRUE(sleeper->waits.empty());
}

TEST_F(StreamedUploadTest, BodyFilesLiveInThePrivateFolderOnlyDuringTheirAttempt)
{
    // The handler runs while the attempt's body file is being sent: look for it then.
    std::vector<QStringList> seen;
    const QString privateFolder = PrivateTempFiles::directory();
    int calls = 0;
    fake.onHandler("POST", route, [&](const RecordedRequest &) {
        seen.push_back(uploadFilesUnder(folders.root()));
        // The first two calls get a 500 and the third the attachment, which makes three attempts
        // and so three looks at the folder.
        return ++calls < 3 ? status(500) : attachmentReply();
    });
    EXPECT_EQ(upload(Mode::Streamed).id, QStringLiteral("att-1"));
    ASSERT_EQ(seen.size(), 3u);
    std::set<QString> names;
    for (const QStringList &files : seen) {
        // Exactly one file also means that the body of the attempt before was already deleted when
        // the next request came in. TearDown() then checks that the last one is gone as well.
        ASSERT_EQ(files.size(), 1) << "one body file per attempt";
        EXPECT_EQ(QFileInfo(files.front()).absolutePath(), privateFolder);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/kestrikbar-upload-[0-9A-F-]{36}\\.multipart$"))
                        .match(files.front())
                        .hasMatch())
            << files.front().toStdString();
        names.insert(files.front());
    }
    EXPECT_EQ(names.size(), 3u) << "each attempt writes a file of its own";
}
