#pragma once

// A central state built against the loopback fake, an in-memory secret store and doubles
// of the neighbours that are not part of these tests (popover, recording coordinator, the
// desktop's notification service, which refuses notifications unless a test allows them). Two accounts are scripted: token "ks_alpha" is
// user 1 with workspace w1, token "ks_beta" is user 2 with workspace w2.

#include "app/AppState.h"
#include "platform/FakeNotificationCenter.h"
#include "platform/InMemorySecretStore.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kestrik::test {

inline const QString testAppId = QStringLiteral("test.kestrikbar");

class CountingPopover final : public PopoverControlling
{
public:
    int shown = 0;
    int closed = 0;
    void showPopover() override { ++shown; }
    void closePopover() override { ++closed; }
};

// Keeps what begin() was given and plays the coordinator's side of the hand-off: one
// result per recording, the completion cleared once called.
class FakeRecordingCoordinator final : public ScreenRecordingCoordinating
{
public:
    int beginCount = 0;
    std::optional<RecordingConfiguration> configuration;
    std::optional<ScreenRecordingStartMode> startMode;
    Completion completion;
    PreviewCancelledCompletion previewCancelledCompletion;
    PreviewReady onPreviewReady;
    std::optional<QString> warning;

    void begin(const RecordingConfiguration &config, const ScreenRecordingStartMode &mode, Completion done,
               PreviewCancelledCompletion cancelled) override
    {
        ++beginCount;
        configuration = config;
        startMode = mode;
        completion = std::move(done);
        previewCancelledCompletion = std::move(cancelled);
    }
    void setOnPreviewReady(PreviewReady callback) override { onPreviewReady = std::move(callback); }
    [[nodiscard]] std::optional<QString> sizeWarning() const override { return warning; }

    // The review window's attach action, staging the movie or failing to.
    void attach(const StagedAttachment &recording) { finish(Result(recording)); }
    void failAttach(const ScreenRecordingError &error) { finish(Result(error)); }
    // A failure before any review (the picker, the engine).
    void fail(const ScreenRecordingError &error) { std::exchange(completion, {})(Result(error)); }
    void discard()
    {
        auto cancelled = std::exchange(previewCancelledCompletion, {});
        completion = {};
        cancelled(ScreenRecordingError::cancelled());
    }

private:
    void finish(const Result &result)
    {
        auto done = std::exchange(completion, {});
        done(result);
        if (onPreviewReady) {
            onPreviewReady();
        }
    }
};

// Replies wait on the fake's threads until open() is called; every gate is opened before
// the fake stops.
class Gate
{
public:
    FakeHandler holding(FakeHandler inner)
    {
        return [this, inner](const RecordedRequest &request) {
            {
                std::unique_lock lock(m_mutex);
                ++m_waiting;
                m_opened.wait(lock, [this] { return m_open; });
            }
            return inner(request);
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
    // Holds the replies that come from now on again, until the next open().
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // How many replies have come to the gate so far, held or passed.
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    int m_waiting = 0;
};

inline std::string userJson(std::int64_t id, const std::string &name)
{
    return R"({"user":{"id":)" + std::to_string(id) + R"(,"username":")" + name + R"(","email":")" + name
         + R"(@example.com","color":"#336699","initials":"X"}})";
}

inline FakeReply serviceError(const std::string &message, int status)
{
    return FakeReply::json(R"({"err":")" + message + R"(","ECODE":"X_1"})", status);
}

struct AppStateHarness
{
    ScopedUserFolders folders;
    FakeKestrikService fake;
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    std::shared_ptr<platform::FakeNotificationCenter> notificationCenter = refusingCenter();
    FakeRecordingCoordinator coordinator;
    CountingPopover popover;
    // Every wait of the state's clients (the rate limit's, the uploads' back-off).
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    Gate userGate;
    Gate teamGate;
    std::unique_ptr<AppState> state;

    // The state's notifications go to `notifications` when given, else to a notification
    // service that refuses them. The Tasks tab counts "today" on `clock` (the system's when
    // it has none).
    explicit AppStateHarness(std::shared_ptr<NotificationScheduler> notifications = nullptr, WallClock clock = {})
    {
        AppStateDependencies deps;
        deps.clock = std::move(clock);
        deps.secrets = secrets;
        deps.applicationId = testAppId;
        deps.baseURL = fake.apiRoot();
        deps.sleeper = sleeper;
        if (!notifications) {
            NotificationScheduler::Dependencies refused;
            refused.center = notificationCenter;
            notifications = std::make_shared<NotificationScheduler>(std::move(refused));
        }
        deps.notifications = std::move(notifications);
        deps.recordingCoordinator = &coordinator;
        state = std::make_unique<AppState>(std::move(deps));
        state->setPopoverController(&popover);
        scriptAccounts();
    }

    ~AppStateHarness()
    {
        userGate.open();
        teamGate.open();
        fake.stop();
        state.reset();
    }

    static std::shared_ptr<platform::FakeNotificationCenter> refusingCenter()
    {
        auto center = std::make_shared<platform::FakeNotificationCenter>();
        center->authorized = false;
        return center;
    }

    static std::string token(const RecordedRequest &request) { return request.header("Authorization").value_or(""); }

    // User 1 (ks_alpha): workspace w1, space s1 "Product" with folderless L1 "Backlog" and
    // L2 "Bugs", folder F "Roadmap" with A "Q1". User 2 (ks_beta): workspace w2, space s2
    // "Design" with L3 "Ideas".
    void scriptAccounts()
    {
        fake.onHandler("GET", "user", [](const RecordedRequest &request) {
            if (token(request) == "ks_alpha") {
                return FakeReply::json(userJson(1, "alpha"));
            }
            if (token(request) == "ks_beta") {
                return FakeReply::json(userJson(2, "beta"));
            }
            return serviceError("Token invalid", 401);
        });
        fake.onHandler("GET", "team", [](const RecordedRequest &request) {
            if (token(request) == "ks_beta") {
                return FakeReply::json(R"({"teams":[{"id":"w2","name":"Beta"}]})");
            }
            return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"}]})");
        });
        fake.on("GET", "team/w1/space",
                FakeReply::json(R"({"spaces":[{"id":"s1","name":"Product","statuses":[{"status":"open"}]}]})"));
        fake.on("GET", "space/s1/list",
                FakeReply::json(R"({"lists":[{"id":"L1","name":"Backlog"},{"id":"L2","name":"Bugs"}]})"));
        fake.on("GET", "space/s1/folder",
                FakeReply::json(R"({"folders":[{"id":"F","name":"Roadmap","lists":[{"id":"A","name":"Q1"}]}]})"));
        fake.on("GET", "team/w2/space", FakeReply::json(R"({"spaces":[{"id":"s2","name":"Design"}]})"));
        fake.on("GET", "space/s2/list", FakeReply::json(R"({"lists":[{"id":"L3","name":"Ideas"}]})"));
        fake.on("GET", "space/s2/folder", FakeReply::json(R"({"folders":[]})"));
        // List details of a selection; their content does not matter here.
        fake.onAnything([](const RecordedRequest &request) {
            if (request.method == "GET" && request.path.find("/list/") != std::string::npos) {
                return FakeReply::json(R"({"members":[],"fields":[],"tags":[]})");
            }
            return serviceError("Not found", 404);
        });
    }

    void storeToken(std::int64_t userID, const QByteArray &token)
    {
        secrets->store(testAppId, QStringLiteral("kestrik-token-") + QString::number(userID), token);
    }
    void storeLegacyToken(const QByteArray &token)
    {
        secrets->store(testAppId, QStringLiteral("kestrik-personal-token"), token);
    }
    bool hasToken(std::int64_t userID)
    {
        return secrets->contains(testAppId, QStringLiteral("kestrik-token-") + QString::number(userID));
    }
    std::optional<QByteArray> tokenOf(std::int64_t userID)
    {
        return secrets->lookup(testAppId, QStringLiteral("kestrik-token-") + QString::number(userID));
    }
    bool hasLegacyToken() { return secrets->contains(testAppId, QStringLiteral("kestrik-personal-token")); }

    AppSettings settings() const { return state->settings().settings(); }

    [[nodiscard]] std::optional<std::int64_t> signedInUser() const
    {
        if (!state->authState().isSignedIn()) {
            return std::nullopt;
        }
        return state->authState().user()->id;
    }

    // Signs in with a token and waits for the check, the workspaces and the last list.
    void signIn(const QString &token)
    {
        const auto failure = runTask(state->signIn(token));
        ASSERT_FALSE(failure.has_value()) << failure->toStdString();
        settle();
    }

    // Sends the draft to the background at once, as "Create New Task" does while it runs:
    // its creation is answered only once it is there.
    void sendDraftToTheBackground()
    {
        fake.hold([](const RecordedRequest &request) {
            return request.method == "POST" && request.path.ends_with("/task");
        });
        state->submitDraft();
        state->backgroundActiveSubmit();
        fake.release();
    }

    // Sends a task of this name to the background at once, and waits for its result.
    void submitInTheBackground(const QString &name)
    {
        state->draft().setName(name);
        sendDraftToTheBackground();
        waitForBackgroundResults();
    }

    // Waits until every task sent to the background has its result, and the desktop has
    // answered each result's notification: one it did not show is on the banner by then.
    void waitForBackgroundResults()
    {
        ASSERT_TRUE(spinUntil([&] {
            return state->submitQueue().pendingCount() == 0 && state->submitQueue().unansweredNotifications() == 0;
        }));
    }

    // The name of the failed task the banner offers, if any.
    [[nodiscard]] std::string failedTaskOnTheBanner() const
    {
        const auto &banner = state->lastBackgroundJobResult();
        const auto *failed = banner ? std::get_if<BackgroundJobResult::CreateFailed>(&banner->outcome) : nullptr;
        return failed != nullptr ? failed->taskName.toStdString() : std::string();
    }

    // Loads a workspace's lists and selects one of them.
    void select(const QString &workspaceID, const QString &listID)
    {
        runTask(state->hierarchy().loadEntries(workspaceID, false));
        const auto entry = state->hierarchy().entry(listID);
        ASSERT_TRUE(entry.has_value());
        state->selectLocation(*entry);
        settle();
    }

    // Waits for the selected list's details and every reply in flight.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] {
            return fake.inFlight() == 0 && (!state->currentContext() || !state->currentContext()->isLoading());
        }));
        QCoreApplication::processEvents();
    }

    [[nodiscard]] std::optional<QString> selectedListID() const
    {
        if (!state->currentContext()) {
            return std::nullopt;
        }
        return state->currentContext()->entry().list.id;
    }
};

// A staged file that exists, for drafts that carry attachments.
inline StagedAttachment stagedFile(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("bytes");
    file.close();
    return StagedAttachment{QUuid::createUuid(), QUrl::fromLocalFile(path), name, false, false, 5, std::nullopt, false};
}

} // namespace kestrik::test
