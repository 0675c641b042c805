#pragma once

// A client of the loopback fake with a token and a sleeper that never sleeps, and a gate
// that holds the fake's replies until a test opens it.

#include "api/KestrikClient.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kestrik::test {

inline std::shared_ptr<KestrikClient> loopbackClient(const FakeKestrikService &fake)
{
    KestrikClient::Options options;
    options.sleeper = std::make_shared<FakeSleeper>();
    auto session = std::make_shared<HttpSession>();
    return KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_token")), session, session,
                                 fake.apiRoot(), options);
}

// Replies wait at the gate (on the fake's threads) until open() is called. Open every gate
// before the fake stops, or the fake waits for ever.
class ReplyGate
{
public:
    FakeHandler holding(FakeReply reply)
    {
        return [this, reply](const RecordedRequest &) {
            std::unique_lock lock(m_mutex);
            m_opened.wait(lock, [this] { return m_open; });
            return reply;
        };
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace kestrik::test
