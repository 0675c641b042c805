#pragma once

#include <QLabel>

namespace kestrik {
class SettingsStore;
}

namespace kestrik::views {

// Why the settings could not be saved, in red, for as long as the last write of the file
// failed; hidden otherwise. The popover and the settings window each show one, so a change
// that lives only in memory (and would be gone at the next start) does not look saved.
class SettingsSaveErrorLine : public QLabel
{
    Q_OBJECT
public:
    explicit SettingsSaveErrorLine(SettingsStore &store, QWidget *parent = nullptr);

private:
    void refresh();

    SettingsStore &m_store;
};

} // namespace kestrik::views
