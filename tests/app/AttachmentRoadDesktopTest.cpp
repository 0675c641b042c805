// The desktop roads of attachments: a file pasted into the composer, shown, taken out, saved
// to disk, and sent with the task to an external store (Cloudflare R2, Google Drive).

#include "app/RoadOfOneTask.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace kestrik::test {

// Attachments on the road: a file pasted into the composer shows in the strip, is taken out
// with its button, pasted again, saved to disk from its menu, and goes with the task to an
// external store (its secrets in the session's secret store, its endpoint the fake's port),
// whose address the task's description links. Cloudflare R2 unless a test picks another.
class AttachmentRoad : public RoadOfOneTask
{
protected:
    // The store a user chose before this launch: the settings file, the secret store's
    // items, and how the store (played by the fake) answers.
    struct ChosenStore
    {
        QByteArray settings;
        std::vector<std::pair<QString, QString>> secrets;
        FakeHandler answer;
    };

    virtual ChosenStore chosenStore() const
    {
        return {R"({"storageProvider":"cloudflareR2","cloudflareR2AccountID":"acc9",)"
                R"("cloudflareR2Bucket":"media","cloudflareR2PublicURLBase":"https://files.example/"})",
                {{QStringLiteral("cloudflare-r2-access-key"), QStringLiteral("AKROAD")},
                 {QStringLiteral("cloudflare-r2-secret-key"), QStringLiteral("road-secret")}},
                [](const RecordedRequest &request) {
                    return request.method == "PUT" ? FakeReply::json("", 200) : FakeReply::json(R"({"err":"no"})", 404);
                }};
    }

    void SetUp() override
    {
        const ChosenStore store = chosenStore();
        ASSERT_NO_FATAL_FAILURE(writeSettings(store.settings));
        for (const auto &[account, secret] : store.secrets) {
            ASSERT_NO_FATAL_FAILURE(storeSecret(account, secret));
        }

        // A picture of one plain colour, easy to find on screen.
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(pictureColor);
        m_picture = m_home.filePath(QStringLiteral("Site photo.png"));
        ASSERT_TRUE(picture.save(m_picture, "PNG"));
        RoadOfOneTask::SetUp();
    }

    void scriptService() override { fake().onAnything(chosenStore().answer); }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        for (const auto &[account, secret] : chosenStore().secrets) {
            clearSecret(account);
        }
    }

    // Offers the picture's file address on the clipboard, as a file manager's copy does,
    // and pastes it into the open popover.
    void pastePicture()
    {
        offerFileOnClipboard(m_picture);
        key(QStringLiteral("ctrl+v"));
    }

    std::optional<QRect> thumbnailOnScreen() { return thumbnailOnScreenOf(pictureColor); }
    std::optional<QRect> waitForThumbnail() { return waitForThumbnailOf(pictureColor); }

    inline static const QColor pictureColor{0xC8, 0x1E, 0xB4};
    QString m_picture;
};

TEST_F(AttachmentRoad, APastedFileIsShownRemovedSavedAndLinkedFromR2)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());

    pastePicture();
    std::optional<QRect> thumbnail = waitForThumbnail();
    ASSERT_TRUE(thumbnail) << "the pasted picture did not show in the strip";
    shot(QStringLiteral("attachment-pasted"));
    // The remove button on the thumbnail.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Remove ") + QFileInfo(m_picture).fileName()));
    ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the strip did not go";
    EXPECT_FALSE(thumbnailOnScreen());
    shot(QStringLiteral("attachment-removed"));

    pastePicture();
    thumbnail = waitForThumbnail();
    ASSERT_TRUE(thumbnail) << "the picture did not come back";
    type(taskName);

    // Save to Disk… from the thumbnail's menu, into a folder of the test's own.
    const QString saved = m_home.filePath(QStringLiteral("copy of photo.png"));
    ASSERT_NO_FATAL_FAILURE(press(QFileInfo(m_picture).fileName(), {}, WindowState::active, 3));
    shot(QStringLiteral("attachment-menu"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Save to Disk…"), QStringLiteral("menu item")));
    ASSERT_TRUE(spinUntil(
        [] {
            return !DesktopDriver::run(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^Save$")})
                        .trimmed()
                        .isEmpty();
        },
        stepLimit))
        << "no save dialog";
    settle();
    shot(QStringLiteral("save-dialog"));
    key(QStringLiteral("ctrl+a"));
    type(saved);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(saved); }, stepLimit)) << "no copy saved";
    QFile copy(saved);
    QFile original(m_picture);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());

    // Back to the popover (the dialog may have closed it) and create the task.
    if (!spinUntil([] { return popoverGeometry().has_value(); }, 2s)) {
        click(m_icon->center());
    }
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard back";
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    shot(QStringLiteral("attachment-created"));

    std::vector<RecordedRequest> objects;
    for (const RecordedRequest &request : fake().requests()) {
        if (request.method == "PUT") {
            objects.push_back(request);
        }
    }
    ASSERT_EQ(objects.size(), 1u);
    const RecordedRequest &object = objects.front();
    const auto key = QRegularExpression(QStringLiteral("^/media/([0-9A-F-]{36}-Site%20photo\\.png)$"))
                         .match(QString::fromStdString(object.target));
    ASSERT_TRUE(key.hasMatch()) << object.target;
    original.seek(0);
    EXPECT_EQ(QByteArray::fromStdString(object.body), original.readAll());
    EXPECT_EQ(object.header("Content-Type").value_or(""), "image/png");
    EXPECT_TRUE(QByteArray::fromStdString(object.header("Authorization").value_or(""))
                    .startsWith("AWS4-HMAC-SHA256 Credential=AKROAD/"));
    EXPECT_EQ(object.header("Authorization")->find("road-secret"), std::string::npos);

    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(RoadService::bodyOf(creations.front()).value(QStringLiteral("markdown_description")).toString(),
              QStringLiteral("[Site photo.png](https://files.example/") + key.captured(1) + QStringLiteral(")"));
    EXPECT_TRUE(fake().requestsTo("POST", "task/86e20001/attachment").empty()) << "the file went to R2 only";
}

// The same road to Google Drive: the user connected Drive earlier (the tokens are in the
// session's secret store, valid for long) and picked a folder; Drive is played by the fake.
class DriveRoad : public AttachmentRoad
{
protected:
    ChosenStore chosenStore() const override
    {
        return {R"({"storageProvider":"googleDrive","googleDriveFolderID":" 1RoadFolder "})",
                {{QStringLiteral("google-drive-access-token"), QStringLiteral("ya29.road")},
                 {QStringLiteral("google-drive-refresh-token"), QStringLiteral("1//road")},
                 {QStringLiteral("google-drive-access-token-expiry"), QStringLiteral("4102444800.0")}},
                [](const RecordedRequest &request) {
                    if (request.method == "POST" && request.path == "/upload/drive/v3/files") {
                        return FakeReply::json(R"({"id":"1road","webViewLink":"https://drive.google.com/file/d/1road/view"})");
                    }
                    if (request.method == "POST" && request.path == "/drive/v3/files/1road/permissions") {
                        return FakeReply::json(R"({"id":"anyoneWithLink"})");
                    }
                    return FakeReply::json(R"({"error":{"message":"not here"}})", 404);
                }};
    }
};

TEST_F(DriveRoad, APastedFileGoesToDriveSharedAndTheTaskLinksIt)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    pastePicture();
    ASSERT_TRUE(waitForThumbnail()) << "the pasted picture did not show in the strip";
    type(taskName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    shot(QStringLiteral("drive-created"));

    std::vector<RecordedRequest> uploads, shares;
    for (const RecordedRequest &request : fake().requests()) {
        if (request.path == "/upload/drive/v3/files") {
            uploads.push_back(request);
        } else if (request.path == "/drive/v3/files/1road/permissions") {
            shares.push_back(request);
        }
    }
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(uploads.front().header("Authorization").value_or(""), "Bearer ya29.road");
    QFile original(m_picture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray body = QByteArray::fromStdString(uploads.front().body);
    EXPECT_TRUE(body.contains(R"({"name":"Site photo.png","parents":["1RoadFolder"]})")) << "folder id trimmed";
    EXPECT_TRUE(body.contains(original.readAll()));
    EXPECT_EQ(shares.front().header("Authorization").value_or(""), "Bearer ya29.road");

    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(RoadService::bodyOf(creations.front()).value(QStringLiteral("markdown_description")).toString(),
              QStringLiteral("[Site photo.png](https://drive.google.com/file/d/1road/view)"));
    EXPECT_TRUE(fake().requestsTo("POST", "task/86e20001/attachment").empty()) << "the file went to Drive only";
}

} // namespace kestrik::test
