#pragma once

#include "views/fields/PopoverChip.h"

#include <QPointer>
#include <QString>

namespace kestrik {
class AppState;
class ListContext;
} // namespace kestrik

namespace kestrik::views {

// Shows the draft's tags ("design", "3 tags") and opens the popover that switches the
// space's tags on and off and adds new names. The text typed for a new tag belongs to the
// chip: it is still there when the popover opens again.
class TagsChip : public PopoverChip
{
    Q_OBJECT
public:
    TagsChip(AppState &app, ListContext &context, QWidget *parent = nullptr);

    [[nodiscard]] const QString &newTag() const { return m_newTag; }
    void setNewTag(const QString &text);

    // Adds the typed name, trimmed and in lower case, to the draft and empties the text;
    // blank text changes nothing.
    void addTag();

Q_SIGNALS:
    void newTagChanged();

protected:
    QWidget *makePopover() override;

private:
    void refresh();

    AppState &m_app;
    QPointer<ListContext> m_context;
    QString m_newTag;
};

} // namespace kestrik::views
