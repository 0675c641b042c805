/*
 * Mirrors the store's save error in a red caption: each change signal runs refresh(), which reads
 * the text again and hides the label when it is empty.
 */
#include "views/SettingsSaveErrorLine.h"

#include "support/settings/SettingsStore.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

namespace kestrik::views {

SettingsSaveErrorLine::SettingsSaveErrorLine(SettingsStore &store, QWidget *parent)
    : QLabel(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("settingsSaveError"));
    // The message is shown literally, never interpreted as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(textFont(TextStyle::caption));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, PopoverColors::red());
    setPalette(red);
    connect(&m_store, &SettingsStore::saveErrorChanged, this, &SettingsSaveErrorLine::refresh);
    // An error already present sends no new signal, so it is picked up here.
    refresh();
}

void SettingsSaveErrorLine::refresh()
{
    setText(m_store.saveError());
    setAccessibleName(m_store.saveError());
    setVisible(!m_store.saveError().isEmpty());
}

} // namespace kestrik::views
