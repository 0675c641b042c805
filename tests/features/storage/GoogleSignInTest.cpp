// The Google sign-in for real: the loopback redirect listener answering a browser played by
// the test from a thread of its own, the token endpoint as a loopback fake, the tokens in the
// test session's Secret Service. Only the browser opener, the random bytes and the clock are
// the test's (the desktop test of the sign-in uses the real ones).

#include "StoreTestSupport.h"
#include "api/JsonCoding.h"
#include "api/TransportError.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/GoogleDriveAuthError.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageCredentialError.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"
#include "testsupport/FakeKestrikService.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrlQuery>

#include <httplib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// RFC 7636, Appendix B: the random octets, and the verifier and challenge made from them.
const QByteArray rfcOctets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
// Base64url of those 32 octets: 256 bits make 42 characters of six bits and a last one for the
// remaining four, so 43 without padding. The fixture's random source returns the same octets on
// every call, which lets the sign-in test compare the verifier and challenge exactly.
const QString rfcVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString rfcChallenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

// The one message expected however a wait ends without an answer: cancel, time limit, sign-out, a
// newer sign-in or the manager's destruction.
const QString cancelled = QStringLiteral("Sign-in was cancelled.");

// Decodes the value fully, so a redirect_uri carried percent-encoded inside the consent address
// comes back as a plain address that can be parsed again for its port. A missing key gives an
// empty string.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// A form body's fields in the order sent, values decoded.
std::vector<std::pair<QString, QString>> formFields(const std::string &body)
{
    std::vector<std::pair<QString, QString>> fields;
    // The split comes before the decoding, so an ampersand inside a value, sent as %26, stays in
    // its field: "client_secret=s3cr%2Bt%3D%26x" is one piece and decodes to "s3cr+t=&x".
    for (const QByteArray &pair : QByteArray::fromStdString(body).split('&')) {
        // The first '=' ends the name; any later one belongs to the value.
        const qsizetype equals = pair.indexOf('=');
        // Percent decoding leaves a raw '+' as it is, so "+" and "%2B" look alike in the result.
        // Tests that care how a plus was sent must look at the raw body as well.
        fields.emplace_back(QString::fromUtf8(pair.left(equals)),
                            QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
    }
    return fields;
}

// Keeps the order and any duplicates, so comparing the list also catches an extra, repeated or
// moved field.
QStringList namesOf(const std::vector<std::pair<QString, QString>> &fields)
{
    QStringList names;
    for (const auto &field : fields) {
        names << field.first;
    }
    return names;
}

// The first field of that name wins. The marker for a missing field keeps it distinct from one
// that was sent empty.
QString valueOf(const std::vector<std::pair<QString, QString>> &fields, const QString &name)
{
    for (const auto &[key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

// Whether something still listens on the loopback port.
bool listening(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // A refused connection returns false without using up the two seconds. When something does
    // listen, the probe counts as a real connection to it, so call this after the sign-in has
    // ended.
    return probe.waitForConnected(2000);
}

// Plays the user's browser. The app hands it the consent page's address; it then sends the
// requests the test scripted to the loopback redirect, from a thread of its own as a real
// browser would while the app waits. "{state}" in a scripted target stands for the state
// of the address it was handed.
class FakeBrowser
{
public:
    // One scripted request. The target is the path with its query, already percent-encoded, since
    // browse() sends it as written.
    struct Request
    {
        std::string method;
        std::string target;
    };
    // What came back for one request. The target is kept with the state filled in, so a failed
    // expectation can name the request it belongs to.
    struct Answer
    {
        std::string target;
        int status = 0; // -1 when no answer came
        std::string body;
        std::string cacheControl;
    };

    // What open() reports to the app. With false the address is still recorded, but no request is
    // sent even if a script is set.
    bool opens = true;
    // Sent once an address is opened; none: the browser stays silent.
    std::vector<Request> requests;
    // Before the requests: one connection that sends nothing, and one that sends a request
    // head far too large; neither may hold up the sign-in.
    bool opensStrayConnections = false;
    // The addresses handed over, oldest first, including those refused through `opens`. The
    // browser's threads do not touch this list, so it needs no lock, unlike the answers.
    std::vector<QUrl> opened;

    // The threads write to this object's members, and destroying a std::thread that is still
    // joinable terminates the program, so they are joined before the members go.
    ~FakeBrowser() { finish(); }

    // Records the address, then starts a thread for the script and returns at once. It must not
    // wait for the answers: the app calls it from within the sign-in and can serve the loopback
    // redirect only after it returns.
    bool open(const QUrl &address)
    {
        opened.push_back(address);
        if (!opens || requests.empty()) {
            return opens;
        }
        // The app picks a port for each sign-in, so it is read from the address in hand and not
        // remembered from an earlier one.
        const int port = QUrl(queryValue(address, QStringLiteral("redirect_uri"))).port();
        // The state is filled into a copy, so `requests` keeps its placeholders and a later
        // opening gets the state of its own address.
        std::vector<Request> script = requests;
        for (Request &request : script) {
            const auto at = request.target.find("{state}");
            if (at != std::string::npos) {
                // 7 is the length of "{state}". One placeholder per target is replaced; a second
                // would be sent literally.
                request.target.replace(at, 7, queryValue(address, QStringLiteral("state")).toStdString());
            }
        }
        // The port, script and stray flag are captured by value, so the test may set up its next
        // script while this thread still runs. Only the answers are shared, through `this`.
        m_threads.emplace_back([this, port, script, strays = opensStrayConnections] { browse(port, script, strays); });
        return true;
    }

    // Waits for the browser's threads; then the answers are all in.
    void finish()
    {
        for (std::thread &thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

    // Returns a copy taken under the lock. Before finish() it may lack answers still on their way,
    // because a sign-in can complete before the browser has read its page.
    std::vector<Answer> answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    // Runs on the browser's thread. Requests go out one after another, each waiting for its
    // answer, so the answers stand in the order of the script and can be compared by index.
    void browse(int port, const std::vector<Request> &script, bool strays)
    {
        // Declared outside the branch so that the idle connection stays open, and silent, for as
        // long as the scripted requests run.
        QTcpSocket idle;
        QTcpSocket oversized;
        if (strays) {
            idle.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            idle.waitForConnected(5000);
            oversized.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            oversized.waitForConnected(5000);
            // The head has no closing blank line, so it is never a complete request, and the 20000
            // filler bytes push it past what the listener is expected to take.
            oversized.write("GET /oauth/google?state=x HTTP/1.1\r\nX-Filler: " + QByteArray(20000, 'x'));
            oversized.waitForBytesWritten(5000);
            // Gives the app up to five seconds to drop the oversized connection. The outcome is
            // not checked here; the script goes on either way.
            oversized.waitForDisconnected(5000);
        }
        for (const Request &request : script) {
            // A client for each request means a connection for each, so one request's outcome does
            // not rest on the connection of the one before.
            httplib::Client client("127.0.0.1", port);
            // The targets carry their own escapes, such as %2F in a code. Encoding them again here
            // would change what the app receives.
            client.set_url_encode(false);
            client.set_connection_timeout(5);
            client.set_read_timeout(20);
            const auto result = request.method == "GET" ? client.Get(request.target.c_str())
                                                        : client.Post(request.target.c_str(), "", "text/plain");
            // Without a result, as when the connection is refused, the status is -1 and the texts
            // are empty.
            Answer answer{request.target, result ? result->status : -1, result ? result->body : std::string(),
                          result ? result->get_header_value("Cache-Control") : std::string()};
            std::lock_guard lock(m_mutex);
            m_answers.push_back(std::move(answer));
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
};

// Joins a real credential store, a fake token endpoint, the scripted browser and a clock that
// stands still. The manager takes copies of `client` and `timeLimit`, so a test that changes
// either must call makeManager() again. The clock, the browser's script and the token answer are
// read when needed, so changing those takes effect on the manager already there.
struct GoogleSignIn : ::testing::Test
{
    // A service name of its own per run, so runs never see each other's items.
    std::shared_ptr<StorageCredentialStore> credentials = std::make_shared<StorageCredentialStore>(
        QStringLiteral("test.kestrikbar.") + newUuidString(), std::make_shared<platform::LibsecretSecretStore>());
    FakeKestrikService google;
    FakeBrowser browser;
    // A round start makes the stored expiries easy to check: a token good for 3599 seconds is
    // stored as "1700003599.0".
    PointInTime clock = PointInTime::fromSecondsSince1970(1'700'000'000.0);
    GoogleOAuthClient client = GoogleOAuthClient::make(QStringLiteral("kestrik-test.apps.example"), QString());
    std::chrono::milliseconds timeLimit = GoogleDriveAuthManager::defaultSignInTimeLimit;
    std::unique_ptr<GoogleDriveAuthManager> manager;

    void SetUp() override
    {
        answerTokens(200, R"({"access_token":"ya29.new","expires_in":3599,"refresh_token":"1//refresh",)"
                          R"("scope":"https://www.googleapis.com/auth/drive.file","token_type":"Bearer"})");
        makeManager();
    }

    // The order matters. Dropping the manager ends a sign-in still waiting and closes its port, so
    // browser threads are not left talking to it when they are joined. The tokens are cleared
    // last, as the items lie in the session's Secret Service and would outlive the test.
    void TearDown() override
    {
        manager.reset();
        browser.finish();
        credentials->clearGoogleTokens();
    }

    // Builds the new manager before the old one is destroyed by the assignment. Signal spies and
    // connections belong to one manager, so they must be set up after this call.
    void makeManager()
    {
        GoogleDriveAuthManager::Dependencies deps;
        deps.credentials = credentials;
        deps.session = std::make_shared<HttpSession>();
        deps.endpoints = StoreFixture::endpointsAt(google.origin());
        deps.client = client;
        deps.openBrowser = [this](const QUrl &address) { return browser.open(address); };
        // The sign-in is expected to ask for 32 bytes, which is also the length of the fixed
        // octets returned. Repeated sign-ins therefore share a verifier in these tests.
        deps.randomBytes = [](qsizetype count) {
            EXPECT_EQ(count, 32);
            return rfcOctets;
        };
        // Reads the member on each call, so a test can move time forward without a new manager.
        deps.now = [this] { return clock; };
        deps.signInTimeLimit = timeLimit;
        manager = std::make_unique<GoogleDriveAuthManager>(std::move(deps));
    }

    // Replaces the answer given before. The reply does not depend on the request, so exchanges and
    // refreshes get the same one until the next call.
    void answerTokens(int status, std::string body)
    {
        google.onAnything([reply = FakeReply::json(std::move(body), status)](const RecordedRequest &) { return reply; });
    }

    // Sends the browser back with `query` (after "?"), as Google's consent page would.
    void browserReturns(const std::string &query)
    {
        // Replaces the whole script with this one request. The query must already be
        // percent-encoded; "{state}" is filled in when the address is opened.
        browser.requests = {{"GET", "/oauth/google?" + query}};
    }

    // The expiry counts from the test's clock, so zero or a negative number stores a token that
    // has already run out.
    void storeTokens(const QString &access, const QString &refresh, double expiresInSeconds)
    {
        credentials->setGoogleTokens(access, refresh, clock.addingSeconds(expiresInSeconds));
    }

    // The three items as they lie in the store, an empty optional meaning no such item; Stored{}
    // therefore stands for no tokens at all. The expiry stays in its text form, which pins the
    // format written as well as the moment.
    struct Stored
    {
        std::optional<QString> access, refresh, expiry;
        bool operator==(const Stored &) const = default;
    };
    Stored stored() const
    {
        return {credentials->googleAccessTokenStore.read(), credentials->googleRefreshTokenStore.read(),
                credentials->googleAccessTokenExpiryStore.read()};
    }

    // The exchanges and refreshes, in the order the fake recorded them. The scripted browser does
    // not load the consent address, so these posts are what a sign-in sends to the fake.
    std::vector<RecordedRequest> tokenRequests() const
    {
        std::vector<RecordedRequest> posted;
        for (const RecordedRequest &request : google.requests()) {
            if (request.method == "POST" && request.path == "/token") {
                posted.push_back(request);
            }
        }
        return posted;
    }
};

} // namespace

TEST_F(GoogleSignIn, SignsInThroughTheBrowserAndStoresTheTokens)
{
    // Google escapes the code's "/" and "+"; it must reach the token endpoint unchanged.
    browserReturns("state={state}&code=4%2F0AbC%2Bd&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file");
    // The spies must be in place before signIn() is called, because the change to signing in
    // happens during that call.
    QSignalSpy signingIn(manager.get(), &GoogleDriveAuthManager::signingInChanged);
    QSignalSpy connection(manager.get(), &GoogleDriveAuthManager::connectionChanged);
    runTask(manager->signIn());

    ASSERT_EQ(browser.opened.size(), 1u);
    const QUrl consent = browser.opened.front();
    EXPECT_EQ(consent.adjusted(QUrl::RemoveQuery), QUrl(google.origin().toString() + QStringLiteral("/o/oauth2/v2/auth")));
    QStringList order;
    for (const auto &[name, value] : QUrlQuery(consent).queryItems()) {
        order << name;
    }
    // Compares names and order together, so adding, dropping or moving a parameter of the consent
    // address fails here.
    EXPECT_EQ(order, QStringList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "access_type", "prompt", "state"}));
    const QString redirect = queryValue(consent, QStringLiteral("redirect_uri"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/oauth/google$")).match(redirect).hasMatch())
        << redirect.toStdString();
    EXPECT_EQ(queryValue(consent, QStringLiteral("client_id")), QStringLiteral("kestrik-test.apps.example"));
    EXPECT_EQ(queryValue(consent, QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(queryValue(consent, QStringLiteral("scope")), QStringLiteral("https://www.googleapis.com/auth/drive.file"));
    EXPECT_EQ(queryValue(consent, QStringLiteral("code_challenge")), rfcChallenge);
    EXPECT_EQ(queryValue(consent, QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(queryValue(consent, QStringLiteral("access_type")), QStringLiteral("offline"));
    EXPECT_EQ(queryValue(consent, QStringLiteral("prompt")), QStringLiteral("consent"));
    // An upper-case UUID. It does not come from the injected random bytes, which are the same for
    // every sign-in.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(queryValue(consent, QStringLiteral("state")))
                    .hasMatch());

    // The task may finish before the browser has read the page, so its thread is joined before the
    // answer is looked at.
    browser.finish();
    ASSERT_EQ(browser.answers().size(), 1u);
    const FakeBrowser::Answer page = browser.answers().front();
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("You can close this tab"), std::string::npos) << page.body;
    EXPECT_EQ(page.cacheControl, "no-store");
    EXPECT_FALSE(listening(QUrl(redirect).port())) << "the listener closes once it has the answer";

    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    const auto form = formFields(requests.front().body);
    EXPECT_EQ(namesOf(form), QStringList({"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(valueOf(form, QStringLiteral("client_id")), QStringLiteral("kestrik-test.apps.example"));
    EXPECT_EQ(valueOf(form, QStringLiteral("code")), QStringLiteral("4/0AbC+d"));
    EXPECT_EQ(valueOf(form, QStringLiteral("code_verifier")), rfcVerifier);
    EXPECT_EQ(valueOf(form, QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(valueOf(form, QStringLiteral("redirect_uri")), redirect);
    // formFields() would show a raw '+' and "%2B" alike, and a form decoder reads a raw '+' as a
    // space. The raw body proves the plus went out escaped while the slash stayed as it is.
    EXPECT_NE(requests.front().body.find("code=4/0AbC%2Bd&"), std::string::npos) << requests.front().body;

    // The expiry is the clock plus expires_in: 1700000000 + 3599 = 1700003599.
    EXPECT_EQ(stored(), (Stored{QStringLiteral("ya29.new"), QStringLiteral("1//refresh"), QStringLiteral("1700003599.0")}));
    EXPECT_TRUE(manager->isConnected());
    EXPECT_FALSE(manager->isSigningIn());
    EXPECT_EQ(signingIn.count(), 2) << "on when the browser opened, off when it answered";
    EXPECT_EQ(connection.count(), 1);
}

// The answer has no refresh token, so the access token and expiry are replaced (1700000000 + 60)
// while "1//kept" stays. Losing it would force a new sign-in once the access token ran out.
TEST_F(GoogleSignIn, ASignInWithoutARefreshTokenKeepsTheStoredOne)
{
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//kept"), 10);
    answerTokens(200, R"({"access_token":"ya29.again","expires_in":60})");
    browserReturns("state={state}&code=c");
    runTask(manager->signIn());
    EXPECT_EQ(stored(), (Stored{QStringLiteral("ya29.again"), QStringLiteral("1//kept"), QStringLiteral("1700000060.0")}));
}

TEST_F(GoogleSignIn, TheClientIdentifierIsTrimmedAndTheSecretGoesOnlyWhenSet)
{
    // Whitespace is trimmed at the ends only. The secret holds '+', '=' and '&', the characters
    // that would break a form body if sent raw.
    client = GoogleOAuthClient::make(QStringLiteral(" \tkestrik-test.apps.example\n"), QStringLiteral(" s3cr+t=&x \n"));
    makeManager();
    browserReturns("state={state}&code=c");
    runTask(manager->signIn());
    // An expiry one second in the past makes validAccessToken() refresh, so both kinds of token
    // request, exchange and refresh, are checked for the secret.
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//r"), -1);
    runTask(manager->validAccessToken());

    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest &request : requests) {
        const auto form = formFields(request.body);
        EXPECT_EQ(form.at(0), std::make_pair(QStringLiteral("client_id"), QStringLiteral("kestrik-test.apps.example")));
        EXPECT_EQ(form.at(1), std::make_pair(QStringLiteral("client_secret"), QStringLiteral("s3cr+t=&x")));
        // The closing '&' shows that the whole escaped secret is there with another field after
        // it.
        EXPECT_NE(request.body.find("client_secret=s3cr%2Bt%3D%26x&"), std::string::npos) << request.body;
    }

    // Without an identifier nothing is shown and nothing is sent.
    for (const QString &blank : {QString(), QStringLiteral("  "), QStringLiteral("\n\t ")}) {
        // The secret stays set, so it is the blank identifier alone that stops the sign-in and the
        // refresh.
        client = GoogleOAuthClient::make(blank, QStringLiteral("s"));
        makeManager();
        EXPECT_EQ(failureText(manager->signIn()), QStringLiteral("Google OAuth client ID is not configured for this build."));
        EXPECT_EQ(failureText(manager->refreshAccessToken()),
                  QStringLiteral("Google OAuth client ID is not configured for this build."));
    }
    // One opening and two token requests date from before the loop; the blank identifiers added
    // none.
    EXPECT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(tokenRequests().size(), 2u);
}

// These answers carry the right state, so they end the wait and decide the outcome. An error's
// text becomes the failure; an empty error counts as none, and an empty code is treated like a
// missing one.
TEST_F(GoogleSignIn, AnAnswerToThisRequestNeedsACode)
{
    struct Case
    {
        std::string query;
        QString failure;
    };
    const std::vector<Case> cases{
        {"state={state}&error=access_denied", QStringLiteral("access_denied")},
        {"state={state}", QStringLiteral("No authorization code returned.")},
        {"state={state}&code=", QStringLiteral("No authorization code returned.")},
        {"state={state}&code=&error=", QStringLiteral("No authorization code returned.")},
    };
    // Tokens are stored first, so that a failed sign-in would have something to damage.
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//old"), 3600);
    const Stored before = stored();
    for (const Case &c : cases) {
        browserReturns(c.query);
        EXPECT_EQ(failureText(manager->signIn()), c.failure) << c.query;
        EXPECT_FALSE(manager->isSigningIn());
    }
    EXPECT_EQ(tokenRequests().size(), 0u);
    EXPECT_EQ(stored(), before) << "a failed sign-in leaves the stored tokens alone";
}

TEST_F(GoogleSignIn, ARefusedOrUnreadableTokenAnswerLeavesTheStoredTokens)
{
    struct Case
    {
        int status;
        std::string body;
        QString failure; // empty: the decoder's own error
    };
    // The message comes from the description, else the error code, else a text body that is not an
    // error record. A record with neither, or bytes that are not UTF-8, gets the general sentence.
    // The last two have a good status but no usable tokens: one lacks expires_in, the other is not
    // JSON.
    const std::vector<Case> cases{
        {400, R"({"error":"invalid_grant","error_description":"Malformed auth code."})",
         QStringLiteral("Google sign-in failed: Malformed auth code.")},
        {401, R"({"error":"invalid_client"})", QStringLiteral("Google sign-in failed: invalid_client")},
        {400, R"({"other":1})", QStringLiteral("Google sign-in failed: Could not complete Google sign-in.")},
        {500, "Backend down", QStringLiteral("Google sign-in failed: Backend down")},
        {502, "\xff\xfe", QStringLiteral("Google sign-in failed: Could not complete Google sign-in.")},
        {200, R"({"access_token":"a"})", QString()},
        {200, "<html>", QString()},
    };
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//old"), 3600);
    const Stored before = stored();
    for (const Case &c : cases) {
        answerTokens(c.status, c.body);
        browserReturns("state={state}&code=c");
        if (c.failure.isEmpty()) {
            // A 200 answer that cannot be decoded surfaces as the decoder's exception, without the
            // "Google sign-in failed" prefix.
            EXPECT_THROW(runTask(manager->signIn()), json::DecodingError) << c.body;
        } else {
            EXPECT_EQ(failureText(manager->signIn()), c.failure) << c.body;
        }
    }
    EXPECT_EQ(stored(), before);
}

TEST_F(GoogleSignIn, OnlyTheFirstGetOfTheCallbackWithThisSignInsStateEndsTheWait)
{
    // Any local process can reach the port: an answer without this sign-in's state, a code
    // or an error, is refused and the wait goes on.
    browser.opensStrayConnections = true;
    // The first three are turned away for their path or method although two of them carry the
    // right state: "/oauth/googlex" shows that a matching prefix is not enough. The next four have
    // the right path but a missing, wrong or empty state, the last of them with an error in place
    // of a code. Then comes the true answer, and one more after it.
    browser.requests = {{"GET", "/favicon.ico"},
                        {"GET", "/oauth/googlex?state={state}&code=early"},
                        {"POST", "/oauth/google?state={state}&code=posted"},
                        {"GET", "/oauth/google?code=forged"},
                        {"GET", "/oauth/google?state=0000&code=forged"},
                        {"GET", "/oauth/google?state=&code=forged"},
                        {"GET", "/oauth/google?error=access_denied"},
                        {"GET", "/oauth/google?state={state}&code=right"},
                        {"GET", "/oauth/google?state={state}&code=late"}};
    runTask(manager->signIn());
    // The late request follows the one that ends the sign-in, so the thread may still be sending
    // it when the task is done.
    browser.finish();

    const auto answers = browser.answers();
    ASSERT_EQ(answers.size(), 9u);
    // -1: nothing listens once the answer is in.
    const std::vector<int> statuses{404, 404, 404, 400, 400, 400, 400, 200, -1};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].status, statuses[i]) << answers[i].target;
        if (answers[i].status == 400) {
            EXPECT_NE(answers[i].body.find("isn't for the sign-in in progress"), std::string::npos) << answers[i].body;
        }
    }
    // One exchange, carrying "right", shows that the refused codes did not reach the token
    // endpoint.
    ASSERT_EQ(tokenRequests().size(), 1u);
    EXPECT_EQ(valueOf(formFields(tokenRequests().front().body), QStringLiteral("code")), QStringLiteral("right"));
    EXPECT_TRUE(manager->isConnected());
}

TEST_F(GoogleSignIn, ATokenAnswerStillOnItsWayStoresNothingAfterADisconnect)
{
    // The token endpoint holds each answer until the test lets it go.
    const auto arrived = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    const auto holdAnswers = [&] {
        *arrived = false;
        // A promise can be fulfilled once and gives out its future once, so each hold needs a new
        // one. The shared future can be copied along with the handler.
        release = std::promise<void>();
        google.onAnything([arrived, released = release.get_future().share()](const RecordedRequest &) {
            *arrived = true;
            released.wait();
            return FakeReply::json(R"({"access_token":"ya29.late","expires_in":3599,"refresh_token":"1//late"})");
        });
    };

    // An upload's refresh of a token that ran out.
    holdAnswers();
    // Ten seconds past its expiry, so validAccessToken() must go to the token endpoint, where the
    // answer is held.
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//r"), -10);
    auto refresh = manager->validAccessToken();
    // Signing out has to fall between the request's arrival and its answer. Doing it earlier would
    // test a refresh that had not been sent.
    ASSERT_TRUE(spinUntil([&] { return arrived->load(); }));
    manager->signOut();
    release.set_value();
    // The held answer arrives after the disconnect. Storing it would connect Drive again behind
    // the user's back, so the refresh fails as it does with no tokens at all, and the store stays
    // empty.
    EXPECT_EQ(failureText(std::move(refresh)), QStringLiteral("Sign in with Google to connect Drive."));
    EXPECT_EQ(stored(), Stored{});
    EXPECT_FALSE(manager->isConnected());

    // A sign-in whose code is being exchanged.
    holdAnswers();
    browserReturns("state={state}&code=c");
    auto signIn = manager->signIn();
    ASSERT_TRUE(spinUntil([&] { return arrived->load(); }));
    manager->signOut();
    release.set_value();
    // The same late answer during a sign-in is reported as a cancellation, not with the refresh's
    // message.
    EXPECT_EQ(failureText(std::move(signIn)), cancelled);
    EXPECT_EQ(stored(), Stored{});
    EXPECT_FALSE(manager->isConnected());
}

TEST_F(GoogleSignIn, CancelTimeOutAndSignOutEndTheWaitAsCancelled)
{
    // The browser stays silent: only the app can end the wait.
    const auto redirectPort = [this] { return QUrl(queryValue(browser.opened.back(), QStringLiteral("redirect_uri"))).port(); };

    // Cancels from inside the signal that announces the sign-in. The signal also fires when
    // signing in ends, hence the check. With the manager as context the connection ends with it
    // and does not carry over to the next one.
    QObject::connect(manager.get(), &GoogleDriveAuthManager::signingInChanged, manager.get(), [this] {
        if (manager->isSigningIn()) {
            manager->cancel();
        }
    });
    EXPECT_EQ(failureText(manager->signIn()), cancelled);
    EXPECT_FALSE(manager->isSigningIn());
    EXPECT_FALSE(listening(redirectPort()));

    // Far shorter than any real sign-in, so the limit ends the wait without slowing the test. It
    // is copied into the manager, which is why a new one is made.
    timeLimit = 150ms;
    makeManager();
    EXPECT_EQ(failureText(manager->signIn()), cancelled);
    EXPECT_FALSE(listening(redirectPort()));

    // Disconnecting Drive while a sign-in waits ends it and removes the tokens.
    timeLimit = GoogleDriveAuthManager::defaultSignInTimeLimit;
    makeManager();
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//old"), 3600);
    // Attached to the manager just made; a spy on an earlier one would see nothing.
    QSignalSpy connection(manager.get(), &GoogleDriveAuthManager::connectionChanged);
    QObject::connect(manager.get(), &GoogleDriveAuthManager::signingInChanged, manager.get(), [this] {
        if (manager->isSigningIn()) {
            manager->signOut();
        }
    });
    EXPECT_EQ(failureText(manager->signIn()), cancelled);
    EXPECT_EQ(stored(), Stored{});
    EXPECT_FALSE(manager->isConnected());
    // Signing out while a sign-in waits announces the lost connection once, though it ends the
    // sign-in as well.
    EXPECT_EQ(connection.count(), 1);

    // A sign-in still waiting when its manager goes ends as cancelled and closes its port.
    makeManager();
    // The task outlives its manager. It must still come to an end, and the code that ends it must
    // not rely on the manager being there.
    auto orphan = manager->signIn();
    manager.reset();
    EXPECT_EQ(failureText(std::move(orphan)), cancelled);
    EXPECT_FALSE(listening(redirectPort()));
    // Covers the four endings above: none of them got as far as an exchange.
    EXPECT_EQ(tokenRequests().size(), 0u);
}

TEST_F(GoogleSignIn, ANewSignInEndsTheOneStillWaiting)
{
    auto first = manager->signIn(); // waits: the browser has nothing to send yet
    // True as soon as signIn() returns: the task starts by itself and has already opened the
    // browser, without anyone waiting on it yet.
    ASSERT_TRUE(manager->isSigningIn());
    // Set after the first address was opened, so the script goes to the second sign-in alone.
    browserReturns("state={state}&code=second");
    runTask(manager->signIn());
    EXPECT_EQ(failureText(std::move(first)), cancelled);

    ASSERT_EQ(browser.opened.size(), 2u);
    // The states differ although both sign-ins got the same random octets, so an answer meant for
    // the first cannot complete the second.
    EXPECT_NE(queryValue(browser.opened[0], QStringLiteral("state")), queryValue(browser.opened[1], QStringLiteral("state")));
    EXPECT_FALSE(listening(QUrl(queryValue(browser.opened[0], QStringLiteral("redirect_uri"))).port()));
    ASSERT_EQ(tokenRequests().size(), 1u);
    EXPECT_EQ(valueOf(formFields(tokenRequests().front().body), QStringLiteral("code")), QStringLiteral("second"));
    EXPECT_FALSE(manager->isSigningIn());
}

TEST_F(GoogleSignIn, FailsAtOnceWhenTheBrowserCannotOpenOrTheAddressCannotBeMade)
{
    // The listener is already up when the browser is asked to open, since its port is part of the
    // address. A refusal must therefore close it again, which the probe below checks.
    browser.opens = false;
    EXPECT_EQ(failureText(manager->signIn()), QStringLiteral("Couldn't open the web browser to sign in with Google."));
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_FALSE(listening(QUrl(queryValue(browser.opened.front(), QStringLiteral("redirect_uri"))).port()));
    EXPECT_FALSE(manager->isSigningIn());

    browser.opens = true;
    // Refused as consent addresses: plain http to a named host, ftp even on loopback, https with a
    // query already attached, and an empty address.
    for (const QString &endpoint : {QStringLiteral("http://accounts.example.com/auth"), QStringLiteral("ftp://127.0.0.1/auth"),
                                    QStringLiteral("https://accounts.example.com/auth?x=1"), QString()}) {
        // Built by hand because makeManager() points at the fake. The random bytes, clock and time
        // limit keep their defaults; the sign-in fails before an address is shown.
        GoogleDriveAuthManager::Dependencies deps;
        deps.credentials = credentials;
        deps.session = std::make_shared<HttpSession>();
        deps.endpoints.googleAuthorization = QUrl(endpoint);
        deps.client = client;
        deps.openBrowser = [this](const QUrl &address) { return browser.open(address); };
        GoogleDriveAuthManager odd(std::move(deps));
        EXPECT_EQ(failureText(odd.signIn()), QStringLiteral("Could not build the sign-in URL.")) << endpoint.toStdString();
    }
    // Still the one opening from the refusing browser, so none of the four addresses was shown.
    EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(GoogleSignIn, AStoredTokenIsUsedWhileItHasMoreThanAMinuteLeft)
{
    struct Case
    {
        const char *name;
        // Run inside the loop after the store is cleared, so each case starts from nothing and
        // sets up its own tokens.
        std::function<void()> arrange;
        bool refreshes;
    };
    // The limit is strict: 61 seconds left uses the stored token, exactly 60 refreshes. An expiry
    // or access token that is missing or unreadable also leads to a refresh and not to an error,
    // as long as there is a refresh token.
    const std::vector<Case> cases{
        {"61 s left", [this] { storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), 61); }, false},
        {"60 s left", [this] { storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), 60); }, true},
        {"expired", [this] { storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), -3600); }, true},
        {"no expiry",
         [this] {
             storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), 3600);
             credentials->googleAccessTokenExpiryStore.remove();
         },
         true},
        {"unreadable expiry",
         [this] {
             storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), 3600);
             credentials->googleAccessTokenExpiryStore.write(QStringLiteral("soon"));
         },
         true},
        {"no access token",
         [this] {
             storeTokens(QStringLiteral("ya29.stored"), QStringLiteral("1//r"), 3600);
             credentials->googleAccessTokenStore.remove();
         },
         true},
    };
    // The refresh answer carries a refresh token of its own: it is not taken.
    answerTokens(200, R"({"access_token":"ya29.fresh","expires_in":3599,"refresh_token":"1//other"})");
    for (const Case &c : cases) {
        // Without this an item removed or spoiled by one case would carry over to the next;
        // clearing the fake's records likewise makes the request count that of a single case.
        credentials->clearGoogleTokens();
        google.clearRecords();
        c.arrange();
        const QString token = runTask(manager->validAccessToken());
        if (!c.refreshes) {
            EXPECT_EQ(token, QStringLiteral("ya29.stored")) << c.name;
            EXPECT_EQ(tokenRequests().size(), 0u) << c.name;
            continue;
        }
        EXPECT_EQ(token, QStringLiteral("ya29.fresh")) << c.name;
        // The refresh token is still "1//r", not the "1//other" from the answer.
        EXPECT_EQ(stored(), (Stored{QStringLiteral("ya29.fresh"), QStringLiteral("1//r"), QStringLiteral("1700003599.0")}))
            << c.name;
        ASSERT_EQ(tokenRequests().size(), 1u) << c.name;
        const auto form = formFields(tokenRequests().front().body);
        // No client_secret field, as the fixture's client has an empty secret.
        EXPECT_EQ(namesOf(form), QStringList({"client_id", "refresh_token", "grant_type"})) << c.name;
        EXPECT_EQ(valueOf(form, QStringLiteral("refresh_token")), QStringLiteral("1//r"));
        EXPECT_EQ(valueOf(form, QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    }
}

TEST_F(GoogleSignIn, ARefusedRefreshKeepsTheTokensAndTheConnection)
{
    answerTokens(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
    // Expired, so validAccessToken() has to attempt the refresh that is refused.
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//revoked"), -10);
    const Stored before = stored();
    EXPECT_EQ(failureText(manager->validAccessToken()),
              QStringLiteral("Google sign-in failed: Token has been expired or revoked."));
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(manager->isConnected()) << "only disconnecting removes the tokens";

    // An empty body counts as a message that happens to be empty, so nothing follows the prefix.
    // "{}" is an error record without a message, which brings in the refresh's own general
    // sentence.
    answerTokens(503, "");
    EXPECT_EQ(failureText(manager->refreshAccessToken()), QStringLiteral("Google sign-in failed: "));
    answerTokens(503, "{}");
    EXPECT_EQ(failureText(manager->refreshAccessToken()),
              QStringLiteral("Google sign-in failed: Could not refresh the Google Drive session."));
}

TEST_F(GoogleSignIn, WithoutARefreshTokenThereIsNoNewAccessToken)
{
    EXPECT_EQ(failureText(manager->validAccessToken()), QStringLiteral("Sign in with Google to connect Drive."));
    // An access token alone serves until it runs out.
    storeTokens(QStringLiteral("ya29.alone"), QString(), 120);
    // Removed outright, so the case does not depend on how a null refresh token is stored.
    credentials->googleRefreshTokenStore.remove();
    EXPECT_EQ(runTask(manager->validAccessToken()), QStringLiteral("ya29.alone"));
    // Takes the 120 seconds left down to 60, which no longer counts as more than a minute. A
    // refresh is then due, and without a refresh token it fails before a request is sent.
    clock = clock.addingSeconds(60);
    EXPECT_EQ(failureText(manager->validAccessToken()), QStringLiteral("Sign in with Google to connect Drive."));
    EXPECT_EQ(tokenRequests().size(), 0u);
}

TEST_F(GoogleSignIn, ATokenEndpointOutOfReachFailsWithTheTransportsError)
{
    // The manager keeps the address, but nothing answers there any more. The transport's exception
    // must come through as it is, not reworded as a refusal by Google.
    google.stop();
    storeTokens(QStringLiteral("ya29.old"), QStringLiteral("1//r"), 0);
    EXPECT_THROW(runTask(manager->refreshAccessToken()), TransportError);
}

TEST_F(GoogleSignIn, ConnectedWhileEitherTokenIsStored)
{
    EXPECT_FALSE(manager->isConnected());
    // Written straight to the store, past the manager, which still reports it: isConnected() looks
    // at the stored items and keeps no answer of its own from before.
    credentials->googleAccessTokenStore.write(QStringLiteral("a"));
    EXPECT_TRUE(manager->isConnected());
    credentials->clearGoogleTokens();
    credentials->googleRefreshTokenStore.write(QStringLiteral("r"));
    EXPECT_TRUE(manager->isConnected());

    // Placed after the direct writes, so the count is that of the sign-out.
    QSignalSpy connection(manager.get(), &GoogleDriveAuthManager::connectionChanged);
    manager->signOut();
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(connection.count(), 1);
}

TEST(GoogleSignInSecrets, AFailureToStoreTheTokensIsShown)
{
    FakeKestrikService google;
    google.onAnything([](const RecordedRequest &) { return FakeReply::json(R"({"access_token":"a","expires_in":1})"); });
    auto secrets = std::make_shared<platform::InMemorySecretStore>();
    // Makes each attempt to store fail with this text, which must reach the user inside the
    // credential error's description.
    secrets->failStoresWith({5, QStringLiteral("the keyring is locked")});
    // Declared before the manager, so it is destroyed after it: the manager's opener refers to it,
    // and its threads are joined once the listener is gone.
    FakeBrowser browser;
    browser.requests = {{"GET", "/oauth/google?state={state}&code=c"}};
    GoogleDriveAuthManager::Dependencies deps;
    deps.credentials = std::make_shared<StorageCredentialStore>(QStringLiteral("test.kestrikbar"), secrets);
    deps.session = std::make_shared<HttpSession>();
    deps.endpoints = StoreFixture::endpointsAt(google.origin());
    deps.client = GoogleOAuthClient::make(QStringLiteral("id"), QString());
    deps.openBrowser = [&browser](const QUrl &address) { return browser.open(address); };
    GoogleDriveAuthManager manager(std::move(deps));
    try {
        runTask(manager.signIn());
        // Without this a sign-in that wrongly succeeded would pass unnoticed, as the check sits in
        // the catch block.
        ADD_FAILURE() << "no failure";
    } catch (const StorageCredentialError &error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Couldn't save your storage credentials to the desktop keyring: the keyring is locked."));
    }
    EXPECT_FALSE(manager.isConnected());
}

TEST(GooglePkce, MatchesTheRfcExample)
{
    EXPECT_EQ(GoogleDriveAuthManager::makeCodeVerifier(rfcOctets), rfcVerifier);
    EXPECT_EQ(GoogleDriveAuthManager::codeChallenge(rfcVerifier), rfcChallenge);
    // Ordinary base64 would turn these bytes into a run of '/' and end in '='. Base64url gives 42
    // times '_' and then '8' for the last four bits, with no padding.
    const QString fromAllOnes = GoogleDriveAuthManager::makeCodeVerifier(QByteArray(32, '\xff'));
    EXPECT_EQ(fromAllOnes.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(fromAllOnes).hasMatch())
        << "base64url: no '+', '/' or padding";
}

TEST(GoogleForms, ValuesNeverCarryARawPlusAmpersandOrEquals)
{
    // Letters, digits and "-_.~/:" stay as they are. The rest is escaped byte by byte in UTF-8, so
    // "é" takes two escapes, and a space becomes %20, not '+'. A null value still sends its name
    // and '='.
    const std::vector<std::pair<QString, QByteArray>> cases{
        {QStringLiteral("a+b&c=d"), "a%2Bb%26c%3Dd"},
        {QStringLiteral("1//0g-_.~"), "1//0g-_.~"},
        {QStringLiteral("http://127.0.0.1:4711/oauth/google"), "http://127.0.0.1:4711/oauth/google"},
        {QStringLiteral("sp ace#%\"[]"), "sp%20ace%23%25%22%5B%5D"},
        {QStringLiteral("é"), "%C3%A9"},
        {QString(), ""},
    };
    for (const auto &[value, encoded] : cases) {
        EXPECT_EQ(GoogleDriveAuthManager::formEncode({{QStringLiteral("k"), value}}), "k=" + encoded) << value.toStdString();
    }
    // Fields go out in the order given, not sorted by name.
    EXPECT_EQ(GoogleDriveAuthManager::formEncode({{QStringLiteral("b"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}}),
              "b=1&a=2");
}

TEST(GoogleForms, ErrorMessagesComeFromTheDescriptionTheCodeOrTheBody)
{
    // No value means there is nothing to show and the caller puts in its own sentence; an empty
    // string is a message in its own right, as for the empty body. The byte pair c3 28 is not
    // valid UTF-8 and so gives no value. The long text is cut to storeTextLimit characters, the
    // last of them an ellipsis.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases{
        {R"({"error":"invalid_grant","error_description":"Bad Request"})", QStringLiteral("Bad Request")},
        {R"({"error":"invalid_grant"})", QStringLiteral("invalid_grant")},
        {R"({"error_description":"Only this"})", QStringLiteral("Only this")},
        {R"({"error":null})", std::nullopt},
        {R"({})", std::nullopt},
        // Not of the error record's shape: the whole body is the message.
        {R"({"error":{"code":400}})", QStringLiteral(R"({"error":{"code":400}})")},
        {"[1]", QStringLiteral("[1]")},
        {"Service Unavailable", QStringLiteral("Service Unavailable")},
        {"", QString()},
        {"\xc3\x28", std::nullopt},
        // However much Google says, a few hundred characters of it are shown.
        {R"({"error_description":")" + QByteArray(1'000'000, 'G') + R"("})",
         QString(storeTextLimit - 1, QLatin1Char('G')) + QChar(0x2026)},
    };
    for (const auto &[body, message] : cases) {
        EXPECT_EQ(GoogleDriveAuthManager::errorMessage(body), message) << body.toStdString();
    }
}
