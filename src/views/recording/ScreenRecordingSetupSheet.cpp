#include "views/recording/ScreenRecordingSetupSheet.h"

#include "views/style/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kestrik::views {

ScreenRecordingSetupSheet::ScreenRecordingSetupSheet(std::function<RecordingConfiguration()> read,
                                                     std::function<void(const RecordingConfiguration &)> write,
                                                     std::function<void()> onStart, std::function<void()> onCancel,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
{
    setObjectName(QStringLiteral("screenRecordingSetupSheet"));
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Screen Recording"), this);
    title->setFont(textFont(TextStyle::headline));
    column->addWidget(title);

    auto *form = new QFormLayout;
    m_quality = new QComboBox(this);
    m_quality->addItem(QStringLiteral("720p"), static_cast<int>(RecordingQuality::hd720));
    m_quality->addItem(QStringLiteral("1080p"), static_cast<int>(RecordingQuality::hd1080));
    form->addRow(QStringLiteral("Quality"), m_quality);
    m_microphone = new QCheckBox(QStringLiteral("Record microphone"), this);
    form->addRow(m_microphone);
    m_cursor = new QCheckBox(QStringLiteral("Show cursor"), this);
    form->addRow(m_cursor);
    m_facecam = new QCheckBox(QStringLiteral("Include facecam"), this);
    form->addRow(m_facecam);
    m_minutes = new QSpinBox(this);
    m_minutes->setRange(1, 120);
    m_minutes->setSuffix(QStringLiteral(" min"));
    form->addRow(QStringLiteral("Maximum length"), m_minutes);
    column->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [cancel = std::move(onCancel)] { cancel(); });
    buttons->addWidget(m_cancel);
    m_start = new QPushButton(QStringLiteral("Choose Screen…"), this);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [start = std::move(onStart)] { start(); });
    buttons->addWidget(m_start);
    column->addLayout(buttons);

    load();
    connect(m_quality, &QComboBox::currentIndexChanged, this, [this] {
        edit([this](RecordingConfiguration &c) { c.quality = static_cast<RecordingQuality>(m_quality->currentData().toInt()); });
    });
    connect(m_microphone, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.captureMicrophone = on; }); });
    connect(m_cursor, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.showCursor = on; }); });
    connect(m_facecam, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](RecordingConfiguration &c) { c.includeFacecam = on; }); });
    connect(m_minutes, &QSpinBox::valueChanged, this, [this](int minutes) {
        edit([minutes](RecordingConfiguration &c) { c.maxDurationSeconds = minutes * 60.0; });
    });
}

void ScreenRecordingSetupSheet::load()
{
    const RecordingConfiguration configuration = m_read();
    m_quality->setCurrentIndex(m_quality->findData(static_cast<int>(configuration.quality)));
    m_microphone->setChecked(configuration.captureMicrophone);
    m_cursor->setChecked(configuration.showCursor);
    m_facecam->setChecked(configuration.includeFacecam);
    m_minutes->setValue(static_cast<int>(configuration.maxDurationSeconds / 60.0));
}

void ScreenRecordingSetupSheet::edit(const std::function<void(RecordingConfiguration &)> &change)
{
    RecordingConfiguration configuration = m_read();
    change(configuration);
    m_write(configuration);
}

} // namespace kestrik::views
