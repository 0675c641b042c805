// Peak memory of an upload through each external store (Cloudflare R2, Cloudinary, Google
// Drive) to a loopback server that reads and drops the body. The stores hold the whole file in memory
// while they send it; this records how much that costs:
//
//   storage_upload_bench [size-in-MiB=1024] [work-folder=$TMPDIR]
//
// Printed per store: peak resident size growth over the idle process, and the time from the
// call to the answer. Skipped with a message when the machine has too little memory free.

#include "BenchFiles.h"
#include "features/storage/StorageCredentialStore.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageEndpoints.h"
#include "features/storage/providers/CloudflareR2Provider.h"
#include "features/storage/providers/CloudinaryProvider.h"
#include "features/storage/providers/GoogleDriveProvider.h"
#include "platform/InMemorySecretStore.h"
#include "testsupport/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <httplib.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace kestrik;

namespace {

// Accepts any PUT or POST, counting and dropping the body as it arrives.
class DroppingServer
{
public:
    DroppingServer()
    {
        m_server.Put(".*", [this](const httplib::Request &, httplib::Response &res, const httplib::ContentReader &read) {
            read([this](const char *, std::size_t length) {
                m_bytes += static_cast<long long>(length);
                return true;
            });
            res.set_content("", "text/plain");
        });
        m_server.Post(".*", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
            const auto count = [this](const char *, std::size_t length) {
                m_bytes += static_cast<long long>(length);
                return true;
            };
            // The reader takes the form-data callback only for form data.
            if (req.is_multipart_form_data()) {
                read([](const httplib::MultipartFormData &) { return true; }, count);
            } else {
                read(count);
            }
            // Answers Cloudinary and both Drive requests alike.
            res.set_content(R"({"secure_url":"https://res.example/bench","id":"bench","webViewLink":"https://drive.example/bench"})",
                            "application/json");
        });
        m_server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~DroppingServer()
    {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    long long takeBytes() { return m_bytes.exchange(0); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<long long> m_bytes{0};
};

void measure(const char *name, ExternalStorageProvider &store, const QString &source, DroppingServer &server,
             qint64 size)
{
    // What the previous run left (replies deleted later, freed heap) goes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const long long before = bench::statusKiB("VmRSS:");
    bench::resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    try {
        test::runTask(store.upload(QUrl::fromLocalFile(source), QStringLiteral("Screen Recording.mov")),
                      std::chrono::minutes(10));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: upload failed: %s\n", name, error.what());
        std::exit(1);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long long peak = bench::statusKiB("VmHWM:");
    std::printf("%-14s peak RSS growth %7.1f MiB (%.2f × the file), %lld bytes received, %.2f s\n", name,
                double(peak - before) / 1024.0, double(peak - before) * 1024.0 / double(size), server.takeBytes(),
                seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const qint64 size = mib * 1024 * 1024;

    // Each store may hold the file about twice at its peak (the read block and the
    // transport's copy), plus room for everything else on the machine.
    const long long availableKiB = bench::procKiB("/proc/meminfo", "MemAvailable:");
    const long long neededKiB = 3 * size / 1024 + 1024 * 1024;
    if (availableKiB < neededKiB) {
        std::printf("skipped: %lld MiB of memory available, %lld MiB needed for a %lld MiB upload\n",
                    availableKiB / 1024, neededKiB / 1024, static_cast<long long>(mib));
        return 0;
    }

    DroppingServer server;
    const QString source = bench::makeSourceFile(folder + QStringLiteral("/storage-bench-source.mov"), size);
    std::printf("file: %lld MiB, server: %s\n", static_cast<long long>(mib), qPrintable(server.origin().toString()));

    auto secrets = std::make_shared<platform::InMemorySecretStore>();
    auto credentials = std::make_shared<StorageCredentialStore>(QStringLiteral("bench.kestrikbar"), secrets);
    credentials->setR2Credentials(QStringLiteral("AKBENCH"), QStringLiteral("bench-secret"));
    credentials->setGoogleTokens(QStringLiteral("ya29.bench"), QStringLiteral("1//bench"),
                                 PointInTime::now().addingSeconds(3600));
    StorageEndpoints endpoints{server.origin(), server.origin()};
    endpoints.googleDriveAPI = server.origin();
    auto session = std::make_shared<HttpSession>();
    GoogleDriveAuthManager::Dependencies google;
    google.credentials = credentials;
    google.session = session;
    google.endpoints = endpoints;
    auto googleAuth = std::make_shared<GoogleDriveAuthManager>(std::move(google));

    AppSettings settings;
    settings.cloudflareR2AccountID = QStringLiteral("bench");
    settings.cloudflareR2Bucket = QStringLiteral("media");
    settings.cloudflareR2PublicURLBase = QStringLiteral("https://files.example");
    CloudflareR2Provider r2(settings, *credentials, session, endpoints);
    CloudinaryProvider cloudinary(QStringLiteral("bench"), QStringLiteral("preset"), session, endpoints);
    GoogleDriveProvider drive(QStringLiteral("benchFolder"), googleAuth, session, endpoints);

    measure("Cloudflare R2", r2, source, server, size);
    measure("Cloudinary", cloudinary, source, server, size);
    measure("Google Drive", drive, source, server, size);
    QFile::remove(source);
    return 0;
}
