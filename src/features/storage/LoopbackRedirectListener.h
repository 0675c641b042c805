#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace kestrik {

// Receives the browser's redirect at the end of a sign-in in the system browser: a minimal
// HTTP server on 127.0.0.1 only, at a port the system picks. The first GET of the callback
// path ends the wait: the browser gets a short page saying the tab can be closed, and the
// listener stops accepting. Other requests (a favicon, a speculative connection that never
// sends anything) are answered with 404 or left alone, and don't end the wait.
//
// Main thread. Whoever waits owns the listener; delete it with deleteLater().
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackRedirectListener(QString callbackPath, QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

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
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, QByteArray status, const QByteArray &page);
    void finish(std::optional<QUrl> callback);

    QString m_callbackPath;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads; // what each connection sent so far
    bool m_finished = false;
    std::optional<QUrl> m_callback;
};

} // namespace kestrik
