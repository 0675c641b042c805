#pragma once

// The service the desktop roads talk to: a loopback fake with a small account on it, the token
// and the names the roads type into the app, and a gate that holds replies back while a test
// looks.

#include "testsupport/FakeKestrikService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrik::test {

inline const QString token = QStringLiteral("ks_e2e_4f1d2c3b5a6978");
inline const QString workspaceName = QStringLiteral("Baker Property");
inline const QString listName = QStringLiteral("Maintenance");
// What the header's location button shows with the list chosen: its space and its name.
inline const QString listPath = QStringLiteral("Operations › Maintenance");
inline const QString taskName = QStringLiteral("Call the plumber");
inline const QString taskDescription = QStringLiteral("The kitchen tap drips since Monday.");
inline const QStringList bulkNames{QStringLiteral("Order the spare parts"), QStringLiteral("Book the van"),
                                   QStringLiteral("Tell the tenants")};
// The line the service refuses the first time.
inline const QString flakyName = bulkNames.at(1);

// Holds replies back until the test lets them go, so a state that lasts only as long as a
// request is in flight ("Creating …") stays on screen to be seen.
class ReplyGate
{
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // On the fake's threads.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_closed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
};

// A small, realistic account on the fake service: one user, one workspace with one space
// (with its statuses and two tags) and one list outside any folder with two members and no
// custom fields.
// Creating a task answers with its id and address; the flaky line fails the first time, and
// when asked, the rate limit turns the very first creation away (429, "Retry-After: 1" unless
// told otherwise).
class RoadService
{
public:
    explicit RoadService(int port)
        : m_fake(port)
    {
        m_fake.on("GET", "user",
                  FakeReply::json(R"({"user":{"id":7001,"username":"Robin Baker","email":"robin@example.com",)"
                                  R"("color":"#7b68ee","initials":"RB"}})"));
        m_fake.on("GET", "team",
                  FakeReply::json(R"({"teams":[{"id":"301","name":"Baker Property","color":"#40bc86"}]})"));
        m_fake.on("GET", "team/301/space",
                  FakeReply::json(R"({"spaces":[{"id":"501","name":"Operations","archived":false,"statuses":[)"
                                  R"({"status":"to do","color":"#d3d3d3","type":"open"},)"
                                  R"({"status":"in progress","color":"#4194f6","type":"custom"},)"
                                  R"({"status":"complete","color":"#6bc950","type":"closed"}]}]})"));
        m_fake.on("GET", "space/501/folder", FakeReply::json(R"({"folders":[]})"));
        m_fake.on("GET", "space/501/list",
                  FakeReply::json(R"({"lists":[{"id":"901","name":"Maintenance","archived":false}]})"));
        m_fake.on("GET", "list/901",
                  FakeReply::json(R"({"id":"901","name":"Maintenance","statuses":[)"
                                  R"({"status":"to do","color":"#d3d3d3","type":"open"},)"
                                  R"({"status":"in progress","color":"#4194f6","type":"custom"},)"
                                  R"({"status":"complete","color":"#6bc950","type":"closed"}]})"));
        m_fake.on("GET", "list/901/member",
                  FakeReply::json(R"({"members":[{"id":7001,"username":"Robin Baker","email":"robin@example.com"},)"
                                  R"({"id":7002,"username":"Alex Kim","email":"alex@example.com"}]})"));
        m_fake.on("GET", "space/501/tag", FakeReply::json(R"({"tags":[{"name":"plumbing"},{"name":"urgent"}]})"));
        m_fake.on("GET", "list/901/field", FakeReply::json(R"({"fields":[]})"));
        m_fake.on("GET", "team/301/task", FakeReply::json(R"({"tasks":[],"last_page":true})"));
        m_fake.onHandler("POST", "list/901/task", [this](const RecordedRequest &request) { return create(request); });
    }

    ~RoadService()
    {
        // A held reply would keep the fake's thread from ending.
        m_gate.open();
        m_fake.stop();
    }

    [[nodiscard]] FakeKestrikService &fake() { return m_fake; }
    [[nodiscard]] ReplyGate &createGate() { return m_gate; }

    [[nodiscard]] static QString taskURL(const QString &id)
    {
        return QStringLiteral("https://app.kestrik.example/t/") + id;
    }

    // The names of the task creations received, in order.
    [[nodiscard]] QStringList createdNames() const
    {
        QStringList names;
        for (const RecordedRequest &request : m_fake.requestsTo("POST", "list/901/task")) {
            names << bodyOf(request).value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // The service refuses the first creation of `name` too, as it does the flaky line's.
    void refuseOnce(const QString &name) { refuse(name, 1); }

    // The service refuses the next `times` creations of `name`, as while it is down.
    void refuse(const QString &name, int times)
    {
        std::lock_guard lock(m_mutex);
        m_refusals[name] = times;
    }

    // Answers the first creation with 429 and "Retry-After: <seconds>".
    void rateLimitFirstCreation(int seconds = 1)
    {
        std::lock_guard lock(m_mutex);
        m_rateLimitFirst = true;
        m_retryAfter = seconds;
    }

    // When the rate limit turned the first creation away.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> rateLimitedAt()
    {
        std::lock_guard lock(m_mutex);
        return m_rateLimitedAt;
    }

    [[nodiscard]] static QJsonObject bodyOf(const RecordedRequest &request)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

    // The id of the last task created under `name`; empty when none was.
    [[nodiscard]] QString idOf(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_ids.find(name);
        return found != m_ids.end() ? found->second : QString();
    }

private:
    FakeReply create(const RecordedRequest &request)
    {
        m_gate.pass();
        const QString name = bodyOf(request).value(QStringLiteral("name")).toString();
        std::lock_guard lock(m_mutex);
        if (m_rateLimitFirst && !m_rateLimitedAt) {
            m_rateLimitedAt = std::chrono::steady_clock::now();
            return FakeReply::json(R"({"err":"Rate limit reached","ECODE":"APP_002"})", 429)
                .withHeader("Retry-After", std::to_string(m_retryAfter));
        }
        if (const auto refusal = m_refusals.find(name); refusal != m_refusals.end() && refusal->second > 0) {
            --refusal->second;
            return FakeReply::json(R"({"err":"Internal error, try again","ECODE":"TASK_500"})", 500);
        }
        const QString id = QStringLiteral("86e2%1").arg(++m_lastTask, 4, 10, QLatin1Char('0'));
        m_ids[name] = id;
        QJsonObject task{{QStringLiteral("id"), id},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("url"), taskURL(id)},
                         {QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("to do")}}}};
        return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
    }

    FakeKestrikService m_fake;
    ReplyGate m_gate;
    std::mutex m_mutex;
    int m_lastTask = 0;
    bool m_rateLimitFirst = false;
    int m_retryAfter = 1;
    std::optional<std::chrono::steady_clock::time_point> m_rateLimitedAt;
    std::map<QString, int> m_refusals{{flakyName, 1}};
    std::map<QString, QString> m_ids;
};

} // namespace kestrik::test
