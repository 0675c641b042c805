// The Google sign-in with nothing of the test's own inside the app: the desktop's browser
// hand-off (xdg-open on the test session's display), the system's random bytes for the code
// verifier and the system clock for the expiry. The "browser" is curl, named by $BROWSER: it
// loads the consent address from a loopback fake of Google, follows its redirect back to the
// app's loopback listener and keeps the page it is shown.

#include "StoreTestSupport.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace kestrik;
using namespace kestrik::test;

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(GoogleSignInDesktop, TheSystemBrowserRandomBytesAndClockCompleteASignIn)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        GTEST_SKIP() << "needs xdg-open and curl";
    }

    // Google's consent page approves at once and sends the browser back with a code.
    FakeKestrikService google;
    google.onAnything([](const RecordedRequest &request) {
        if (request.path == "/token") {
            return FakeReply::json(R"({"access_token":"ya29.desktop","expires_in":3599,"refresh_token":"1//desktop"})");
        }
        std::string redirect, state;
        for (const auto &[name, value] : request.queryItems) {
            if (name == "redirect_uri") {
                redirect = value;
            } else if (name == "state") {
                state = value;
            }
        }
        FakeReply back = FakeReply::json("", 302);
        back.contentType = "text/html";
        const std::string escapedState = QByteArray::fromStdString(state).toPercentEncoding().toStdString();
        return back.withHeader("Location", redirect + "?state=" + escapedState + "&code=4%2F0desk");
    });

    // A desktop where the only way to show an address is $BROWSER: no desktop environment,
    // no registered handlers.
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    const QString browser = desktop.filePath(QStringLiteral("browser"));
    {
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + desktop.filePath(QStringLiteral("opened")).toUtf8()
                     + "'\nexec curl --silent --noproxy '*' --location --max-redirs 2 --max-time 60 --output '"
                     + desktop.filePath(QStringLiteral("page.html")).toUtf8() + "' \"$1\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    const ScopedVariable viaBrowser("BROWSER", browser.toUtf8());
    const ScopedVariable noDesktop("XDG_CURRENT_DESKTOP", QByteArray(""));
    const ScopedVariable noDataDirs("XDG_DATA_DIRS", desktop.path().toUtf8());
    const ScopedVariable noConfigDirs("XDG_CONFIG_DIRS", desktop.path().toUtf8());
    const ScopedVariable noUserData("XDG_DATA_HOME", desktop.path().toUtf8());
    const ScopedVariable noUserConfig("XDG_CONFIG_HOME", desktop.path().toUtf8());

    auto credentials = std::make_shared<StorageCredentialStore>(QStringLiteral("test.kestrikbar.") + newUuidString(),
                                                                std::make_shared<platform::LibsecretSecretStore>());
    GoogleDriveAuthManager::Dependencies deps;
    deps.credentials = credentials;
    deps.session = std::make_shared<HttpSession>();
    deps.endpoints = StoreFixture::endpointsAt(google.origin());
    deps.client = GoogleOAuthClient::make(QStringLiteral("kestrik-test.apps.example"), QString());
    GoogleDriveAuthManager manager(std::move(deps));

    QStringList verifiers;
    for (int round = 0; round < 2; ++round) {
        const PointInTime before = PointInTime::now();
        runTask(manager.signIn(), std::chrono::seconds(90));
        const PointInTime after = PointInTime::now();

        EXPECT_EQ(credentials->googleAccessTokenStore.read(), QStringLiteral("ya29.desktop"));
        EXPECT_EQ(credentials->googleRefreshTokenStore.read(), QStringLiteral("1//desktop"));
        const std::optional<PointInTime> expiry = credentials->readGoogleAccessTokenExpiry();
        ASSERT_TRUE(expiry);
        EXPECT_GE(*expiry, before.addingSeconds(3599));
        EXPECT_LE(*expiry, after.addingSeconds(3599));

        // The challenge the browser carried is the hash of the verifier the exchange sent.
        std::vector<RecordedRequest> consents, exchanges;
        for (const RecordedRequest &request : google.requests()) {
            (request.path == "/token" ? exchanges : consents).push_back(request);
        }
        ASSERT_EQ(consents.size(), std::size_t(round + 1));
        ASSERT_EQ(exchanges.size(), std::size_t(round + 1));
        const QUrlQuery consent(QString::fromStdString(consents.back().rawQuery));
        const QUrlQuery exchange(QString::fromStdString(exchanges.back().body));
        const QString verifier = exchange.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(verifier).hasMatch()) << verifier.toStdString();
        EXPECT_EQ(GoogleDriveAuthManager::codeChallenge(verifier),
                  consent.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));
        EXPECT_EQ(exchange.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/0desk"));
        verifiers << verifier;

        EXPECT_TRUE(spinUntil([&] { return fileText(desktop.filePath(QStringLiteral("page.html"))).contains(QStringLiteral("You can close this tab")); }))
            << "the browser was not shown the closing page";
        QFile::remove(desktop.filePath(QStringLiteral("page.html")));
    }
    EXPECT_NE(verifiers.at(0), verifiers.at(1)) << "each sign-in has a verifier of its own";
    EXPECT_EQ(fileText(desktop.filePath(QStringLiteral("opened"))).count(QStringLiteral("/o/oauth2/v2/auth?client_id=")), 2);
    credentials->clearGoogleTokens();
}
