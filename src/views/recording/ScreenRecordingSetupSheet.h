#pragma once

#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace kestrik::views {

// "Screen Recording": the options of the next recording, edited in place through `read`
// and `write` (every change is written at once, so it becomes the next recording's
// default), then "Choose Screen…" (onStart, also the Return key) or "Cancel" (onCancel).
// The sheet never closes itself: its host does, on either button.
class ScreenRecordingSetupSheet : public QWidget
{
    Q_OBJECT
public:
    // Asks the user for a picture file; none when the choice is cancelled.
    using ImageFileChooser = std::function<std::optional<QString>(QWidget *parent)>;

    ScreenRecordingSetupSheet(std::function<RecordingConfiguration()> read,
                              std::function<void(const RecordingConfiguration &)> write, std::function<void()> onStart,
                              std::function<void()> onCancel, QWidget *parent = nullptr);

    // The shape choice a stored roundness reads as: 0 square, 1 rounded, 2 circle.
    static int roundnessPreset(double cornerRadius);
    // The roundness a shape choice writes.
    static double cornerRadiusFor(int preset);
    // The choices of the maximum duration, in minutes.
    static const QList<int> &maxDurationChoices();

    void setImageFileChooser(ImageFileChooser chooser) { m_chooseImageFile = std::move(chooser); }
    // The image chooser of the custom-image row: the picked picture is copied beside the
    // settings and becomes the facecam's background.
    void pickBackgroundImage();

    [[nodiscard]] QComboBox *qualityField() const { return m_quality; }
    [[nodiscard]] QCheckBox *microphoneField() const { return m_microphone; }
    [[nodiscard]] QCheckBox *cursorField() const { return m_cursor; }
    [[nodiscard]] QCheckBox *facecamField() const { return m_facecam; }
    [[nodiscard]] QWidget *facecamSection() const { return m_facecamSection; }
    [[nodiscard]] QButtonGroup *shapeField() const { return m_shape; }
    [[nodiscard]] QComboBox *positionField() const { return m_position; }
    [[nodiscard]] QComboBox *backgroundField() const { return m_background; }
    [[nodiscard]] QWidget *imageRow() const { return m_imageRow; }
    [[nodiscard]] QLabel *imageNameLabel() const { return m_imageName; }
    [[nodiscard]] QPushButton *chooseImageButton() const { return m_chooseImage; }
    [[nodiscard]] QCheckBox *showFacecamField() const { return m_showFacecam; }
    [[nodiscard]] QComboBox *maxDurationField() const { return m_maxDuration; }
    [[nodiscard]] QWidget *form() const { return m_form; }
    [[nodiscard]] QPushButton *startButton() const { return m_start; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] const std::optional<QString> &backgroundImageName() const { return m_backgroundImageName; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    void edit(const std::function<void(RecordingConfiguration &)> &change);

    std::function<RecordingConfiguration()> m_read;
    std::function<void(const RecordingConfiguration &)> m_write;
    ImageFileChooser m_chooseImageFile;
    std::optional<QString> m_backgroundImageName;
    bool m_loading = false;

    QWidget *m_form;
    QComboBox *m_quality;
    QCheckBox *m_microphone;
    QCheckBox *m_cursor;
    QCheckBox *m_facecam;
    QWidget *m_facecamSection;
    QButtonGroup *m_shape;
    QComboBox *m_position;
    QComboBox *m_background;
    QWidget *m_imageRow;
    QLabel *m_imageName;
    QPushButton *m_chooseImage;
    QCheckBox *m_showFacecam;
    QComboBox *m_maxDuration;
    QPushButton *m_cancel;
    QPushButton *m_start;
};

} // namespace kestrik::views
