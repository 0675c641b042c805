#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The draft's staged files under the composer's editors: their count and one row per file
// with a button that takes it out of the draft. Follows the draft.
class AttachmentStripView : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentStripView(AppState &app, QWidget *parent = nullptr);

private:
    void rebuild();

    AppState &m_app;
    QVBoxLayout *m_rows;
};

} // namespace kestrik::views
