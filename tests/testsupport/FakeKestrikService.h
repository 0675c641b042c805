#pragma once

#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kestrik::test {

class TestCertificate;

// One request as the fake received it.
struct RecordedRequest
{
    std::string method;
    std::string path;   // decoded path, e.g. "/api/v2/team/1/space"
    std::string target; // the raw request target, still escaped, with its query
    std::string rawQuery;
    std::vector<std::pair<std::string, std::string>> queryItems; // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // empty for a multipart form, whose parts are in multipartFiles
    std::vector<std::pair<std::string, std::string>> multipartFiles; // (file name, content) of each file part
    std::chrono::steady_clock::time_point receivedAt; // when its headers had arrived

    [[nodiscard]] std::optional<std::string> header(const std::string &name) const;
};

// How a reply ends the connection before sending anything: the request has been handled
// (and recorded) but the client hears nothing back.
enum class Hangup
{
    None,
    Close, // an orderly close (FIN)
    Reset, // a reset (RST)
};

// One scripted reply.
struct FakeReply
{
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0}; // before answering; cut short when the fake stops
    // Sends the headers and this many bytes of the body, then drops the connection.
    std::optional<std::size_t> dropAfterBytes;
    // Ends the connection without a single byte of reply.
    Hangup hangup = Hangup::None;
    // Sends the body again and again, chunked, for as long as the client reads.
    bool endless = false;

    static FakeReply json(std::string body, int status = 200)
    {
        FakeReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    FakeReply &withHeader(std::string name, std::string value)
    {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    static FakeReply hangingUp(Hangup how)
    {
        FakeReply r;
        r.hangup = how;
        return r;
    }
};

using FakeHandler = std::function<FakeReply(const RecordedRequest &)>;

// A loopback fake of the service's REST API on 127.0.0.1, served from its own threads.
// Replies are scripted per method and path; every request is recorded.
// An unscripted request gets 404 with an error body.
class FakeKestrikService
{
public:
    // Listens on an ephemeral port, or on `port` when given; speaks https with `tls` when
    // given (which must outlive the fake).
    explicit FakeKestrikService(std::optional<int> port = std::nullopt, const TestCertificate *tls = nullptr);
    ~FakeKestrikService();

    FakeKestrikService(const FakeKestrikService &) = delete;
    FakeKestrikService &operator=(const FakeKestrikService &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QUrl origin() const;  // http://127.0.0.1:<port> (https with a certificate)
    [[nodiscard]] QUrl apiRoot() const; // http://127.0.0.1:<port>/api/v2 (https with a certificate)

    // Every request to `method` `path` (the decoded path below the API root, e.g.
    // "team/1/space") gets `reply`.
    void on(const std::string &method, const std::string &path, FakeReply reply);
    // Replies in order; the last one repeats.
    void onSequence(const std::string &method, const std::string &path, std::vector<FakeReply> replies);
    void onHandler(const std::string &method, const std::string &path, FakeHandler handler);
    // Answers every request that nothing else matches.
    void onAnything(FakeHandler handler);

    // Delay added before every reply.
    void setLatency(std::chrono::milliseconds latency);

    // From now on, the requests `which` picks are recorded and then wait, unanswered, until
    // release() (or the fake's stop).
    void hold(std::function<bool(const RecordedRequest &)> which);
    // Answers the requests held, and holds no more.
    void release();

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requestsTo(const std::string &method, const std::string &path) const;
    [[nodiscard]] std::size_t requestCount() const;
    [[nodiscard]] int inFlight() const { return m_inFlight.load(); }
    // Bytes of endless bodies that went out before their clients stopped reading.
    [[nodiscard]] std::size_t endlessBytesSent() const { return m_endlessBytesSent.load(); }
    [[nodiscard]] int maxInFlight() const { return m_maxInFlight.load(); }
    void clearRecords();

    void stop();

private:
    struct Route
    {
        std::vector<FakeReply> replies;
        std::size_t next = 0;
        FakeHandler handler;
    };

    FakeReply replyFor(const RecordedRequest &request);
    void waitFor(std::chrono::milliseconds delay);
    std::string routeKey(const std::string &method, const std::string &path) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::string, Route> m_routes;
    FakeHandler m_fallback;
    std::function<bool(const RecordedRequest &)> m_hold;
    std::chrono::milliseconds m_latency{0};
    std::vector<RecordedRequest> m_records;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
    std::atomic<std::size_t> m_endlessBytesSent{0};
};

} // namespace kestrik::test
