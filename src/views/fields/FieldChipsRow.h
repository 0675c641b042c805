#pragma once

#include <QWidget>

namespace kestrik {
class AppState;
class ListContext;
} // namespace kestrik

namespace kestrik::views {

class FlowLayout;

// The chips of the selected list under the composer's editors: the built-in fields made
// visible in the settings and, when `showCustomFields`, the list's custom fields. For now
// the chips only show which fields the task will carry; their editors come with the field
// editing views.
class FieldChipsRow : public QWidget
{
    Q_OBJECT
public:
    FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, QWidget *parent = nullptr);

    // The chips' texts, in order.
    [[nodiscard]] QStringList chipTexts() const;

private:
    void rebuild();

    AppState &m_app;
    ListContext &m_context;
    bool m_showCustomFields;
    FlowLayout *m_flow;
};

} // namespace kestrik::views
