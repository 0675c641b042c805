#pragma once

// The desktop roads of a screenshot taken with its shortcut: the picture comes from the
// desktop's screenshot portal, played on the session bus; and the same with a template
// whose list the app must look up first.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/FakeScreenshotPortal.h"

#include <QDBusConnection>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace kestrik::test {

// A screenshot taken while a submission stays on show waits for the next task: the
// shortcut's picture comes from the desktop's screenshot portal (played on the session bus,
// as a user who picks a region at once), and the submission on show keeps its draft.
class ScreenshotWhileSubmittingRoad : public RoadOfOneTaskSignedIn
{
protected:
    ScreenshotWhileSubmittingRoad()
    {
        m_launchSettings.insert(QStringLiteral("screenshotHotKeyPreset"), QStringLiteral("optionShiftN"));
    }

    void beforeLaunch() override
    {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(pictureColor);
        const QString file = m_home.filePath(QStringLiteral("Screenshot from the portal.png"));
        ASSERT_TRUE(picture.save(file, "PNG"));
        m_portal = std::make_unique<FakeScreenshotPortal>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-screenshot-portal")));
        ASSERT_TRUE(m_portal->start()) << "the session bus has a screenshot portal already";
        m_portal->picture = file;
    }

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onAnything([](const RecordedRequest &request) {
            if (request.method == "POST" && QString::fromStdString(request.path).endsWith(QLatin1String("/attachment"))) {
                return FakeReply::json(R"({"id":"a1","title":"upload"})");
            }
            return FakeReply::json(R"({"err":"Not found","ECODE":"X_404"})", 404);
        });
    }

    // The screenshot shortcut: the popover closes, the portal is asked, and the popover
    // opens again with what the screenshot went to.
    void takeScreenshot(const QString &step)
    {
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
        shot(step);
    }

    // The attachments sent to the task created last under `name`.
    std::vector<RecordedRequest> uploadsOf(const QString &name)
    {
        const QString id = m_service->idOf(name);
        return id.isEmpty() ? std::vector<RecordedRequest>{}
                            : fake().requestsTo("POST", "task/" + id.toStdString() + "/attachment");
    }

    // Whether an upload carries the portal's picture, as its one file: a PNG of its size and
    // colour.
    static bool carriesThePicture(const RecordedRequest &upload)
    {
        if (upload.multipartFiles.size() != 1) {
            return false;
        }
        const QImage image = QImage::fromData(QByteArray::fromStdString(upload.multipartFiles.front().second), "PNG");
        return image.size() == QSize(120, 90) && image.pixelColor(60, 45) == pictureColor;
    }

    // Waits for the attachment of the task `name` and checks it is the picture, sent once.
    void expectThePictureSentOnceWith(const QString &name)
    {
        ASSERT_TRUE(spinUntil([&] { return !uploadsOf(name).empty(); }, stepLimit)) << "no attachment sent";
        ASSERT_EQ(uploadsOf(name).size(), 1u);
        EXPECT_TRUE(carriesThePicture(uploadsOf(name).front()));
    }

    QString pictureFileToCopy() { return savePictureToCopy(QStringLiteral("Leak photo.png"), pictureColor); }

    // The composer's name field, clicked.
    void clickTheNameField() { ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Task name"), QStringLiteral("text"))); }

    inline static const QColor pictureColor{0x1E, 0xB4, 0x5A};
    std::unique_ptr<FakeScreenshotPortal> m_portal;
};

// The screenshot shortcut with a template pinned to a list of a workspace the app has not
// browsed yet, whose lists the service is slow to give: the popover comes back at once with
// the screenshot and the template's name, and a task sent from there waits for the
// template's list.
class ScreenshotTemplateLookUpRoad : public ScreenshotWhileSubmittingRoad
{
protected:
    ScreenshotTemplateLookUpRoad()
    {
        const QString id = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
        m_launchSettings.insert(
            QStringLiteral("templates"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), QStringLiteral("Site report")},
                                   {QStringLiteral("listID"), QStringLiteral("902")},
                                   {QStringLiteral("listPath"), QStringLiteral("Inspections › Site visits")},
                                   {QStringLiteral("taskName"), templateTaskName},
                                   {QStringLiteral("status"), QStringLiteral("reading")},
                                   {QStringLiteral("tags"), QJsonArray{QStringLiteral("urgent")}}}});
        m_launchSettings.insert(QStringLiteral("screenshotTemplateID"), id);
    }

    void scriptService() override
    {
        ScreenshotWhileSubmittingRoad::scriptService();
        // A second workspace, whose spaces come only once the test lets them.
        fake().on("GET", "team",
                  FakeReply::json(R"({"teams":[{"id":"301","name":"Baker Property","color":"#40bc86"},)"
                                  R"({"id":"302","name":"Baker Inspections","color":"#4194f6"}]})"));
        m_spaces.close();
        fake().onHandler("GET", "team/302/space", [this](const RecordedRequest &) {
            m_spaces.pass();
            if (m_spacesFail) {
                return FakeReply::json(R"({"err":"Internal error","ECODE":"X_500"})", 500);
            }
            return FakeReply::json(R"({"spaces":[{"id":"502","name":"Inspections","archived":false,"statuses":[)"
                                   R"({"status":"to do","type":"open"},{"status":"reading","type":"custom"}]}]})");
        });
        fake().on("GET", "space/502/folder", FakeReply::json(R"({"folders":[]})"));
        fake().on("GET", "space/502/list",
                  FakeReply::json(R"({"lists":[{"id":"902","name":"Site visits","archived":false}]})"));
        fake().on("GET", "list/902/member", FakeReply::json(R"({"members":[]})"));
        fake().on("GET", "list/902/field", FakeReply::json(R"({"fields":[]})"));
        fake().on("GET", "space/502/tag", FakeReply::json(R"({"tags":[{"name":"urgent"}]})"));
        fake().onHandler("POST", "list/902/task", [](const RecordedRequest &request) {
            QJsonObject task{{QStringLiteral("id"), QStringLiteral("86e2s902")},
                             {QStringLiteral("name"), RoadService::bodyOf(request).value(QStringLiteral("name"))},
                             {QStringLiteral("url"), RoadService::taskURL(QStringLiteral("86e2s902"))}};
            return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
        });
    }

    void TearDown() override
    {
        m_spaces.open();
        ScreenshotWhileSubmittingRoad::TearDown();
    }

    // The screenshot shortcut from a closed popover, as at any moment of the day: the popover
    // comes back with the screenshot while the template's list is looked up, and the task's
    // name is typed on after the template's.
    void takeTheScreenshotAndType(const QString &typed)
    {
        ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1))
            << "the stored account was not signed in";
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_TRUE(waitForRequests("GET", "team/302/space", 1)) << "the template's list was not looked up";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover while the template's list is looked up";
        ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the screenshot";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        shot(QStringLiteral("screenshot-while-the-list-is-looked-up"));
        ASSERT_NO_FATAL_FAILURE(clickTheNameField());
        key(QStringLiteral("End"));
        type(typed);
    }

    // Lets the second workspace's spaces go and waits until the app has its lists.
    void letTheListsCome()
    {
        m_spaces.open();
        ASSERT_TRUE(waitForRequests("GET", "space/502/list", 1) && waitForRequests("GET", "space/502/folder", 1))
            << "the template's list was not looked up";
    }

    // Whether the open popover shows a line of text as wide as `text` in the font of the
    // progress view's line: some run of rows with something drawn on them spans that width.
    bool popoverShowsALineAsWideAs(const QString &text) const
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(std::max(7.0, font.pointSizeF() * 12.0 / 13.0));
        const int width = QFontMetrics(font).tightBoundingRect(text).width();
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return false;
        }
        const QImage screen = lookAtScreen();
        const QRect area = popover->adjusted(4, 4, -4, -4).intersected(screen.rect());
        int left = -1;
        int right = -1;
        for (int y = area.top(); y <= area.bottom() + 1; ++y) {
            int rowLeft = -1;
            int rowRight = -1;
            if (y <= area.bottom()) {
                const QColor background = screen.pixelColor(popover->left() + 2, y);
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (differ(screen.pixelColor(x, y), background)) {
                        rowLeft = rowLeft < 0 ? x : rowLeft;
                        rowRight = x;
                    }
                }
            }
            if (rowLeft >= 0) {
                left = left < 0 ? rowLeft : std::min(left, rowLeft);
                right = std::max(right, rowRight);
            } else if (left >= 0) {
                // Antialiased edges may fall short by a column on either side.
                if (std::abs(right - left + 1 - width) <= 3) {
                    return true;
                }
                left = right = -1;
            }
        }
        return false;
    }

    // What the service was asked to create in the template's list.
    std::vector<RecordedRequest> createdInTheTemplatesList() { return fake().requestsTo("POST", "list/902/task"); }

    inline static const QString templateTaskName = QStringLiteral("Site report: ");
    inline static const QString findingTheList = QStringLiteral("Finding the template's list…");
    ReplyGate m_spaces;
    // The second workspace's spaces, once let go, fail (500) instead.
    std::atomic<bool> m_spacesFail{false};
};

} // namespace kestrik::test
