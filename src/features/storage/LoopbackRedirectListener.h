#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTcpSocket;
class QTimer;

namespace kestrik {

// Receives the browser's redirect at the end of a sign-in in the system browser: a minimal
// HTTP server on 127.0.0.1 only, at a port the system picks. The first GET of the callback
// path that carries this sign-in's state ends the wait: the browser gets a short page
// saying the tab can be closed, and the listener stops accepting. A callback with another
// state (or none) gets 400, other requests (a favicon) 404, and neither ends the wait.
//
// Any local process can connect, so no connection may hold the listener: each has a few
// seconds to send its request head, and when all 16 places are taken the connection that
// has waited longest makes way for the new one.
//
// Main thread. Whoever waits owns the listener; delete it with deleteLater().
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    // How long a connection may take to send its whole request head.
    static constexpr std::chrono::milliseconds defaultHeadTimeout{std::chrono::seconds(5)};
    // Browsers open a few connections ahead of need; more than this at once is not a browser.
    static constexpr qsizetype connectionLimit = 16;

    // `state`: the value the answer's "state" item must have.
    LoopbackRedirectListener(QString callbackPath, QString state, QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    // For connections accepted from now on.
    void setHeadTimeout(std::chrono::milliseconds timeout) { m_headTimeout = timeout; }

    // Opens the port. False when none could be opened; errorString() says why.
    bool listen();
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

    // "http://127.0.0.1:<port>" and the callback path, once listening.
    [[nodiscard]] QUrl redirectURI() const;

    // The address the browser was sent back to (the redirect URI with the query the
    // authorization server added), or none when cancel() came first or `limit` passed.
    QCoro::Task<std::optional<QUrl>> waitForRedirect(std::chrono::milliseconds limit);

    // Stops listening and ends the wait with none.
    void cancel();

    [[nodiscard]] bool isFinished() const noexcept { return m_finished; }

Q_SIGNALS:
    // The wait is over; emitted once, from the event loop.
    void finished();

private:
    // A connection whose request head has not all arrived.
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        QByteArray head;
        QTimer *deadline = nullptr; // the socket's child
    };

    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, QByteArray status, const QByteArray &page);
    // Closes a connection still waiting for its head.
    void drop(QTcpSocket *socket);
    QList<Connection>::iterator find(QTcpSocket *socket);
    // Takes the connection out of the waiting ones; false when it is not among them.
    bool release(QTcpSocket *socket);
    void finish(std::optional<QUrl> callback);

    QString m_callbackPath;
    QString m_state;
    std::chrono::milliseconds m_headTimeout = defaultHeadTimeout;
    QTcpServer m_server;
    QList<Connection> m_connections; // oldest first
    bool m_finished = false;
    std::optional<QUrl> m_callback;
};

} // namespace kestrik
