#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace kestrik::views {

// The row of tabs at the top of the settings window: one button per tab, its symbol above its
// title, exactly one of them chosen. Five titled tabs fit the window's width, which a
// desktop tab bar's side-by-side icon and title do not. Left and Right move between the tabs
// while one of them has the keyboard.
class SettingsTabStrip : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTabStrip(QWidget *parent = nullptr);

    // Adds a tab at the end; the first one added is chosen.
    int addTab(const QIcon &icon, const QString &title);

    [[nodiscard]] int count() const { return static_cast<int>(m_buttons.size()); }
    [[nodiscard]] QString tabText(int index) const;
    [[nodiscard]] QIcon tabIcon(int index) const;
    [[nodiscard]] QToolButton *button(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }

    [[nodiscard]] int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

Q_SIGNALS:
    void currentChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHBoxLayout *m_row;
    QButtonGroup *m_group;
    std::vector<QToolButton *> m_buttons;
    int m_current = -1;
};

} // namespace kestrik::views
