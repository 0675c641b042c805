#pragma once

#include "views/fields/MenuChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// Picks one of the four priorities for the draft, or none. Needs no list.
class PriorityChip : public MenuChip
{
    Q_OBJECT
public:
    explicit PriorityChip(AppState &app, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;

private:
    AppState &m_app;
};

} // namespace kestrik::views
