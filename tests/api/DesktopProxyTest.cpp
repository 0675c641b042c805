// The desktop's proxy settings, through a real proxy: a tinyproxy of the test's own on a
// free loopback port carries a JSON call and a streamed upload to an https fake of the
// service (so through CONNECT), and a host named in no_proxy is reached directly.

#include "api/AttachmentUploader.h"
#include "api/KestrikEndpoints.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestCertificate.h"
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

#include <csignal>
#include <sys/prctl.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// tinyproxy in the foreground with a configuration of its own: loopback only, every port
// allowed for CONNECT, each request written to a log the test reads.
class TinyProxy
{
public:
    TinyProxy()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (program.isEmpty()) {
            ADD_FAILURE() << "tinyproxy is not installed (scripts/install-deps.sh --test installs it)";
            return;
        }
        // A free port, as far as one can tell before tinyproxy takes it.
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            m_port = probe.serverPort();
        }
        m_log = m_folder.filePath(QStringLiteral("tinyproxy.log"));
        const QString configuration = m_folder.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(configuration);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("Port %1\n"
                                  "Listen 127.0.0.1\n"
                                  "Allow 127.0.0.1\n"
                                  "Timeout 60\n"
                                  "MaxClients 20\n"
                                  "DisableViaHeader Yes\n"
                                  "LogLevel Connect\n"
                                  "LogFile \"%2\"\n")
                       .arg(m_port)
                       .arg(m_log)
                       .toUtf8());
        file.close();
        // Ends with the test even when the test is killed (a time-out of the test run).
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), configuration});
        EXPECT_TRUE(m_process.waitForStarted());
        const bool listening = spinUntil(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                return socket.waitForConnected(200);
            },
            20s);
        EXPECT_TRUE(listening) << "tinyproxy did not start listening";
    }

    ~TinyProxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    [[nodiscard]] QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    // How many tunnels were asked for to `hostAndPort`.
    [[nodiscard]] int connectsTo(const QString &hostAndPort) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return int(file.readAll().count(("CONNECT " + hostAndPort + " HTTP/1.").toUtf8()));
    }

private:
    QTemporaryDir m_folder;
    QString m_log;
    QProcess m_process;
    quint16 m_port = 0;
};

// Sets (or, given nothing, removes) environment variables for the life of the object, then
// puts back what was there.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const std::map<const char *, std::optional<QByteArray>> &values)
    {
        for (const auto &[name, value] : values) {
            m_old[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_old) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::map<const char *, std::optional<QByteArray>> m_old;
};

} // namespace

// Reads go through Qt's network access manager, creates and streamed uploads through
// libcurl: every kind takes the desktop's proxy.
TEST(DesktopProxy, JsonCallsAndStreamedUploadsTakeTheDesktopsProxy)
{
    ScopedUserFolders folders;
    TestCertificate certificate;
    FakeKestrikService fake(std::nullopt, &certificate);
    fake.on("GET", "user", FakeReply::json(R"({"user":{"id":7001,"username":"Robin"}})"));
    fake.on("POST", "task/T1/attachment", FakeReply::json(R"({"id":"att-1"})"));
    fake.on("POST", "list/L1/task", FakeReply::json(R"({"id":"T1","name":"Through the proxy"})"));
    TinyProxy proxy;
    ScopedEnvironment environment({{"https_proxy", proxy.address()},
                                   {"http_proxy", proxy.address()},
                                   {"no_proxy", "localhost"},
                                   {"HTTPS_PROXY", std::nullopt},
                                   {"HTTP_PROXY", std::nullopt},
                                   {"NO_PROXY", std::nullopt},
                                   {"all_proxy", std::nullopt},
                                   {"ALL_PROXY", std::nullopt}});

    HttpSessionConfiguration json;
    json.certificateAuthorities = {certificate.certificate()};
    HttpSessionConfiguration uploads = HttpSessionConfiguration::uploads();
    uploads.certificateAuthorities = {certificate.certificate()};
    KestrikClient::Options options;
    options.sleeper = std::make_shared<FakeSleeper>(); // no retry may hide a failure
    const auto clientOn = [&](const QString &host) {
        return KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_proxy")),
                                     std::make_shared<HttpSession>(json), std::make_shared<HttpSession>(uploads),
                                     QUrl(QStringLiteral("https://%1:%2/api/v2").arg(host).arg(fake.port())),
                                     options);
    };
    QString source = folders.root() + QStringLiteral("/payload.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3 * 1024 * 1024, 'p'));
    }
    const ApiPath attachment =
        ApiPath(QStringLiteral("task")).id(QStringLiteral("T1")).add(QStringLiteral("attachment"));
    const QString tunnel = QStringLiteral("127.0.0.1:%1").arg(fake.port());

    // Both kinds of request ask the same question and get the same route.
    const QNetworkProxy route =
        HttpSession::proxyFor(QUrl(QStringLiteral("https://127.0.0.1:%1/api/v2/user").arg(fake.port())));
    EXPECT_EQ(route.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(route.hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(HttpSession::proxyFor(QUrl(QStringLiteral("https://localhost:%1/").arg(fake.port()))).type(),
              QNetworkProxy::NoProxy);

    const auto viaProxy = clientOn(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(runTask(endpoints::getUser(viaProxy)).id, 7001);
    EXPECT_TRUE(spinUntil([&] { return proxy.connectsTo(tunnel) == 1; }));
    EXPECT_EQ(runTask(AttachmentUploader(viaProxy).uploadFromFile(attachment, source, QStringLiteral("p.bin"))).id,
              QStringLiteral("att-1"));
    EXPECT_TRUE(spinUntil([&] { return proxy.connectsTo(tunnel) == 2; })) << proxy.connectsTo(tunnel);
    CreateTaskRequest create;
    create.name = QStringLiteral("Through the proxy");
    EXPECT_EQ(runTask(endpoints::createTask(viaProxy, QStringLiteral("L1"), create)).id, QStringLiteral("T1"));
    EXPECT_TRUE(spinUntil([&] { return proxy.connectsTo(tunnel) == 3; })) << proxy.connectsTo(tunnel);

    // A host the desktop names in no_proxy is reached directly, by both.
    const auto direct = clientOn(QStringLiteral("localhost"));
    EXPECT_EQ(runTask(endpoints::getUser(direct)).id, 7001);
    EXPECT_EQ(runTask(AttachmentUploader(direct).uploadFromFile(attachment, source, QStringLiteral("p.bin"))).id,
              QStringLiteral("att-1"));
    EXPECT_EQ(proxy.connectsTo(tunnel), 3);
    EXPECT_EQ(proxy.connectsTo(QStringLiteral("localhost:%1").arg(fake.port())), 0);

    const auto uploadsReceived = fake.requestsTo("POST", "task/T1/attachment");
    ASSERT_EQ(uploadsReceived.size(), 2u);
    for (const RecordedRequest &request : uploadsReceived) {
        EXPECT_EQ(request.header("Authorization"), "ks_proxy");
        ASSERT_EQ(request.multipartFiles.size(), 1u);
        EXPECT_EQ(request.multipartFiles[0].second.size(), 3u * 1024 * 1024);
    }
    EXPECT_EQ(fake.requestsTo("GET", "user").size(), 2u);
    EXPECT_EQ(fake.requestsTo("POST", "list/L1/task").size(), 1u);
}
