#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <vector>

namespace kestrik::views {

// A compact two-or-more segment switch drawn from plain buttons over a faint rounded track
// (2 px inset, 1 px between segments), the selected segment filled with the accent.
//
// A click on a segment that is not selected emits segmentClicked(); a click on the
// selected one does nothing. The owner decides what a click changes and then calls
// setSelectedIndex() from its model, so the switch only ever mirrors the model.
class CompactSegments : public QWidget
{
    Q_OBJECT
public:
    struct Segment
    {
        QString text; // a text segment: caption type, stretches to share the width
        QString symbol; // an icon segment: 30 × 22, keeps its natural width
        QString help; // tool tip
        QString accessibleName; // defaults to the text or the help
    };

    explicit CompactSegments(std::vector<Segment> segments, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    [[nodiscard]] int selectedIndex() const { return m_selected; }
    [[nodiscard]] QAbstractButton *segmentButton(int index) const;
    [[nodiscard]] int count() const { return static_cast<int>(m_buttons.size()); }

Q_SIGNALS:
    void segmentClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<QAbstractButton *> m_buttons;
    int m_selected = -1;
};

} // namespace kestrik::views
