#pragma once

#include "platform/LoginItemService.h"

#include <QString>

namespace kestrik::platform {

// Launch at login through the desktop's autostart folder: the entry
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop" starts the program a few seconds
// after login, once the panel with its tray is up. Switching it off keeps the entry with
// "Hidden=true", which also hides an entry of the same name that a system folder may hold.
class XdgAutostartLoginItem : public LoginItemService
{
public:
    // `executable` is started by the entry; the running program's own file when empty.
    explicit XdgAutostartLoginItem(QString applicationId, QString applicationName, QString executable = {});

    // The entry's path under the current user's configuration folder.
    [[nodiscard]] QString entryPath() const;

    // The entry is there, is not hidden and is not switched off by the GNOME key.
    [[nodiscard]] bool isEnabled() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The entry's text; `hidden` marks it as switched off.
    [[nodiscard]] QByteArray entryText(bool hidden) const;

    // `path` as one argument of an entry's Exec line: quoted, with the characters the
    // desktop-entry format reserves escaped, so no path can add arguments or expand a field.
    static QString execArgument(const QString &path);

    // The Exec line that starts the program at `path`, with no argument.
    static QString execLine(const QString &path);

private:
    void write(bool hidden) const;

    QString m_applicationId;
    QString m_applicationName;
    QString m_executable;
};

} // namespace kestrik::platform
