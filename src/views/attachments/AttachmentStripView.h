#pragma once

#include <QScrollArea>

class QHBoxLayout;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The draft's staged files under the composer's chips: a row of square thumbnails in the
// draft's order that scrolls sideways, each with a button that takes the file out of the
// draft and a menu that saves a copy of it or takes it out. Taking a file out never
// deletes it. Follows the draft; keeps no state of its own.
class AttachmentStripView : public QScrollArea
{
    Q_OBJECT
public:
    explicit AttachmentStripView(AppState &app, QWidget *parent = nullptr);

    static constexpr int thumbnailSide = 56;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    AppState &m_app;
    QWidget *m_row;
    QHBoxLayout *m_thumbnails;
};

} // namespace kestrik::views
