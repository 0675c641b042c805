/*
 * Runs an HTTP or HTTPS server on loopback that answers from scripts set by a test. One shared
 * handler takes a request through its steps: count it, record it, hold it if asked, choose a
 * reply, wait out the delay, then answer, hang up, cut the body short or stream on. It runs on the
 * server's worker threads while the test calls from its own, so scripts, records and the stop flag
 * are guarded by m_mutex and the counters are atomic. Held and delayed requests sleep on
 * m_stopped, which stop() wakes before it joins the listening thread.
 */
#include "testsupport/FakeKestrikService.h"

#include "testsupport/TestCertificate.h"

#include <httplib.h>

#include <stdexcept>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrik::test {

namespace {
// Ends in a slash, so a path with this prefix cut off has no leading slash, which is the form the
// route keys use.
constexpr const char *apiPrefix = "/api/v2/";

std::string lower(std::string text)
{
    for (char &c : text) {
        // std::tolower is undefined for negative values, which a plain char above 127 may be,
        // hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Keeps order and duplicates, which a map would lose. "a=1&b" gives ("a", "1") and ("b", ""), and
// an empty query gives no items.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string &raw)
{
    std::vector<std::pair<std::string, std::string>> items;
    std::size_t start = 0;
    while (start <= raw.size() && !raw.empty()) {
        const std::size_t end = std::min(raw.find('&', start), raw.size());
        const std::string pair = raw.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        const std::string name = eq == std::string::npos ? pair : pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        // Decoding comes after the split, so an escaped "&" or "=" stays inside its name or value.
        // The false leaves "+" as it is instead of turning it into a space.
        items.emplace_back(httplib::detail::decode_url(name, false), httplib::detail::decode_url(value, false));
        start = end + 1;
        if (end == raw.size()) {
            break;
        }
    }
    return items;
}
int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    // No real port is -1, so a socket of another family never matches in hangUp().
    return -1;
}

// The connection with these two ports ends now, before the server writes anything on it.
// The server still holds the descriptor: it is pointed at /dev/null, so that its later
// writes fail quietly (no SIGPIPE) and its own close releases nothing of another's.
void hangUp(int localPort, int remotePort, Hangup how)
{
    rlimit limit{};
    // Descriptors are tried one by one from 3, past the standard streams. The cap of 65536 keeps
    // the scan short where the process's limit is huge.
    const int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? int(std::min<rlim_t>(limit.rlim_cur, 65536)) : 1024;
    for (int fd = 3; fd < highest; ++fd) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // The order of the ports picks the server's end: with the server on 8080 and the client on
        // 50000, only that end has local 8080 and peer 50000. A client socket in this same process
        // has them reversed and is passed over, as are files and listening sockets, for which one
        // of the calls fails.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
            || portOf(local) != localPort || portOf(peer) != remotePort) {
            continue;
        }
        if (how == Hangup::Reset) {
            // Lingering for zero seconds makes the close send a reset instead of an orderly end.
            // It must be set before dup2(), which does the closing.
            const linger abortive{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(nowhere, fd); // closes the connection's socket
        close(nowhere);
        return;
    }
    throw std::logic_error("the fake could not find the connection to hang up");
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string &name) const
{
    // Header names are compared without regard to case, and the first match wins when a header was
    // sent more than once.
    for (const auto &[key, value] : headers) {
        if (lower(key) == lower(name)) {
            return value;
        }
    }
    return std::nullopt;
}

FakeKestrikService::FakeKestrikService(std::optional<int> port, const TestCertificate *tls)
    : m_server(tls ? std::make_unique<httplib::SSLServer>(tls->x509(), tls->privateKey())
                   : std::make_unique<httplib::Server>())
    , m_tls(tls != nullptr)
{
    // Qt opens several connections per host and keeps them alive: give every connection
    // a worker of its own so none waits behind an idle one.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An idle connection is given up after 2 s, which frees its worker.
    m_server->set_keep_alive_timeout(2);
    // A client on a busy machine may leave a large reply unread for seconds: the fake waits as
    // long as the client's own idle limit before it gives up writing, rather than cutting the
    // reply short after the library's 5 s.
    m_server->set_write_timeout(60);
    m_server->set_payload_max_length(std::numeric_limits<std::size_t>::max());

    const auto handle = [this](const httplib::Request &req, httplib::Response &res) {
        const int now = ++m_inFlight;
        int seen = m_maxInFlight.load();
        // Raises the maximum without a lock. A failed exchange reloads `seen`: if this thread has
        // 3 and another has just stored 4, the loop ends with 4 kept.
        while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
        }

        RecordedRequest record;
        record.receivedAt = std::chrono::steady_clock::now();
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        const auto q = req.target.find('?');
        record.rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        record.queryItems = parseQuery(record.rawQuery);
        for (const auto &[key, value] : req.headers) {
            // The library adds these four itself to describe the connection; the client never sent
            // them.
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT") {
                record.headers.emplace_back(key, value);
            }
        }
        record.body = req.body;
        for (const auto &[field, file] : req.files) {
            record.multipartFiles.emplace_back(file.filename, file.content);
        }
        {
            // Recorded before it waits, so a test can see a held request in requests(). The wait
            // gives up m_mutex while it sleeps, but `m_hold` itself is called with it locked and
            // so must not call back into the fake's locking methods.
            std::unique_lock lock(m_mutex);
            m_records.push_back(record);
            if (m_hold && m_hold(record)) {
                m_stopped.wait(lock, [this] { return m_stopping || !m_hold; });
            }
        }

        // Called with m_mutex free, since replyFor() locks it again.
        FakeReply reply = replyFor(record);
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(m_mutex);
            // The two delays add up: a latency of 50 ms and a reply delay of 200 ms make 250 ms.
            delay = m_latency + reply.delay;
        }
        waitFor(delay);

        // A hangup is tested first, then endless, then dropAfterBytes, so the earlier one decides
        // when a reply sets several.
        if (reply.hangup != Hangup::None) {
            hangUp(m_port, req.remote_port, reply.hangup);
            --m_inFlight;
            return;
        }
        res.status = reply.status;
        for (const auto &[key, value] : reply.headers) {
            res.set_header(key, value);
        }
        if (reply.endless) {
            // The library calls this after the handler has returned, so the body is captured by
            // copy. The stop flag is read before each chunk, as otherwise a client that keeps
            // reading would keep the worker busy through stop().
            res.set_chunked_content_provider(reply.contentType, [this, body = reply.body](std::size_t, httplib::DataSink &sink) {
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping) {
                        return false;
                    }
                }
                if (!sink.write(body.data(), body.size())) {
                    return false; // the client went away
                }
                m_endlessBytesSent += body.size();
                return true;
            });
        } else if (reply.dropAfterBytes) {
            const std::string body = reply.body;
            const std::size_t limit = std::min(*reply.dropAfterBytes, body.size());
            // The full length is announced but only `limit` bytes follow, so the client can tell
            // the body is short. For 10 bytes with a limit of 4, the first call writes 4 and the
            // next, at offset 4, returns false. A limit of 50 is cut to 10 and the whole body goes
            // out.
            res.set_content_provider(body.size(), reply.contentType,
                                     [body, limit](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         if (offset < limit) {
                                             sink.write(body.data() + offset, limit - offset);
                                             return true;
                                         }
                                         return false; // drops the connection mid-body
                                     });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
        // Counts down once the reply is chosen; the library writes it after this returns.
        --m_inFlight;
    };
    // The pattern matches any path, so the choice of reply is left to replyFor().
    for (const char *method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        const std::string m = method;
        if (m == "GET") {
            m_server->Get(".*", handle);
        } else if (m == "POST") {
            m_server->Post(".*", handle);
        } else if (m == "PUT") {
            m_server->Put(".*", handle);
        } else if (m == "DELETE") {
            m_server->Delete(".*", handle);
        } else {
            m_server->Patch(".*", handle);
        }
    }

    // Binding happens here and not in the thread, so a failure throws to the caller and m_port is
    // known before anything is served.
    if (port) {
        if (!m_server->bind_to_port("127.0.0.1", *port)) {
            throw std::runtime_error("The fake service could not listen on port " + std::to_string(*port));
        }
        m_port = *port;
    } else {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            throw std::runtime_error("The fake service could not listen");
        }
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Returns only once the server is running, so that a stop() right afterwards has a running
    // server to stop.
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeKestrikService::~FakeKestrikService()
{
    stop();
}

void FakeKestrikService::stop()
{
    {
        // Set under the mutex so that a handler between testing the flag and falling asleep cannot
        // miss the wake-up. Handlers must wake before the join, or it would wait on held requests.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
    // Lets stop() be called again, as the destructor does after an explicit stop().
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QUrl FakeKestrikService::origin() const
{
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port));
}

QUrl FakeKestrikService::apiRoot() const
{
    return QUrl(origin().toString() + QStringLiteral("/api/v2"));
}

std::string FakeKestrikService::routeKey(const std::string &method, const std::string &path) const
{
    return method + " " + path;
}

void FakeKestrikService::on(const std::string &method, const std::string &path, FakeReply reply)
{
    onSequence(method, path, {std::move(reply)});
}

void FakeKestrikService::onSequence(const std::string &method, const std::string &path, std::vector<FakeReply> replies)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier script for this method and path and starts its sequence from the first
    // reply.
    m_routes[routeKey(method, path)] = Route{std::move(replies), 0, nullptr};
}

void FakeKestrikService::onHandler(const std::string &method, const std::string &path, FakeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[routeKey(method, path)] = Route{{}, 0, std::move(handler)};
}

void FakeKestrikService::onAnything(FakeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

void FakeKestrikService::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_latency = latency;
}

void FakeKestrikService::hold(std::function<bool(const RecordedRequest &)> which)
{
    std::lock_guard lock(m_mutex);
    // Requests already held stay held when a new predicate replaces the old one, since they wait
    // for it to be empty.
    m_hold = std::move(which);
}

void FakeKestrikService::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = nullptr;
    }
    // Held requests share this condition with stop() and with delays; a delayed reply wakes too,
    // finds the fake not stopping and sleeps on.
    m_stopped.notify_all();
}

// Looks up "GET team/1/space" for a GET of "/api/v2/team/1/space"; a path outside the API root is
// looked up whole, with its leading slash. The fallback is asked only when no route exists, so a
// route with an empty sequence gets the 404.
FakeReply FakeKestrikService::replyFor(const RecordedRequest &request)
{
    FakeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        std::string relative = request.path;
        if (relative.rfind(apiPrefix, 0) == 0) {
            relative = relative.substr(std::string(apiPrefix).size());
        }
        const auto it = m_routes.find(routeKey(request.method, relative));
        if (it != m_routes.end()) {
            Route &route = it->second;
            if (route.handler) {
                handler = route.handler;
            } else if (!route.replies.empty()) {
                // With two replies, successive requests get indexes 0, 1, 1, 1.
                const std::size_t index = std::min(route.next, route.replies.size() - 1);
                ++route.next;
                return route.replies[index];
            }
        } else {
            handler = m_fallback;
        }
    }
    // The handler was copied out and runs unlocked, so it may call the fake's own methods. Several
    // workers may run it at once.
    if (handler) {
        return handler(request);
    }
    return FakeReply::json(R"({"err":"Route not found","ECODE":"FAKE_404"})", 404);
}

void FakeKestrikService::waitFor(std::chrono::milliseconds delay)
{
    if (delay.count() <= 0) {
        return;
    }
    std::unique_lock lock(m_mutex);
    // Sleeps for the delay but returns early once the fake is stopping.
    m_stopped.wait_for(lock, delay, [this] { return m_stopping; });
}

std::vector<RecordedRequest> FakeKestrikService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<RecordedRequest> FakeKestrikService::requestsTo(const std::string &method, const std::string &path) const
{
    std::vector<RecordedRequest> out;
    std::lock_guard lock(m_mutex);
    for (const auto &r : m_records) {
        // Takes the path below the API root, as on() does, and puts the prefix back to compare
        // with the recorded one.
        if (r.method == method && r.path == apiPrefix + path) {
            out.push_back(r);
        }
    }
    return out;
}

std::size_t FakeKestrikService::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

void FakeKestrikService::clearRecords()
{
    std::lock_guard lock(m_mutex);
    // Scripts, sequence positions and counters stay as they are.
    m_records.clear();
}

} // namespace kestrik::test
