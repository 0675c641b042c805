/*
 * Signs in to Google through the browser with OAuth and PKCE, and keeps an access token ready for
 * use. A sign-in listens on a local port, opens the consent page, waits for the redirect and
 * trades its code for tokens in the credential store. Later callers ask for a valid token, which
 * is read from the store or refreshed first. Both token requests go through one POST helper. They
 * suspend, so a disconnect counter and a guarded pointer to the manager tell them on resuming
 * whether their answer may still be stored.
 */
#include "features/storage/GoogleDriveAuthManager.h"

#include "api/JsonCoding.h"
#include "features/storage/FailedAnswerMessage.h"
#include "features/storage/GoogleDriveAuthError.h"
#include "features/storage/LoopbackRedirectListener.h"
#include "kestrik/AppInfo.h"
#include "support/TextTrimming.h"
#include "support/Uuid.h"
#include "support/WebAddress.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cstring>

namespace kestrik {

namespace {

// A token answer; its other keys are ignored.
struct GoogleTokenResponse
{
    QString accessToken;
    // Optional because a refresh answer commonly leaves it out.
    std::optional<QString> refreshToken;
    std::int64_t expiresIn = 0;

    static GoogleTokenResponse fromJson(const json::Json &j)
    {
        return {json::required<QString>(j, "access_token"), json::optional<QString>(j, "refresh_token"),
                json::required<std::int64_t>(j, "expires_in")};
    }
};

// A failed answer of the form {"error": code, "error_description": text}.
struct GoogleErrorResponse
{
    std::optional<QString> error;
    std::optional<QString> errorDescription;

    static GoogleErrorResponse fromJson(const json::Json &j)
    {
        return {json::optional<QString>(j, "error"), json::optional<QString>(j, "error_description")};
    }
};

// base64url without padding, as PKCE writes both the verifier and the challenge.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray systemRandomBytes(qsizetype count)
{
    // Left uninitialized because the loop below overwrites every byte.
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype offset = 0; offset < count; offset += qsizetype(sizeof(quint32))) {
        const quint32 word = QRandomGenerator::system()->generate();
        // The last word is cut to the bytes still missing: a count of 6 copies 4 bytes, then 2.
        // Without the limit it would write past the end of the array.
        std::memcpy(bytes.data() + offset, &word, std::min<std::size_t>(sizeof word, std::size_t(count - offset)));
    }
    return bytes;
}

bool openInDesktopBrowser(const QUrl &url)
{
    // The address is checked first, so one that is not openable never reaches the desktop.
    return WebAddress::isOpenable(url) && QDesktopServices::openUrl(url);
}

// However a sign-in ends, its port closes at once. The listener itself is deleted from the
// event loop: it may still be inside its own handler when the waiting sign-in resumes.
struct CloseListener
{
    void operator()(LoopbackRedirectListener *listener) const
    {
        listener->cancel();
        listener->deleteLater();
    }
};

QString cancelledText()
{
    return QStringLiteral("Sign-in was cancelled.");
}

} // namespace

GoogleOAuthClient GoogleOAuthClient::make(const QString &clientID, const QString &clientSecret)
{
    // An ID made only of white space becomes empty, which signIn() and refreshAccessToken() treat
    // as not configured.
    return {trimWhitespacesAndNewlines(clientID), trimWhitespacesAndNewlines(clientSecret)};
}

GoogleOAuthClient GoogleOAuthClient::fromBuild()
{
    return make(QString::fromUtf8(appinfo::googleOAuthClientId), QString::fromUtf8(appinfo::googleOAuthClientSecret));
}

GoogleDriveAuthManager::GoogleDriveAuthManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.credentials && m_deps.session);
    // Browser, random source and clock can be supplied by the owner; those left empty get the real
    // ones here.
    if (!m_deps.openBrowser) {
        m_deps.openBrowser = openInDesktopBrowser;
    }
    if (!m_deps.randomBytes) {
        m_deps.randomBytes = systemRandomBytes;
    }
    if (!m_deps.now) {
        m_deps.now = PointInTime::now;
    }
}

GoogleDriveAuthManager::~GoogleDriveAuthManager()
{
    // Cancels directly and not through endPendingSignIn(), so no signal is emitted from an object
    // that is being destroyed.
    if (m_pendingSignIn) {
        m_pendingSignIn->cancel();
    }
}

bool GoogleDriveAuthManager::isConnected() const
{
    // Either token is enough, and neither is tested: an expired access token without a refresh
    // token still counts as connected.
    return m_deps.credentials->googleRefreshTokenStore.read().has_value()
        || m_deps.credentials->googleAccessTokenStore.read().has_value();
}

void GoogleDriveAuthManager::cancel()
{
    endPendingSignIn();
}

void GoogleDriveAuthManager::signOut()
{
    // Token requests under way compare this count when they resume. Without the step, an answer
    // arriving after the sign-out would put tokens back into the store just cleared.
    ++m_disconnects;
    endPendingSignIn();
    m_deps.credentials->clearGoogleTokens();
    Q_EMIT connectionChanged();
}

void GoogleDriveAuthManager::endPendingSignIn()
{
    // The member is emptied before the listener is cancelled. The waiting signIn() then no longer
    // finds its own listener there and does not emit signingInChanged a second time.
    if (const QPointer<LoopbackRedirectListener> pending = std::exchange(m_pendingSignIn, nullptr)) {
        pending->cancel();
        Q_EMIT signingInChanged();
    }
}

QCoro::Task<void> GoogleDriveAuthManager::signIn()
{
    if (m_deps.client.clientID.isEmpty()) {
        throw GoogleDriveAuthError::missingClientID();
    }
    // Only one sign-in waits at a time; starting another ends the earlier one as cancelled.
    endPendingSignIn();

    // 32 bytes are 256 bits, which base64url writes as 43 characters, the shortest verifier PKCE
    // allows.
    const QString verifier = makeCodeVerifier(m_deps.randomBytes(32));
    const QString state = newUuidString();
    // The deleter runs on every way out of this coroutine, including each throw below.
    const std::unique_ptr<LoopbackRedirectListener, CloseListener> listener(
        new LoopbackRedirectListener(callbackPath, state));
    if (!listener->listen()) {
        throw GoogleDriveAuthError::authorizationFailed(
            QStringLiteral("Couldn't receive Google's answer on this computer: %1").arg(listener->errorString()));
    }
    // Kept for the token request as well: OAuth requires the redirect address there to be
    // identical to the one in the authorization request.
    const QUrl redirectURI = listener->redirectURI();
    // Only the challenge goes through the browser. The verifier stays here until the code is
    // exchanged, which proves that both requests come from the same client.
    const QUrl address = authorizationURL(m_deps.endpoints.googleAuthorization, m_deps.client.clientID, redirectURI,
                                          codeChallenge(verifier), state);
    if (address.isEmpty()) {
        throw GoogleDriveAuthError::authorizationFailed(QStringLiteral("Could not build the sign-in URL."));
    }
    if (!m_deps.openBrowser(address)) {
        throw GoogleDriveAuthError::authorizationFailed(QStringLiteral("Couldn't open the web browser to sign in with Google."));
    }

    // Set only once the browser has opened, so the failures above throw without signingInChanged
    // having announced this sign-in.
    m_pendingSignIn = listener.get();
    Q_EMIT signingInChanged();
    const QPointer<GoogleDriveAuthManager> self(this);
    const std::optional<QUrl> callback = co_await listener->waitForRedirect(m_deps.signInTimeLimit);
    // The manager may have been destroyed during the wait, so this test must come before any use
    // of a member.
    if (!self) {
        throw GoogleDriveAuthError::authorizationFailed(cancelledText());
    }
    // After a cancel the member is null, and after a newer sign-in it may hold that one's
    // listener. Only this sign-in's own entry is cleared.
    if (m_pendingSignIn == listener.get()) {
        m_pendingSignIn = nullptr;
        Q_EMIT signingInChanged();
    }
    // A wait that ends without a redirect is reported as a cancelled sign-in.
    if (!callback) {
        throw GoogleDriveAuthError::authorizationFailed(cancelledText());
    }

    // The listener took only the answer with this request's state.
    const QUrlQuery items(*callback);
    const QString code = items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A refusal carries an error code in place of the code, such as "access_denied", which becomes
    // the message unchanged.
    if (code.isEmpty()) {
        const QString error = items.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        throw GoogleDriveAuthError::authorizationFailed(error.isEmpty() ? QStringLiteral("No authorization code returned.")
                                                                         : error);
    }
    co_await exchangeCodeForTokens(code, verifier, redirectURI);
    // Announced only after the exchange has stored the tokens, so a receiver that asks
    // isConnected() sees the new state. The manager is tested again because the exchange suspended
    // too.
    if (self) {
        Q_EMIT connectionChanged();
    }
}

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<void> GoogleDriveAuthManager::exchangeCodeForTokens(QString code, QString verifier, QUrl redirectURI)
{
    const QPointer<GoogleDriveAuthManager> self(this);
    // Taken before the request goes out. If it was 4 and a sign-out makes it 5 during the request,
    // the answer is dropped.
    const quint64 disconnects = m_disconnects;
    const auto credentials = m_deps.credentials;
    const auto now = m_deps.now;
    QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), m_deps.client.clientID}};
    // The secret is sent only when the client has one; an empty field is never sent.
    if (!m_deps.client.clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), m_deps.client.clientSecret});
    }
    fields.append({{QStringLiteral("code"), code},
                   {QStringLiteral("code_verifier"), verifier},
                   {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                   {QStringLiteral("redirect_uri"), redirectURI.toString(QUrl::FullyEncoded)}});
    const HttpResponse response =
        co_await postToTokenEndpoint(std::move(fields), QStringLiteral("Could not complete Google sign-in."));
    // Must precede the store: tokens saved after a sign-out would silently reconnect the account.
    if (disconnectedSince(self, disconnects)) {
        throw GoogleDriveAuthError::authorizationFailed(cancelledText());
    }
    // An answer that is not a token record fails with the decoder's own error.
    const auto answer = json::read<GoogleTokenResponse>(json::parse(response.body));
    // The lifetime counts from the moment the answer is handled: 3600 seconds give an expiry one
    // hour from now.
    credentials->setGoogleTokens(answer.accessToken, answer.refreshToken,
                                 now().addingSeconds(static_cast<double>(answer.expiresIn)));
}

QCoro::Task<QString> GoogleDriveAuthManager::validAccessToken()
{
    // A missing token or a missing expiry leads to a refresh. With both present, 61 seconds left
    // returns the stored token, while exactly 60 refreshes it.
    const std::optional<QString> token = m_deps.credentials->googleAccessTokenStore.read();
    const std::optional<PointInTime> expiry = m_deps.credentials->readGoogleAccessTokenExpiry();
    // A token that expires within the next minute could lapse while a large file is on its
    // way: it is refreshed first.
    if (token && expiry && expiry->secondsSinceReferenceDate - m_deps.now().secondsSinceReferenceDate > 60.0) {
        co_return *token;
    }
    co_return co_await refreshAccessToken();
}

QCoro::Task<QString> GoogleDriveAuthManager::refreshAccessToken()
{
    if (m_deps.client.clientID.isEmpty()) {
        throw GoogleDriveAuthError::missingClientID();
    }
    // Without a refresh token there is nothing to trade for a new access token, so the user has to
    // sign in again; no request is sent.
    const std::optional<QString> refreshToken = m_deps.credentials->googleRefreshTokenStore.read();
    if (!refreshToken) {
        throw GoogleDriveAuthError::notSignedIn();
    }
    const QPointer<GoogleDriveAuthManager> self(this);
    const quint64 disconnects = m_disconnects;
    const auto credentials = m_deps.credentials;
    const auto now = m_deps.now;
    QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), m_deps.client.clientID}};
    if (!m_deps.client.clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), m_deps.client.clientSecret});
    }
    fields.append({{QStringLiteral("refresh_token"), *refreshToken},
                   {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    const HttpResponse response =
        co_await postToTokenEndpoint(std::move(fields), QStringLiteral("Could not refresh the Google Drive session."));
    // A sign-out during the request makes the new token unwanted: it is neither stored nor
    // returned.
    if (disconnectedSince(self, disconnects)) {
        throw GoogleDriveAuthError::notSignedIn();
    }
    const auto answer = json::read<GoogleTokenResponse>(json::parse(response.body));
    // A refresh token in this answer is ignored: the one from the sign-in stays.
    credentials->setRefreshedGoogleAccessToken(answer.accessToken,
                                               now().addingSeconds(static_cast<double>(answer.expiresIn)));
    co_return answer.accessToken;
}

bool GoogleDriveAuthManager::disconnectedSince(const QPointer<GoogleDriveAuthManager> &manager, quint64 disconnects)
{
    // The null test comes first, since a destroyed manager has no counter to read. Its destruction
    // counts as a disconnect.
    return !manager || manager->m_disconnects != disconnects;
}

QCoro::Task<HttpResponse> GoogleDriveAuthManager::postToTokenEndpoint(QList<QPair<QString, QString>> fields,
                                                                      QString fallback)
{
    // An unfit endpoint fails before the code, token or secret in the fields is sent anywhere.
    if (!WebAddress::isRequestRoot(m_deps.endpoints.googleToken)) {
        throw GoogleDriveAuthError::tokenExchangeFailed(fallback);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = m_deps.endpoints.googleToken;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formEncode(fields);
    // Nothing after the await reads a member, so this coroutine can finish even if the manager is
    // destroyed meanwhile.
    const auto session = m_deps.session;
    HttpResponse response = co_await session->send(std::move(request));
    // An answer without a status code is a failure too, as is a redirect such as 302. The fallback
    // text stands in when the body yields no message.
    if (!response.statusCode || *response.statusCode < 200 || *response.statusCode > 299) {
        throw GoogleDriveAuthError::tokenExchangeFailed(errorMessage(response.body).value_or(fallback));
    }
    co_return response;
}

QString GoogleDriveAuthManager::makeCodeVerifier(const QByteArray &randomBytes)
{
    return base64Url(randomBytes);
}

QString GoogleDriveAuthManager::codeChallenge(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, because the server only
    // ever receives the text.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QByteArray GoogleDriveAuthManager::formEncode(const QList<QPair<QString, QString>> &fields)
{
    // What a URL query allows raw, less the three characters that would end or split a
    // form value ("+" also reads as a space).
    static const QByteArray rawInValues = QByteArrayLiteral("!$'()*,/:;?@");
    QByteArray body;
    for (const auto &[key, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // A value "a b+c&d" is written "a%20b%2Bc%26d". Keys are written as they are, so they must
        // need no escaping.
        body += key.toUtf8() + '=' + QUrl::toPercentEncoding(value, rawInValues);
    }
    return body;
}

std::optional<QString> GoogleDriveAuthManager::errorMessage(const QByteArray &body)
{
    return failedAnswerMessage<GoogleErrorResponse>(body, [](const GoogleErrorResponse &answer) {
        // The description is the readable text; the short error code serves only when there is
        // none.
        return answer.errorDescription ? answer.errorDescription : answer.error;
    });
}

QUrl GoogleDriveAuthManager::authorizationURL(const QUrl &endpoint, const QString &clientID, const QUrl &redirectURI,
                                              const QString &challenge, const QString &state)
{
    // An empty URL is the failure result, which signIn() turns into an error before opening the
    // browser.
    if (!WebAddress::isRequestRoot(endpoint) || !redirectURI.isValid() || redirectURI.scheme().isEmpty()) {
        return {};
    }
    // Offline access asks Google for a refresh token, and forcing the consent page makes it issue
    // one again for an account that has already agreed.
    const QByteArray query = formEncode({
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI.toString(QUrl::FullyEncoded)},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), state},
    });
    QUrl url = endpoint;
    // Replaces any query the endpoint had. The text is already percent-encoded, so it is parsed
    // strictly and not repaired.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace kestrik
