/*
 * Runs the screenshot capture with small shell commands in place of the real tool and checks that
 * it yields a file URL for a usable PNG and otherwise nothing, with no file left in the private
 * temporary folder. Another test checks the request path built for the desktop portal.
 */
#include "platform/MaimScreenshotCapture.h"
#include "platform/PortalScreenshotCapture.h"
#include "support/PrivateTempFiles.h"

#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::platform;

namespace {
// Lists the captures now in the private folder, by the name prefix they share.
QStringList shotFiles()
{
    return QDir(PrivateTempFiles::directory()).entryList({QStringLiteral("kestrikbar-shot-*")}, QDir::Files);
}

// A stand-in for the screenshot tool: a shell line with the destination as "$1".
MaimScreenshotCapture standIn(const QString &line)
{
    // With sh -c, the first argument after the line becomes $0. The word "tool" fills that place,
    // so the destination appended by the capture arrives as $1.
    return MaimScreenshotCapture(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line, QStringLiteral("tool")});
}
} // namespace

TEST(ScreenshotCapture, GivesANonEmptyPngOrNothingAndLeavesNoFileBehind)
{
    test::ScopedUserFolders folders;
    const QString png = folders.root() + QStringLiteral("/picture.png");
    // The 8 by 6 size is checked again on the result, which shows that the capture handed over
    // this picture.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(png, "PNG"));

    struct Case
    {
        const char *what;
        QString line;
        bool gives;
    };
    // Exit status and content must both be good: a valid picture followed by exit 1 gives nothing,
    // and so does exit 0 with an empty, absent or non-PNG file.
    const std::vector<Case> cases{
        {"a picture taken", QStringLiteral("cp '%1' \"$1\"").arg(png), true},
        {"cancelled after writing", QStringLiteral("cp '%1' \"$1\"; exit 1").arg(png), false},
        {"cancelled", QStringLiteral("exit 1"), false},
        {"success but an empty file", QStringLiteral(": > \"$1\""), false},
        {"success but no file", QStringLiteral("exit 0"), false},
        {"success but not a PNG", QStringLiteral("echo hello > \"$1\""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto tool = standIn(c.line);
        const std::optional<QUrl> result = test::runTask(tool.capture());
        EXPECT_EQ(result.has_value(), c.gives);
        if (result) {
            EXPECT_TRUE(result->fileName().startsWith(QStringLiteral("kestrikbar-shot-")));
            EXPECT_TRUE(result->fileName().endsWith(QStringLiteral(".png")));
            EXPECT_EQ(QImage(result->toLocalFile()).size(), QSize(8, 6));
            // A successful capture leaves its file to the caller. It is removed here so that the
            // check below finds the folder empty in this case too.
            QFile::remove(result->toLocalFile());
        }
        EXPECT_TRUE(shotFiles().isEmpty()) << shotFiles().join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ScreenshotCapture, TwoCapturesGiveTwoNames)
{
    test::ScopedUserFolders folders;
    const QString png = folders.root() + QStringLiteral("/picture.png");
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(png, "PNG"));
    auto tool = standIn(QStringLiteral("cp '%1' \"$1\"").arg(png));
    const auto first = test::runTask(tool.capture());
    const auto second = test::runTask(tool.capture());
    // Stops here if either capture failed, since both are dereferenced next.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

TEST(ScreenshotCapture, AMissingToolGivesNothingAtOnce)
{
    test::ScopedUserFolders folders;
    MaimScreenshotCapture tool(QStringLiteral("/nonexistent/maim"));
    // The five seconds bound the wait, so a capture that hung on a tool that can't start would not
    // stall the run.
    EXPECT_FALSE(test::runTask(tool.capture(), std::chrono::seconds(5)));
    EXPECT_TRUE(shotFiles().isEmpty());
}

TEST(ScreenshotCapture, PortalRequestPathFollowsTheUniqueName)
{
    // The unique name loses its leading colon and its dot becomes an underscore, so :1.42 turns
    // into 1_42; the token follows as the last path element.
    EXPECT_EQ(PortalScreenshotCapture::requestPath(QStringLiteral(":1.42"), QStringLiteral("kestrikbar_AB")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/kestrikbar_AB"));
}
