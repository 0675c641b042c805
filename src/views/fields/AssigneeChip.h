#pragma once

#include "views/fields/MenuChip.h"

#include <QPointer>

namespace kestrik {
class AppState;
class ListContext;
} // namespace kestrik

namespace kestrik::views {

// Assigns any number of the selected list's members: each item switches one member on or
// off. Disabled while the list has no members (also until they have loaded).
class AssigneeChip : public MenuChip
{
    Q_OBJECT
public:
    AssigneeChip(AppState &app, ListContext &context, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;

private:
    AppState &m_app;
    // The composer replaces the context when another list is chosen; a chip about to go
    // with the old one reads nothing more from it.
    QPointer<ListContext> m_context;
};

} // namespace kestrik::views
