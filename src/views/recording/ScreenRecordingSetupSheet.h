#pragma once

#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace kestrik::views {

// "Screen Recording": the options of the next recording, edited in place through `read`
// and `write` (every change is written at once), then "Choose Screen…" (onStart) or
// "Cancel" (onCancel).
class ScreenRecordingSetupSheet : public QWidget
{
    Q_OBJECT
public:
    ScreenRecordingSetupSheet(std::function<RecordingConfiguration()> read,
                              std::function<void(const RecordingConfiguration &)> write, std::function<void()> onStart,
                              std::function<void()> onCancel, QWidget *parent = nullptr);

    [[nodiscard]] QSpinBox *maxMinutesField() const { return m_minutes; }
    [[nodiscard]] QPushButton *startButton() const { return m_start; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }

private:
    void load();
    void edit(const std::function<void(RecordingConfiguration &)> &change);

    std::function<RecordingConfiguration()> m_read;
    std::function<void(const RecordingConfiguration &)> m_write;
    QComboBox *m_quality;
    QCheckBox *m_microphone;
    QCheckBox *m_cursor;
    QCheckBox *m_facecam;
    QSpinBox *m_minutes;
    QPushButton *m_cancel;
    QPushButton *m_start;
};

} // namespace kestrik::views
