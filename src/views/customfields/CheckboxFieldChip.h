#pragma once

#include "api/CustomField.h"
#include "views/fields/FieldChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// A checkbox field's chip: one click ticks the box, the next takes the value away.
class CheckboxFieldChip : public FieldChip
{
    Q_OBJECT
public:
    CheckboxFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

private:
    void toggle();
    void refresh();

    AppState &m_app;
    CustomField m_field;
};

} // namespace kestrik::views
