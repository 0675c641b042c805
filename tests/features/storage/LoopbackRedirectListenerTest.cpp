// The sign-in's loopback listener against connections the test makes itself: any local
// process can open them, so none that never sends a whole request may keep the browser's
// redirect out.

#include "features/storage/LoopbackRedirectListener.h"
#include "testsupport/RunTask.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

const QString callbackPath = QStringLiteral("/oauth/google");
const QString state = QStringLiteral("5A1E7C0D-0000-4000-8000-000000000001");
const QByteArray redirect = "GET /oauth/google?state=" + state.toLatin1() + "&code=4%2Fright HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n\r\n";

struct LoopbackListener : ::testing::Test
{
    // Owns the sockets behind the raw pointers connectTo() returns. Growing the vector moves the
    // unique_ptrs, not the sockets, so those pointers stay valid for the whole test.
    std::vector<std::unique_ptr<QTcpSocket>> clients;

    // The time-out is set before listen(), so it already holds for the first connection.
    static std::unique_ptr<LoopbackRedirectListener> listening(std::chrono::milliseconds headTimeout)
    {
        auto listener = std::make_unique<LoopbackRedirectListener>(callbackPath, state);
        listener->setHeadTimeout(headTimeout);
        EXPECT_TRUE(listener->listen()) << listener->errorString().toStdString();
        return listener;
    }

    // A connection that sends `bytes`, then nothing more.
    QTcpSocket *connectTo(const LoopbackRedirectListener &listener, const QByteArray &bytes = {})
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(listener.redirectURI().port()));
        QTcpSocket *socket = client.get();
        // Waiting here makes connections arrive in the order the test opens them, which the test
        // of the oldest one relies on.
        EXPECT_TRUE(spinUntil([socket] { return socket->state() == QAbstractSocket::ConnectedState; }));
        socket->write(bytes);
        clients.push_back(std::move(client));
        return socket;
    }

    static bool closedByListener(QTcpSocket *socket)
    {
        return spinUntil([socket] { return socket->state() == QAbstractSocket::UnconnectedState; });
    }

    // The placeholder keeps a missing redirect apart from one whose code is empty. Decoding turns
    // the 4%2Fright of `redirect` into 4/right.
    static QString codeOf(const std::optional<QUrl> &callback)
    {
        return callback ? QUrlQuery(*callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)
                        : QStringLiteral("<no redirect>");
    }
};

} // namespace

TEST_F(LoopbackListener, ConnectionsThatNeverSendAWholeRequestCannotKeepTheRedirectOut)
{
    const std::vector<std::pair<const char *, QByteArray>> occupants{
        {"silent", {}},
        {"half a head", "GET /oauth/google?state=" + state.toLatin1()},
        {"heads ending in bare LFs", "GET /favicon.ico HTTP/1.1\nHost: 127.0.0.1\n\n"},
    };
    for (const auto &[kind, sent] : occupants) {
        // Only the limit is at work here, not the time-out.
        const auto listener = listening(10min);
        // Twenty is more than the limit: with sixteen places, the redirect comes twenty-first and
        // gets in only if older connections give way.
        for (int i = 0; i < 20; ++i) {
            connectTo(*listener, sent);
        }
        connectTo(*listener, redirect);
        EXPECT_EQ(codeOf(runTask(listener->waitForRedirect(30s))), QStringLiteral("4/right")) << kind;
    }
}

TEST_F(LoopbackListener, SixteenConnectionsAreHeldAndTheOldestMakesWayForTheNext)
{
    const auto listener = listening(10min);
    std::vector<QTcpSocket *> held;
    for (qsizetype i = 0; i < LoopbackRedirectListener::connectionLimit; ++i) {
        held.push_back(connectTo(*listener));
    }
    connectTo(*listener);
    EXPECT_TRUE(closedByListener(held[0])) << "the seventeenth takes the place of the one waiting longest";

    // The second oldest is still served.
    held[1]->write("GET /favicon.ico HTTP/1.1\r\n\r\n");
    // This head is sent after the first socket was closed, so a reply shows that only the oldest
    // had to go.
    ASSERT_TRUE(spinUntil([&] { return held[1]->bytesAvailable() > 0; }));
    EXPECT_TRUE(held[1]->readAll().startsWith("HTTP/1.1 404 "));
    // A request for another path gets its 404 without ending the wait for the redirect.
    EXPECT_FALSE(listener->isFinished());
}

TEST_F(LoopbackListener, AConnectionHasAFewSecondsForItsRequestHead)
{
    EXPECT_EQ(LoopbackRedirectListener::defaultHeadTimeout, 5s);
    // None of the three has the empty line that ends a head. The second already carries the right
    // path and state, so a listener that acted on the request line alone would finish here.
    for (const QByteArray &sent : {QByteArray(), "GET /oauth/google?state=" + state.toLatin1() + "&code=c HTTP/1.1\r\n",
                                   QByteArray("GET /favicon.ico HTTP/1.1\n")}) {
        const auto listener = listening(100ms);
        QTcpSocket *client = connectTo(*listener, sent);
        EXPECT_TRUE(closedByListener(client)) << sent.toStdString();
        EXPECT_FALSE(listener->isFinished()) << "the wait goes on";
    }
}

TEST_F(LoopbackListener, ARequestHeadWithBareLineFeedsIsRead)
{
    const auto listener = listening(LoopbackRedirectListener::defaultHeadTimeout);
    QTcpSocket *browser = connectTo(*listener, "GET /oauth/google?state=" + state.toLatin1() + "&code=lf HTTP/1.1\n\n");
    EXPECT_EQ(codeOf(runTask(listener->waitForRedirect(30s))), QStringLiteral("lf"));
    ASSERT_TRUE(spinUntil([browser] { return browser->bytesAvailable() > 0; }));
    // The reply's own lines end in CRLF even though the request used bare line feeds.
    EXPECT_TRUE(browser->readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}
