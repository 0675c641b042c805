// The desktop roads of a screen recording: a region recorded, reviewed and attached to a task,
// a recording that fills the disk, the microphone's badge, and the setup sheet from the Tasks
// tab.

#include "app/RecordingRoad.h"
#include "platform/recording/MediaTestBed.h"

#include "support/SystemColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kestrik::test {

TEST_F(RecordingRoad, ARegionIsRecordedReviewedAndAttachedToANewTask)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    // "Record Screen…" of the tray's menu.
    ASSERT_NO_FATAL_FAILURE(openTrayMenu());
    shot(QStringLiteral("menu"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Record Screen…"), QStringLiteral("menu item")));
    ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no setup sheet";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    settle();
    // From "Quality" to "Record microphone", which goes off and is saved at once.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(spinUntil(
        [&] {
            QFile settings(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
            return settings.open(QIODevice::ReadOnly)
                   && QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("recordingCaptureMicrophone"))
                          == QJsonValue(false);
        },
        stepLimit))
        << "the microphone switch was not saved";
    shot(QStringLiteral("setup-sheet"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Choose Screen…"), QStringLiteral("push button")));

    const std::optional<QRect> chooser = waitForTitled(QStringLiteral("^Choose what to record$"));
    ASSERT_TRUE(chooser) << "no chooser";
    shot(QStringLiteral("chooser"));
    const QRect region(200, 240, 640, 360);
    drag(region.topLeft(), region.bottomRight());
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    shot(QStringLiteral("countdown"));

    // The bar appears once the countdown is over and the recording runs.
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    spinUntil([] { return false; }, 3500ms);  // three seconds of recording
    shot(QStringLiteral("recording"));
    ASSERT_NO_FATAL_FAILURE(stopOnTheBar());

    const std::optional<QRect> review = waitForTitled(QStringLiteral("^Review Recording$"));
    ASSERT_TRUE(review) << "no review window";
    EXPECT_TRUE(titledIsGone(QStringLiteral("^Recording$"))) << "the bar stayed";
    spinUntil([] { return false; }, 1s);  // a moment of the movie playing
    shot(QStringLiteral("review"));
    ASSERT_NO_FATAL_FAILURE(pressInTheReview(QStringLiteral("Attach to task")));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";

    // The popover comes back with a fresh draft holding the movie.
    ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "the popover did not come back";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit));
    settle();
    shot(QStringLiteral("attached"));
    type(QStringLiteral("Screen recording of the leak"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(waitForRequests("POST", "task/86e20001/attachment", 1)) << "the movie was not uploaded";
    shot(QStringLiteral("created"));

    EXPECT_EQ(m_service->createdNames(), QStringList{QStringLiteral("Screen recording of the leak")});
    const RecordedRequest upload = fake().requestsTo("POST", "task/86e20001/attachment").front();
    const QByteArray movie = movieOf(upload);
    ASSERT_FALSE(movie.isEmpty()) << "no movie in the upload";
    EXPECT_TRUE(QString::fromStdString(upload.multipartFiles.front().first).endsWith(QStringLiteral(".mov")));
    const QString received = m_home.filePath(QStringLiteral("received.mov"));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(movie);
    file.close();
    const std::optional<MovieFacts> facts = probeMovie(received);
    ASSERT_TRUE(facts) << "the received movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 2.0);
    EXPECT_LE(facts->duration, 8.0);
    EXPECT_GE(facts->videoFrames, 30);
    EXPECT_TRUE(facts->audioCodec.isEmpty()) << "the microphone was off";
}

// The road of a recording that fills the disk: the app's temporary folder lies on a small disk
// of its own and the recorded region shows a busy picture, so the movie grows at its full bit
// rate. No Stop is clicked: the recording stops by itself once the disk is full, the review
// opens with the movie recorded until then, which plays, and Discard removes it.
class RecordingOnAFullDisk : public RecordingRoad
{
protected:
    // A picture that changes all over at every frame, as a video playing on the screen would.
    class BusyPicture : public QWidget
    {
    public:
        BusyPicture()
        {
            setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            setAttribute(Qt::WA_OpaquePaintEvent);
            m_timer.callOnTimeout(this, qOverload<>(&QWidget::update));
            m_timer.start(30);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QImage noise(size(), QImage::Format_RGB32);
            m_random.fillRange(reinterpret_cast<quint32 *>(noise.bits()), noise.sizeInBytes() / 4);
            QPainter(this).drawImage(0, 0, noise);
        }

    private:
        QTimer m_timer;
        QRandomGenerator m_random{44};
    };

    RecordingOnAFullDisk()
    {
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_smallTemp));
        m_disk.emplace(m_smallTemp, 3'000'000);
        if (!m_disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_disk->error().toStdString();
        }
        // The app starts from this thread, and so sees the small disk.
        m_launchEnvironment.insert(QStringLiteral("TMPDIR"), m_smallTemp);
        RecordingRoad::SetUp();
    }

    void TearDown() override
    {
        RecordingRoad::TearDown();
        m_disk.reset();
    }

    // The movies in the app's private temporary folder.
    [[nodiscard]] QStringList moviesBeingRecorded() const
    {
        QDir folder(m_smallTemp);
        const QStringList privateFolders = folder.entryList({QStringLiteral("kestrikbar-*")}, QDir::Dirs);
        QStringList movies;
        for (const QString &name : privateFolders) {
            const QDir privateFolder(folder.filePath(name));
            for (const QString &movie : privateFolder.entryList({QStringLiteral("kestrikbar-rec-*")}, QDir::Files)) {
                movies << privateFolder.filePath(movie);
            }
        }
        return movies;
    }

    const QString m_smallTemp = m_home.filePath(QStringLiteral("small-tmp"));
    std::optional<SmallDisk> m_disk;
};

TEST_F(RecordingOnAFullDisk, TheRecordingStopsByItselfAndItsMovieIsReviewed)
{
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    BusyPicture busy;
    busy.setGeometry(region);
    busy.show();

    ASSERT_TRUE(waitForTitled(QStringLiteral("^Recording$"))) << "no recording bar";
    shot(QStringLiteral("recording"));
    // Nothing more is done: the disk fills up, and the review comes.
    const std::optional<QRect> review = waitForTitled(QStringLiteral("^Review Recording$"));
    ASSERT_TRUE(review) << "no review window; the disk has " << m_disk->freeBytes() << " bytes free";
    EXPECT_TRUE(titledIsGone(QStringLiteral("^Recording$"))) << "the bar stayed";
    busy.hide();
    settle();
    shot(QStringLiteral("review"));

    // The movie recorded until the disk was full plays to its end.
    const QStringList movies = moviesBeingRecorded();
    ASSERT_EQ(movies.size(), 1) << movies.join(QStringLiteral(", ")).toStdString();
    const std::optional<MovieFacts> facts = probeMovie(movies.front());
    ASSERT_TRUE(facts) << "the kept movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 1.0);
    const std::optional<DecodedMovie> decoded = decodeMovie(movies.front());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(qint64(decoded->frames.size()), facts->videoFrames);
    EXPECT_GE(facts->videoFrames, 10);

    ASSERT_NO_FATAL_FAILURE(pressInTheReview(QStringLiteral("Discard")));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";
    EXPECT_TRUE(spinUntil([&] { return moviesBeingRecorded().isEmpty(); }, stepLimit)) << "the movie was left";
}

// The road of a recording with the microphone on, as a user ran it: the test's own sound
// server plays a tone, so the bar's badge turns to "Mic connected" once the sound is in the
// movie, and every letter of it is on the screen.
class RecordingWithTheMicrophone : public RecordingRoad
{
protected:
    // Started before the app, which finds it through PULSE_SERVER.
    OwnSoundServer m_sound;

    // The first and last columns of `area` on the screen that hold the badge's green text.
    [[nodiscard]] std::optional<std::pair<int, int>> greenTextColumns(const QRect &area) const
    {
        const QImage screen = lookAtScreen();
        const QColor green = SystemColors::green();
        std::optional<std::pair<int, int>> columns;
        const QRect inside = area.intersected(screen.rect());
        for (int x = inside.left(); x <= inside.right(); ++x) {
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - green.red()) + std::abs(pixel.green() - green.green())
                        + std::abs(pixel.blue() - green.blue())
                    < 60) {
                    columns = {columns ? columns->first : x, x};
                    break;
                }
            }
        }
        return columns;
    }
};

TEST_F(RecordingWithTheMicrophone, TheBadgeShowsMicConnectedWhole)
{
    ASSERT_TRUE(m_sound.isRunning()) << m_sound.log().toStdString();
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    // "Record Screen…" from the tray's menu, and the sheet's "Choose Screen…" with the
    // microphone on as it is by default.
    ASSERT_NO_FATAL_FAILURE(openTheSetupSheetFromTheMenu());
    ASSERT_NO_FATAL_FAILURE(chooseScreenFromTheSetupSheet());
    drag(QPoint(200, 240), QPoint(840, 600));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    ASSERT_TRUE(waitForTitled(QStringLiteral("^Recording$"))) << "no recording bar";

    // The text the badge is drawn in: the desktop's font, 10 pixels, semibold.
    QFont badgeFont = QGuiApplication::font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::DemiBold);
    const int wholeText = QFontMetrics(badgeFont).tightBoundingRect(QStringLiteral("Mic connected")).width();
    std::optional<QRect> bar;
    std::optional<std::pair<int, int>> text;
    const auto lookAtTheBadge = [&] {
        bar = waitForTitled(QStringLiteral("^Recording$"));
        text = bar ? greenTextColumns(*bar) : std::nullopt;
        return text.has_value();
    };
    ASSERT_TRUE(spinUntil(lookAtTheBadge, stepLimit)) << "the badge never turned to \"Mic connected\"";
    // The badge is looked at all through a few seconds of recording, as the time and the size
    // beside it grow; its narrowest look counts.
    int narrowest = text->second - text->first + 1;
    spinUntil([&] {
        if (lookAtTheBadge()) {
            narrowest = std::min(narrowest, text->second - text->first + 1);
        }
        return false;
    }, 3s);
    ASSERT_TRUE(lookAtTheBadge());
    shot(QStringLiteral("mic-connected"));
    // Antialiased edges may fall short of the green by a column on either side; a cut-off
    // letter takes several.
    EXPECT_GE(narrowest, wholeText - 2) << "the badge's text is cut off";

    ASSERT_NO_FATAL_FAILURE(stopOnTheBar());
    EXPECT_TRUE(waitForTitled(QStringLiteral("^Review Recording$"))) << "no review window";
    shot(QStringLiteral("review"));
}

// "Record Screen…" and the recording hot key while the Tasks tab was the last one open: the
// popover opens on the composer's tab with the setup sheet, whose "Choose Screen…" opens the
// chooser.
class RecordingFromTheTasksTab : public RecordingRoad
{
protected:
    RecordingFromTheTasksTab()
    {
        m_launchSettings.insert(QStringLiteral("screenRecordingHotKeyPreset"), QStringLiteral("optionShiftN"));
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
    }

    // Opens the popover, goes to the Tasks tab and closes the popover there.
    void leaveOnTheTasksTab()
    {
        click(m_icon->center());
        const QRect popover = waitForPopover(QSize(380, 150));
        ASSERT_FALSE(popover.isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        const std::size_t loads = fake().requestsTo("GET", "team/301/task").size();
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Tasks"), QStringLiteral("check box")));
        ASSERT_TRUE(waitForRequests("GET", "team/301/task", loads + 1)) << "the Tasks tab did not open";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    }

    // From the setup sheet's first control to the next, where Return is "Choose Screen…";
    // the chooser is then cancelled, which brings the popover back, and that is closed.
    void chooseScreenAndCancel(const QString &step)
    {
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
        shot(step);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Choose what to record$"))) << "no setup sheet to choose from";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit));
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    }
};

TEST_F(RecordingFromTheTasksTab, RecordScreenAndItsHotKeyOpenTheSetupSheet)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    ASSERT_NO_FATAL_FAILURE(leaveOnTheTasksTab());
    ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Record Screen…")));
    ASSERT_NO_FATAL_FAILURE(chooseScreenAndCancel(QStringLiteral("sheet-from-menu")));

    ASSERT_NO_FATAL_FAILURE(leaveOnTheTasksTab());
    key(QStringLiteral("alt+shift+n"));
    ASSERT_NO_FATAL_FAILURE(chooseScreenAndCancel(QStringLiteral("sheet-from-hot-key")));
}

// "Record Screen…" and the recording hot key right after a task was created, while the
// "Create" tab still holds its result: the setup sheet shows, and "Choose Screen…" in it
// opens the chooser.
TEST_F(RecordingFromTheTasksTab, RecordScreenAndItsHotKeyOpenTheSetupSheetAfterATaskIsCreated)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    struct Road
    {
        const char *what;
        std::function<void()> ask;
    };
    const std::vector<Road> roads{
        {"menu",
         [this] {
             chooseInTrayMenu(QStringLiteral("Record Screen…"));
         }},
        {"hot-key", [] { key(QStringLiteral("alt+shift+n")); }},
    };
    std::size_t created = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        type(taskName);
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(++created));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

        road.ask();
        ASSERT_NO_FATAL_FAILURE(
            chooseScreenAndCancel(QStringLiteral("sheet-after-a-task-from-") + QString::fromLatin1(road.what)));
    }
}

} // namespace kestrik::test
