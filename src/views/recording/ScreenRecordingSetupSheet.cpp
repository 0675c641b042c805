/*
 * Builds the form of recording options and keeps it in step with a configuration that lives
 * elsewhere, reached through two callbacks. A control's signal leads to edit(), which reads the
 * configuration afresh, changes one part, writes the whole back and calls load() to refill the
 * fields from it. The constructor fills the fields before connecting their signals, and load()
 * silences them while it works, so filling the form does not count as a user's change. The one
 * piece of display state held here is the background picture's file name, which has to be set
 * before the load() that shows it.
 */
#include "views/recording/ScreenRecordingSetupSheet.h"

#include "features/capture/attachments/screenrecording/FacecamBackgroundStore.h"
#include "views/style/TextStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// The width is fixed, while the two form heights are minimums: load() picks one according to
// whether the facecam section is showing.
constexpr int sheetWidth = 460;
constexpr int formHeightWithFacecam = 380;
constexpr int formHeightWithoutFacecam = 220;

// The default image chooser. Its filter is built from the formats the installed Qt image plugins
// can read, so png and jpg alone would give "Images (*.png *.jpg)". The file dialog reports a
// cancel as an empty path, which becomes nullopt here.
std::optional<QString> askForImageFile(QWidget *parent)
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Choose image"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

// The label wraps, so long text grows downward within the fixed sheet width. The parent owns the
// returned label.
QLabel *secondaryText(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(textFont(style));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Sorts any stored radius into one of the three shapes, with a margin of 0.01 at both ends so that
// a value such as 0.995 still reads as 2. Everything between reads as 1: a stored 0.5 shows as
// Rounded and stays 0.5 until a shape is clicked. The results must match the button ids given in
// the constructor.
int ScreenRecordingSetupSheet::roundnessPreset(double cornerRadius)
{
    if (cornerRadius >= 0.99) {
        return 2;
    }
    if (cornerRadius <= 0.01) {
        return 0;
    }
    return 1;
}

// Each value returned here maps back to the same preset in roundnessPreset(): 1.0 to 2, 0.0 to 0
// and 0.35 to 1. Keep the two in step, or a clicked shape would jump to another one when edit()
// reloads the form.
double ScreenRecordingSetupSheet::cornerRadiusFor(int preset)
{
    switch (preset) {
    case 2:
        return 1.0;
    case 0:
        return 0.0;
    default:
        return 0.35;
    }
}

// Built on first use and returned by reference. The list order is the order shown in the field,
// and load() matches the stored length against these numbers.
const QList<int> &ScreenRecordingSetupSheet::maxDurationChoices()
{
    static const QList<int> minutes{5, 10, 15, 30, 45};
    return minutes;
}

// The read callback is called during construction, so it must already work by then. The order is
// build, load, connect: connecting before load() would expose the handlers to the first fill. The
// start and cancel callbacks are called without a check for empty, and an empty std::function
// throws when called.
ScreenRecordingSetupSheet::ScreenRecordingSetupSheet(std::function<RecordingConfiguration()> read,
                                                     std::function<void(const RecordingConfiguration &)> write,
                                                     std::function<void()> onStart, std::function<void()> onCancel,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_chooseImageFile(askForImageFile)
{
    setObjectName(QStringLiteral("screenRecordingSetupSheet"));
    setFixedWidth(sheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Screen Recording"), this);
    title->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(secondaryText(QStringLiteral("Choose what to record, then use the floating bar to pause or stop. "
                                                   "You'll review the video before attaching it."),
                                    TextStyle::callout, this));

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("recordingOptions"));
    auto *formColumn = new QVBoxLayout(m_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(10);
    auto *options = new QFormLayout;
    m_quality = new QComboBox(m_form);
    // Each item carries its enum value as data. Handlers and load() go by that data rather than by
    // the index, so items can be reordered without changing what is stored.
    m_quality->addItem(QStringLiteral("720p"), static_cast<int>(RecordingQuality::hd720));
    m_quality->addItem(QStringLiteral("1080p"), static_cast<int>(RecordingQuality::hd1080));
    options->addRow(QStringLiteral("Quality"), m_quality);
    m_microphone = new QCheckBox(QStringLiteral("Record microphone"), m_form);
    options->addRow(m_microphone);
    m_cursor = new QCheckBox(QStringLiteral("Show cursor"), m_form);
    options->addRow(m_cursor);
    m_facecam = new QCheckBox(QStringLiteral("Include facecam"), m_form);
    options->addRow(m_facecam);
    formColumn->addLayout(options);

    // The facecam section, shown while the facecam is included.
    m_facecamSection = new QWidget(m_form);
    m_facecamSection->setObjectName(QStringLiteral("facecamSection"));
    auto *section = new QVBoxLayout(m_facecamSection);
    section->setContentsMargins(0, 4, 0, 4);
    section->setSpacing(6);
    auto *header = new QLabel(QStringLiteral("Facecam"), m_facecamSection);
    header->setFont(textFont(TextStyle::headline));
    section->addWidget(header);
    auto *facecamOptions = new QFormLayout;
    auto *shapeRow = new QWidget(m_facecamSection);
    auto *shapeLayout = new QHBoxLayout(shapeRow);
    shapeLayout->setContentsMargins(0, 0, 0, 0);
    shapeLayout->setSpacing(0);
    m_shape = new QButtonGroup(this);
    m_shape->setExclusive(true);
    const QStringList shapes{QStringLiteral("Square"), QStringLiteral("Rounded"), QStringLiteral("Circle")};
    for (int i = 0; i < shapes.size(); ++i) {
        auto *segment = new QPushButton(shapes[i], shapeRow);
        segment->setCheckable(true);
        // Inside a dialog, a focused push button with auto-default on would take the Return key
        // for itself; with it off, the start button remains the default.
        segment->setAutoDefault(false);
        // The loop index is the button id, so the order of the shape names must follow the preset
        // numbers: 0 square, 1 rounded, 2 circle.
        m_shape->addButton(segment, i);
        shapeLayout->addWidget(segment);
    }
    facecamOptions->addRow(QStringLiteral("Shape"), shapeRow);
    m_position = new QComboBox(m_facecamSection);
    m_position->addItem(QStringLiteral("Top left"), static_cast<int>(FacecamCorner::topLeft));
    m_position->addItem(QStringLiteral("Top right"), static_cast<int>(FacecamCorner::topRight));
    m_position->addItem(QStringLiteral("Bottom left"), static_cast<int>(FacecamCorner::bottomLeft));
    m_position->addItem(QStringLiteral("Bottom right"), static_cast<int>(FacecamCorner::bottomRight));
    facecamOptions->addRow(QStringLiteral("Position"), m_position);
    m_background = new QComboBox(m_facecamSection);
    m_background->addItem(QStringLiteral("None"), static_cast<int>(FacecamBackgroundKind::none));
    m_background->addItem(QStringLiteral("Blur"), static_cast<int>(FacecamBackgroundKind::blur));
    m_background->addItem(QStringLiteral("Custom image"), static_cast<int>(FacecamBackgroundKind::customImage));
    facecamOptions->addRow(QStringLiteral("Background"), m_background);
    m_imageRow = new QWidget(m_facecamSection);
    auto *imageLayout = new QHBoxLayout(m_imageRow);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageName = new QLabel(m_imageRow);
    m_imageName->setFont(textFont(TextStyle::caption));
    m_imageName->setForegroundRole(QPalette::PlaceholderText);
    // A file name may hold characters that look like markup; plain text shows them literally
    // instead of letting the label detect rich text.
    m_imageName->setTextFormat(Qt::PlainText);
    imageLayout->addWidget(m_imageName, 1);
    m_chooseImage = new QPushButton(QStringLiteral("Choose image…"), m_imageRow);
    m_chooseImage->setAutoDefault(false);
    imageLayout->addWidget(m_chooseImage);
    facecamOptions->addRow(m_imageRow);
    m_showFacecam = new QCheckBox(QStringLiteral("Show facecam while recording"), m_facecamSection);
    facecamOptions->addRow(m_showFacecam);
    section->addLayout(facecamOptions);
    section->addWidget(secondaryText(QStringLiteral("Facecam appears as a floating preview while you record and is "
                                                    "burned into the exported video. Hide it anytime from the "
                                                    "recording bar."),
                                     TextStyle::caption, m_facecamSection));
    formColumn->addWidget(m_facecamSection);

    auto *durationForm = new QFormLayout;
    m_maxDuration = new QComboBox(m_form);
    for (const int minutes : maxDurationChoices()) {
        m_maxDuration->addItem(QStringLiteral("%1 minutes").arg(minutes), minutes);
    }
    durationForm->addRow(QStringLiteral("Max duration"), m_maxDuration);
    formColumn->addLayout(durationForm);
    // Takes up the space left by the form's minimum height, so the rows stay together at the top.
    formColumn->addStretch(1);
    column->addWidget(m_form);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [cancel = std::move(onCancel)] { cancel(); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_start = new QPushButton(QStringLiteral("Choose Screen…"), this);
    // Being the default button makes Return work only inside a QDialog. The sheet is a plain
    // QWidget, so keyPressEvent() handles the key as well.
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [start = std::move(onStart)] { start(); });
    buttons->addWidget(m_start);
    column->addLayout(buttons);

    // The name must be known before load(), which puts it in the label.
    const auto background = m_read().facecamStyle.customImagePath;
    if (background) {
        m_backgroundImageName = QFileInfo(*background).fileName();
    }
    load();

    connect(m_quality, &QComboBox::currentIndexChanged, this, [this] {
        const auto quality = static_cast<RecordingQuality>(m_quality->currentData().toInt());
        edit([quality](RecordingConfiguration &c) { c.quality = quality; });
    });
    connect(m_microphone, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.captureMicrophone = on; }); });
    connect(m_cursor, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.showCursor = on; }); });
    // Unticking leaves the rest of the facecam style as stored. Ticking again sets isVisible to
    // true, so an earlier choice to hide the facecam does not outlast switching it off and on.
    connect(m_facecam, &QCheckBox::toggled, this, [this](bool on) {
        edit([on](RecordingConfiguration &c) { c.includeFacecam = on; });
        if (on) {
            // Including the facecam shows it.
            edit([](RecordingConfiguration &c) { c.facecamStyle.isVisible = true; });
        }
    });
    // idClicked comes from clicks and not from setChecked(), which is why load() can check a shape
    // button without a signal blocker on the group.
    connect(m_shape, &QButtonGroup::idClicked, this, [this](int preset) {
        edit([preset](RecordingConfiguration &c) { c.facecamStyle.cornerRadius = cornerRadiusFor(preset); });
    });
    connect(m_position, &QComboBox::currentIndexChanged, this, [this] {
        const auto corner = static_cast<FacecamCorner>(m_position->currentData().toInt());
        edit([corner](RecordingConfiguration &c) { c.facecamStyle.corner = corner; });
    });
    connect(m_background, &QComboBox::currentIndexChanged, this, [this] {
        const auto kind = static_cast<FacecamBackgroundKind>(m_background->currentData().toInt());
        edit([kind](RecordingConfiguration &c) { c.facecamStyle.backgroundKind = kind; });
        if (kind != FacecamBackgroundKind::customImage) {
            // Another background forgets the picture.
            m_backgroundImageName.reset();
            // The name is cleared before this edit because the load() at its end sets the label
            // from it. Choosing "Custom image" later therefore shows "No image selected" until a
            // picture is picked.
            edit([](RecordingConfiguration &c) { c.facecamStyle.customImagePath.reset(); });
        }
    });
    connect(m_chooseImage, &QPushButton::clicked, this, &ScreenRecordingSetupSheet::pickBackgroundImage);
    connect(m_showFacecam, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.facecamStyle.isVisible = on; }); });
    // activated fires on a user's choice, even of the item already shown, and not when load() sets
    // the index. Choosing 15 minutes stores 900 seconds.
    connect(m_maxDuration, &QComboBox::activated, this, [this](int index) {
        const int minutes = m_maxDuration->itemData(index).toInt();
        edit([minutes](RecordingConfiguration &c) { c.maxDurationSeconds = minutes * 60.0; });
    });
}

// The configuration may have changed while the sheet was hidden, so the fields are filled again.
// The label may switch from the name of the picked file, set by pickBackgroundImage(), to that of
// its stored copy.
void ScreenRecordingSetupSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A sheet shown anew names the stored copy of the background picture.
    const auto path = m_read().facecamStyle.customImagePath;
    m_backgroundImageName = path ? std::optional<QString>(QFileInfo(*path).fileName()) : std::nullopt;
    load();
    // The keyboard starts at the first option.
    m_quality->setFocus(Qt::OtherFocusReason);
}

void ScreenRecordingSetupSheet::keyPressEvent(QKeyEvent *event)
{
    // Return chooses the screen, as the sheet's default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Clicking the button takes the same path as the mouse, and does nothing while the button
        // is disabled.
        m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The configuration receives the path of the imported copy, not of the picked file, while the
// label shows the picked file's name. A cancelled choice or a failed import returns before
// anything is written, so the previous background stays.
void ScreenRecordingSetupSheet::pickBackgroundImage()
{
    // An empty chooser function counts as a cancelled choice.
    const std::optional<QString> chosen = m_chooseImageFile ? m_chooseImageFile(this) : std::nullopt;
    if (!chosen) {
        return;
    }
    const std::optional<QString> copy = FacecamBackgroundStore::importImage(*chosen);
    if (!copy) {
        return;
    }
    // The path is written before the kind, so this method does not store the custom-image kind
    // ahead of its picture. edit() runs the change before returning, so capturing the local by
    // reference is enough.
    edit([&copy](RecordingConfiguration &c) { c.facecamStyle.customImagePath = *copy; });
    edit([](RecordingConfiguration &c) { c.facecamStyle.backgroundKind = FacecamBackgroundKind::customImage; });
    m_backgroundImageName = QFileInfo(*chosen).fileName();
    // The loads inside the two edits ran with the old name, so one more is needed to show the new
    // one.
    load();
}

// Refills every field from a fresh read and fits the sheet to the sections now visible. It writes
// nothing, and is called both by edit() and directly.
void ScreenRecordingSetupSheet::load()
{
    m_loading = true;
    const RecordingConfiguration configuration = m_read();
    // The blockers last until the method returns. The m_loading flag alone would not be enough:
    // the background handler also clears the picture's name outside edit(), so a programmatic move
    // to "Blur" could lose that name even though its edits were ignored.
    const QSignalBlocker blockQuality(m_quality);
    const QSignalBlocker blockMicrophone(m_microphone);
    const QSignalBlocker blockCursor(m_cursor);
    const QSignalBlocker blockFacecam(m_facecam);
    const QSignalBlocker blockPosition(m_position);
    const QSignalBlocker blockBackground(m_background);
    const QSignalBlocker blockShow(m_showFacecam);
    const QSignalBlocker blockDuration(m_maxDuration);
    m_quality->setCurrentIndex(m_quality->findData(static_cast<int>(configuration.quality)));
    m_microphone->setChecked(configuration.captureMicrophone);
    m_cursor->setChecked(configuration.showCursor);
    m_facecam->setChecked(configuration.includeFacecam);
    const FacecamStyle &style = configuration.facecamStyle;
    // roundnessPreset() returns only 0, 1 or 2, and the constructor registers a button for each,
    // so the lookup finds one. The exclusive group unchecks the other two.
    m_shape->button(roundnessPreset(style.cornerRadius))->setChecked(true);
    m_position->setCurrentIndex(m_position->findData(static_cast<int>(style.corner)));
    m_background->setCurrentIndex(m_background->findData(static_cast<int>(style.backgroundKind)));
    m_imageRow->setVisible(style.backgroundKind == FacecamBackgroundKind::customImage);
    m_imageName->setText(m_backgroundImageName.value_or(QStringLiteral("No image selected")));
    m_showFacecam->setChecked(style.isVisible);
    m_facecamSection->setVisible(configuration.includeFacecam);
    m_form->setMinimumHeight(configuration.includeFacecam ? formHeightWithFacecam : formHeightWithoutFacecam);
    // A stored length that is none of the choices shows no choice until one is picked.
    const int minutes = static_cast<int>(configuration.maxDurationSeconds / 60.0);
    // Without a match findData() gives -1, which empties the field: 420 seconds is 7 minutes, not
    // a choice. Part minutes are cut off beforehand, so 630 seconds shows as 10 minutes, and the
    // stored value stays 630 until the user chooses.
    m_maxDuration->setCurrentIndex(m_maxDuration->findData(minutes));
    m_loading = false;
    // Comes after the visibility and minimum height are set, because the new size is worked out
    // from them.
    adjustSize();
}

// Reading afresh for each change keeps the other options as they are currently stored, rather than
// as the fields last showed them. The closing load() reads back after the write, so the fields
// show what was actually kept.
void ScreenRecordingSetupSheet::edit(const std::function<void(RecordingConfiguration &)> &change)
{
    // A change arriving while the fields are being filled is dropped, not queued; otherwise
    // filling would write and start another load() inside the first.
    if (m_loading) {
        return;
    }
    RecordingConfiguration configuration = m_read();
    change(configuration);
    m_write(configuration);
    load();
}

} // namespace kestrik::views
