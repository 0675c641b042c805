// Streams a large file through the attachment upload to a loopback server that reads and
// discards the body, then sends the same file with curl to the same server, and compares:
//
//   upload_bench [size-in-MiB=1024] [work-folder=$TMPDIR]
//
// Printed: our peak RSS growth during the upload, the time to write the multipart body
// file, and the send throughput of both clients as the server saw it (from the end of the
// request headers to the last body byte), plus the end-to-end times.

#include "BenchFiles.h"
#include "api/NetworkSetup.h"
#include "api/AttachmentUploader.h"
#include "api/MultipartBody.h"
#include "auth/StaticTokenAuth.h"
#include "support/PrivateTempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <QCoroTask>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

namespace {

// What the server saw of one request. serve() appends one per request whose headers arrived in
// full, in the order the connections were served.
struct Received
{
    std::string userAgent;
    long long bodyBytes = 0;
    double sendSeconds = 0; // end of headers to last body byte
};

// A blocking HTTP/1.1 server on 127.0.0.1, one connection at a time: reads the headers,
// answers "Expect: 100-continue", reads and drops Content-Length bytes, replies with a
// small attachment and closes.
class DiscardServer
{
public:
    // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
    // it back. The thread starts last because run() uses m_listener; a client connecting before
    // the first accept waits in the listen backlog.
    DiscardServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 16) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The flag is set before the shutdown, so when the blocked accept returns with an error, run()
    // sees it and leaves its loop. The join then keeps the members alive until the thread is done
    // with them.
    ~DiscardServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    int port() const { return m_port; }

    // Returns a copy made under the lock, since the server thread may append at the same time.
    std::vector<Received> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run()
    {
        // One 1 MiB buffer on the heap serves all connections in turn. It belongs to this process,
        // so it is allocated once and not per request.
        std::vector<char> buffer(1 << 20);
        while (!m_stopping) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            serve(connection, buffer);
            ::close(connection);
        }
    }

    // Expects the name in lower case and without the colon. The search runs on a lowered copy,
    // while the value is cut from the original, so its case survives. The leading line break stops
    // a match in the middle of another header. Returns an empty string when the header is absent.
    static std::string headerValue(const std::string &head, const std::string &name)
    {
        std::string lower = head;
        for (char &c : lower) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        const auto at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) {
            return {};
        }
        // The 3 skips the two line break characters and the colon. For "expect" found at 50, the
        // search for the value starts at 59, just after the colon.
        const auto start = head.find_first_not_of(' ', at + name.size() + 3);
        return head.substr(start, head.find("\r\n", start) - start);
    }

    void serve(int connection, std::vector<char> &buffer)
    {
        std::string head;
        std::size_t end = std::string::npos;
        // Reads until the blank line that ends the headers. The last read may also bring the first
        // body bytes. A client that closes before that point leaves no record.
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            const auto n = ::recv(connection, buffer.data(), 4096, 0);
            if (n <= 0) {
                return;
            }
            head.append(buffer.data(), std::size_t(n));
        }
        const auto headersDone = Clock::now();
        Received record;
        record.userAgent = headerValue(head, "user-agent");
        const std::string lengthText = headerValue(head, "content-length");
        const long long length = std::strtoll(lengthText.c_str(), nullptr, 10);
        // curl asks for this with large bodies and holds the body back for a while when no answer
        // comes. Replying at once keeps that wait out of sendSeconds, as the clock is already
        // running.
        if (!headerValue(head, "expect").empty()) {
            const char *proceed = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(connection, proceed, std::strlen(proceed), MSG_NOSIGNAL);
        }
        // Body bytes that came along with the headers count too: with 300 bytes in head and the
        // blank line found at 196, 100 of them are body.
        long long got = static_cast<long long>(head.size() - (end + 4));
        while (got < length) {
            const auto n = ::recv(connection, buffer.data(), buffer.size(), 0);
            // On an early close or an error the record is still stored, with the bytes that did
            // arrive.
            if (n <= 0) {
                break;
            }
            got += n;
        }
        record.bodyBytes = got;
        record.sendSeconds = std::chrono::duration<double>(Clock::now() - headersDone).count();
        {
            // Stored before the reply goes out, so once a client has its answer, received()
            // already includes its record.
            std::lock_guard lock(m_mutex);
            m_received.push_back(record);
        }
        // uploadOnce compares the parsed id with "bench-1", so the two must change together.
        const std::string body = R"({"id":"bench-1","title":"payload.bin"})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int m_listener = -1;
    int m_port = 0;
    // Written by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::vector<Received> m_received;
};

struct UploadOutcome
{
    bool ok = false;
    double seconds = 0;
};

// Client and source are taken by value so the coroutine owns them across its suspension. The
// outcome is a local of main, which stays valid because main sits in app.exec() until quit() is
// called here. Failures are caught, so both paths reach that quit(); ok then stays false.
QCoro::Task<void> uploadOnce(std::shared_ptr<KestrikClient> client, QString source, UploadOutcome *outcome)
{
    QElapsedTimer total;
    total.start();
    try {
        const ApiPath path =
            ApiPath(QStringLiteral("task")).id(QStringLiteral("bench")).add(QStringLiteral("attachment"));
        const TaskAttachment attachment =
            co_await AttachmentUploader(client).uploadFromFile(path, source, QStringLiteral("payload.bin"));
        outcome->ok = attachment.id == QStringLiteral("bench-1");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "upload failed: %s\n", error.what());
    }
    outcome->seconds = double(total.nsecsElapsed()) / 1e9;
    QCoreApplication::quit();
}

// Gives 0 for a zero duration instead of dividing by it. For example, 1073741824 bytes in 2 s are
// 512 MiB/s.
double mibPerSecond(long long bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

} // namespace

// Times the body file write alone, then our upload, then curl, one after the other so they do not
// compete. Exits with 0 when both goals are met, 1 when a run failed and 2 when a goal was missed.
int main(int argc, char **argv)
{
    initializeNetworking();
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const qint64 size = mib * 1024 * 1024;

    DiscardServer server;
    const QString source = bench::makeSourceFile(folder + QStringLiteral("/upload-bench-source.bin"), size);
    const QString apiRoot = QStringLiteral("http://127.0.0.1:%1/api/v2").arg(server.port());
    std::printf("file: %lld MiB, server: %s\n", static_cast<long long>(mib), qPrintable(apiRoot));

    // The body file alone, as each attempt writes it (same function, same thread kind).
    QElapsedTimer timer;
    timer.start();
    const QString body
        = MultipartBody::writeMultipartBody(MultipartBody::newBoundary(), QStringLiteral("payload.bin"), source);
    const double writeSeconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(body);

    auto uploads = std::make_shared<HttpSession>(HttpSessionConfiguration::uploads());
    auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_bench")),
                                        std::make_shared<HttpSession>(), uploads, QUrl(apiRoot));

    // The baseline and the peak reset come right before the upload, so memory used for making the
    // source file and the trial body file does not count as growth.
    const long long rssBefore = bench::statusKiB("VmRSS:");
    bench::resetPeakRss();
    UploadOutcome outcome;
    // Started from inside the event loop, because a quit() issued before exec() would be lost and
    // the loop would never end.
    QTimer::singleShot(0, &app, [&] { uploadOnce(client, source, &outcome); });
    app.exec();
    const long long peak = bench::statusKiB("VmHWM:");

    timer.restart();
    // Blocks until curl exits, and returns a negative value if curl cannot start or crashes, which
    // the check below also treats as a failure.
    const int curlStatus = QProcess::execute(QStringLiteral("curl"),
                                             {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                              QStringLiteral("-F"), QStringLiteral("attachment=@") + source,
                                              apiRoot + QStringLiteral("/task/bench/attachment")});
    const double curlSeconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(source);

    const auto received = server.received();
    // Exactly two records are required because they are told apart by position: ours first, curl
    // second. An additional attempt by either client would shift or blur that order.
    if (!outcome.ok || curlStatus != 0 || received.size() != 2) {
        std::fprintf(
            stderr, "run failed (ours ok=%d, curl exit %d, %zu requests)\n", outcome.ok, curlStatus, received.size());
        return 1;
    }
    const Received &ours = received[0];
    const Received &theirs = received[1];
    const double ourRate = mibPerSecond(ours.bodyBytes, ours.sendSeconds);
    const double curlRate = mibPerSecond(theirs.bodyBytes, theirs.sendSeconds);
    // Both readings are in KiB, so a rise of 20480 KiB prints as 20.0 MiB.
    const double growthMiB = double(peak - rssBefore) / 1024.0;

    std::printf("peak RSS growth during uploadFromFile: %.1f MiB (goal <= 32)\n", growthMiB);
    std::printf("body file write: %.2f s (%.0f MiB/s)\n", writeSeconds, mibPerSecond(size, writeSeconds));
    std::printf("our send: %lld bytes in %.2f s = %.0f MiB/s (end to end %.2f s, body file included)\n",
                ours.bodyBytes, ours.sendSeconds, ourRate, outcome.seconds);
    std::printf("curl send: %lld bytes in %.2f s = %.0f MiB/s (end to end %.2f s)\n", theirs.bodyBytes,
                theirs.sendSeconds, curlRate, curlSeconds);
    std::printf("send throughput ratio: %.2f x curl (goal >= 0.9)\n", curlRate > 0 ? ourRate / curlRate : 0);
    // Counts upload body files still in the private temp folder after the run. It is printed for
    // information and does not affect the exit code.
    std::printf("leftover body files: %lld\n",
                static_cast<long long>(QDir(PrivateTempFiles::directory())
                                           .entryList({QStringLiteral("kestrikbar-upload-*")}, QDir::Files)
                                           .size()));
    // The rate goal is relative to curl in the same run: with curl at 1000 MiB/s, 950 passes and
    // 890 gives exit code 2.
    return (growthMiB <= 32 && ourRate >= 0.9 * curlRate) ? 0 : 2;
}
