#pragma once

#include "views/fields/MenuChip.h"

#include <QPointer>

namespace kestrik {
class AppState;
class ListContext;
} // namespace kestrik

namespace kestrik::views {

// Picks one of the selected list's statuses for the draft, or none ("Default status"): the
// list's default. Disabled while the list offers no status.
class StatusChip : public MenuChip
{
    Q_OBJECT
public:
    StatusChip(AppState &app, ListContext &context, QWidget *parent = nullptr);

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
