#pragma once

#include "api/HttpSession.h"
#include "features/storage/StorageCredentialStore.h"
#include "features/storage/StorageEndpoints.h"
#include "support/PointInTime.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrik {

class LoopbackRedirectListener;

// The OAuth client this build signs in to Google as: a desktop client's id and, when the
// client type needs one, its secret (not confidential for an installed app, but never
// shown or logged all the same).
struct GoogleOAuthClient
{
    // Empty when the build has none, which makes every sign-in and refresh fail.
    QString clientID;
    // Sent with the token requests only when not empty.
    QString clientSecret;

    // Both values trimmed of white space and line breaks.
    static GoogleOAuthClient make(const QString &clientID, const QString &clientSecret);
    static GoogleOAuthClient fromBuild();
};

// Connects the program to the user's Google account for the Drive store: signs in in the
// system browser with the authorization-code flow and PKCE (S256), receives the answer on
// a loopback redirect, keeps the tokens in the secret store and hands out an access token
// that stays valid for more than a minute, refreshing it when needed.
//
// One per process, made by the application state; main thread only. Connected means a
// refresh token or an access token is stored. Nothing guards against two refreshes at
// once: each stores its own answer and the last one stays.
class GoogleDriveAuthManager : public QObject
{
    Q_OBJECT
public:
    // How long a sign-in waits for the browser's answer.
    static constexpr std::chrono::minutes defaultSignInTimeLimit{5};
    // The path of the loopback redirect.
    static inline const QString callbackPath = QStringLiteral("/oauth/google");
    // Per-file access: the program sees only the files it created.
    static inline const QString scope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

    struct Dependencies
    {
        std::shared_ptr<StorageCredentialStore> credentials; // required
        std::shared_ptr<HttpSession> session;                // required
        StorageEndpoints endpoints = StorageEndpoints::fromBuild();
        GoogleOAuthClient client = GoogleOAuthClient::fromBuild();
        // Shows an address in the user's browser; false when it could not. The desktop's
        // browser when empty.
        std::function<bool(const QUrl &)> openBrowser;
        // That many bytes from a cryptographically secure generator; the system's when empty.
        std::function<QByteArray(qsizetype)> randomBytes;
        // The current time; the system clock when empty.
        std::function<PointInTime()> now;
        std::chrono::milliseconds signInTimeLimit = defaultSignInTimeLimit;
    };

    explicit GoogleDriveAuthManager(Dependencies dependencies, QObject *parent = nullptr);
    ~GoogleDriveAuthManager() override;

    // --- For the settings window ---

    // Opens Google's consent page in the browser, waits for its answer on the loopback
    // redirect, exchanges the code and stores the tokens. Throws GoogleDriveAuthError,
    // StorageCredentialError, a transport error or a decoding error. A new sign-in ends
    // one still waiting, which fails as cancelled.
    QCoro::Task<void> signIn();
    // Ends a sign-in that waits for the browser; it fails with "Sign-in was cancelled.".
    void cancel();
    // Disconnects Google Drive: ends a waiting sign-in and removes the stored tokens. A
    // refresh or code exchange already on its way stores nothing when it comes back.
    void signOut();

    [[nodiscard]] bool isSigningIn() const { return !m_pendingSignIn.isNull(); }
    // A refresh token or an access token is stored.
    [[nodiscard]] bool isConnected() const;

    // --- For the Drive store ---

    // The stored access token when it is valid for more than 60 seconds, else a new one.
    QCoro::Task<QString> validAccessToken();
    // Trades the stored refresh token for a new access token and stores it with its
    // expiry; the refresh token itself is never rewritten here.
    QCoro::Task<QString> refreshAccessToken();

    // --- The flow's pieces ---

    // The 32 random bytes in base64url without padding: 43 characters.
    static QString makeCodeVerifier(const QByteArray &randomBytes);
    // base64url of the SHA-256 of the verifier, without padding.
    static QString codeChallenge(const QString &verifier);
    // "key=value" pairs joined by "&", in the given order. Values are percent-encoded so
    // that no "+", "&" or "=" is left raw in them; keys are written as they are.
    static QByteArray formEncode(const QList<QPair<QString, QString>> &fields);
    // The message of a failed token answer: its "error_description", else its "error"
    // (none when it has neither); the whole body as text when it is not such a record;
    // none when that is not UTF-8.
    static std::optional<QString> errorMessage(const QByteArray &body);
    // The consent page's address with its query items in the order Google documents.
    static QUrl authorizationURL(const QUrl &endpoint, const QString &clientID, const QUrl &redirectURI,
                                 const QString &challenge, const QString &state);

Q_SIGNALS:
    void signingInChanged();
    // After a sign-in stored its tokens and after signing out.
    void connectionChanged();

private:
    QCoro::Task<void> exchangeCodeForTokens(QString code, QString verifier, QUrl redirectURI);
    // Posts the form to the token endpoint. Answers outside 2xx throw
    // tokenExchangeFailed with Google's message or `fallback`.
    QCoro::Task<HttpResponse> postToTokenEndpoint(QList<QPair<QString, QString>> fields, QString fallback);
    void endPendingSignIn();
    // Whether Drive was disconnected (or the manager went) after `disconnects` was read:
    // a token answer asked for before then must not be stored.
    static bool disconnectedSince(const QPointer<GoogleDriveAuthManager> &manager, quint64 disconnects);

    Dependencies m_deps;
    QPointer<LoopbackRedirectListener> m_pendingSignIn;
    // Raised by each signOut().
    quint64 m_disconnects = 0;
};

} // namespace kestrik
