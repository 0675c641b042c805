/*
 * Lets a test push submission jobs through a real BackgroundSubmitQueue and KestrikClient and then
 * read what came of them. The constructor hands the queue callbacks that read or write the
 * harness's own public fields, so a test steers the run by changing settings, storedTokens or now,
 * and checks banner, the counters and the requests the fake recorded. The payload builders make
 * the jobs, settle() waits for them, and only then are the results ready to compare. The callbacks
 * hold a pointer to the harness, so the queue must not outlive it, and the destructor drains the
 * work first.
 */
#pragma once

// The submission engine wired to the loopback fake: a queue with its own upload queue,
// a recording notifier, an in-memory external store, a settable clock and a banner and
// badge the tests read. The fake creates tasks named as asked ("T1", "T2", … in arrival
// order) and accepts every attachment unless a test scripts otherwise.

#include "features/capture/BackgroundSubmitQueue.h"
#include "../LoopbackClient.h"
#include "testsupport/FakeStorageProvider.h"
#include "testsupport/RecordingSubmissionNotifier.h"
#include "testsupport/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kestrik::test {

// A token source that the test switches, like the app's active-account token.
class SwitchableAuth final : public AuthProvider
{
public:
    // The mutex guards the token because a test may switch it while a request is reading it. It is
    // mutable so that the const reader can lock it, and the reader hands out a copy, so no caller
    // keeps a reference to the guarded value. Setting std::nullopt leaves the source with no
    // token.
    explicit SwitchableAuth(QString token)
        : m_token(std::move(token))
    {
    }
    [[nodiscard]] std::optional<QString> authorizationValue() const override
    {
        std::lock_guard lock(m_mutex);
        return m_token;
    }
    void set(std::optional<QString> token)
    {
        std::lock_guard lock(m_mutex);
        m_token = std::move(token);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_token;
};

// Looks at the first file part only, and gives an empty string for a request without files, since
// front() on an empty list would be undefined.
inline std::string filenameOf(const RecordedRequest &request)
{
    return request.multipartFiles.empty() ? std::string() : request.multipartFiles.front().first;
}

// The message is pasted into the JSON as it stands, so it must not hold quotes or backslashes.
inline FakeReply serviceError(const std::string &message, int status = 500)
{
    return FakeReply::json(R"({"err":")" + message + R"(","ECODE":"X_1"})", status);
}

class SubmissionHarness
{
public:
    FakeKestrikService fake;
    ReplyGate gate;
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    std::shared_ptr<SwitchableAuth> activeAuth = std::make_shared<SwitchableAuth>(QStringLiteral("token-one"));
    std::shared_ptr<KestrikClient> client;
    AttachmentUploadQueue uploadQueue;
    std::shared_ptr<RecordingSubmissionNotifier> notifier = std::make_shared<RecordingSubmissionNotifier>();
    std::shared_ptr<FakeStorageProvider> store = std::make_shared<FakeStorageProvider>();
    AppSettings settings;
    std::map<std::int64_t, QString> storedTokens{{1, QStringLiteral("token-one")}, {2, QStringLiteral("token-two")}};
    std::optional<BackgroundJobResult> banner;
    int bannerWrites = 0;
    int badgeCalls = 0;
    PointInTime now = PointInTime::fromSecondsSince1970(1'700'000'000);
    std::atomic<int> createdCount{0};
    QTemporaryDir files;
    // Declared last so that it is destroyed first: its callbacks use the members above, and it
    // holds a plain pointer to uploadQueue.
    std::unique_ptr<BackgroundSubmitQueue> queue;

    SubmissionHarness()
    {
        KestrikClient::Options options;
        options.sleeper = sleeper;
        auto session = std::make_shared<HttpSession>();
        client = KestrikClient::create(activeAuth, session, session, fake.apiRoot(), options);
        settings.activeAccountID = 1;

        BackgroundSubmitQueue::Dependencies deps;
        // Returns the settings as they are at the moment of the call, so a test can change them
        // after the queue was built.
        deps.settings = [this] { return settings; };
        deps.showBackgroundJobResult = [this](BackgroundJobResult result) {
            banner = std::move(result);
            ++bannerWrites;
        };
        deps.updateBadge = [this] { ++badgeCalls; };
        deps.notifier = notifier;
        deps.makeStorageProvider = [this](const AppSettings &s) -> std::shared_ptr<ExternalStorageProvider> {
            return s.storageProvider == StorageProviderKind::kestrik ? nullptr : store;
        };
        // Accounts 1 and 2 have tokens from the start. An id missing from the map yields none, so
        // erasing an entry plays an account whose token is gone.
        deps.storedAuthorization = [this](std::int64_t id) -> std::optional<QString> {
            const auto it = storedTokens.find(id);
            return it == storedTokens.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        deps.now = [this] { return now; };
        deps.uploadQueue = &uploadQueue;
        queue = std::make_unique<BackgroundSubmitQueue>(std::move(deps));

        fake.onHandler("POST", "list/L1/task", createReply());
        fake.onAnything([](const RecordedRequest &request) {
            if (request.method == "POST" && request.path.ends_with("/attachment")) {
                return FakeReply::json(R"({"id":"att"})");
            }
            return serviceError("Not found", 404);
        });
    }

    // The gate opens first, because a reply still held there would keep its job pending and the
    // wait below could not succeed.
    ~SubmissionHarness()
    {
        gate.open();
        spinUntil([this] { return queue->pendingCount() == 0 && !uploadQueue.isProcessing(); });
    }

    // Replies to task creation with the requested name and the next id.
    FakeHandler createReply()
    {
        // The counter is raised before use, so the first task is "T1". Being atomic, it gives
        // distinct ids even to overlapping requests. A body without a name makes at() throw.
        return [this](const RecordedRequest &request) {
            const auto body = nlohmann::json::parse(request.body);
            const std::string id = "T" + std::to_string(++createdCount);
            return FakeReply::json(nlohmann::json{{"id", id},
                                                  {"name", body.at("name").get<std::string>()},
                                                  {"url", "https://app.example/t/" + id}}
                                       .dump());
        };
    }

    // The random part of the path keeps two files of the same name apart on disk, while the
    // attachment carries the plain name. The file is closed before returning, so its bytes are
    // written out by the time a job opens it.
    StagedAttachment file(const QString &name, const QByteArray &content = QByteArrayLiteral("bytes"))
    {
        const QString path = files.filePath(QStringLiteral("kestrikbar-job-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                            + QStringLiteral("-") + name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            qFatal("cannot write a test file");
        }
        out.write(content);
        out.close();
        return StagedAttachment{QUuid::createUuid(), QUrl::fromLocalFile(path), name, false, false,
                                static_cast<std::int64_t>(content.size()), std::nullopt, false};
    }

    static bool exists(const StagedAttachment &attachment) { return QFile::exists(attachment.fileURL.toLocalFile()); }

    static SubmitJobPayload payload(const QString &name, std::vector<StagedAttachment> attachments = {})
    {
        SubmitJobPayload p;
        p.listID = QStringLiteral("L1");
        p.taskName = name;
        p.request.name = name;
        p.attachments = std::move(attachments);
        return p;
    }

    static BulkSubmitJobPayload bulk(std::vector<QString> names)
    {
        BulkSubmitJobPayload p;
        p.listID = QStringLiteral("L1");
        p.taskNames = std::move(names);
        p.fieldTemplate.status = QStringLiteral("open");
        p.fieldTemplate.markdownDescription = QStringLiteral("not for bulk");
        return p;
    }

    // Runs until every job has ended and queued banner writes have landed.
    void settle()
    {
        // A job that hangs is reported without ending the test, so the checks after settle() still
        // run.
        if (!spinUntil([this] { return queue->pendingCount() == 0; })) {
            ADD_FAILURE() << "jobs did not end";
        }
        QCoreApplication::sendPostedEvents();
    }

    // Each entry is the request path, a space and the file name, in the order the fake lists its
    // requests, so one comparison covers target, name and order.
    std::vector<std::string> uploadedNames() const
    {
        std::vector<std::string> out;
        for (const auto &request : fake.requests()) {
            if (request.path.ends_with("/attachment")) {
                out.push_back(request.path + " " + filenameOf(request));
            }
        }
        return out;
    }
};

// Collects the phases of one job.
struct PhaseLog
{
    // The callback appends through a pointer to this log, so the log must stay in place until the
    // job is over. last() needs at least one recorded phase.
    std::vector<ForegroundSubmitPhase> phases;
    PhaseCallback callback()
    {
        return [this](const ForegroundSubmitPhase &phase) { phases.push_back(phase); };
    }
    [[nodiscard]] const ForegroundSubmitPhase &last() const { return phases.back(); }
};

} // namespace kestrik::test
