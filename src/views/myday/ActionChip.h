#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

#include <functional>

namespace kestrik::views {

// One control of a task row's action bar: a small symbol on a faint rounded face, 24 high.
// A plain chip is 28 wide and acts when clicked; a menu chip shows a chevron after its
// symbol, is as wide as both, and opens its menu at once. Instead of a symbol a chip may
// draw the Git branch glyph. While the keyboard is on it a ring is drawn; while disabled it
// is dimmed. The tool tip doubles as the name assistive technology reads.
class ActionChip : public QToolButton
{
    Q_OBJECT
public:
    explicit ActionChip(QWidget *parent = nullptr);

    // `tint` colours the symbol; an invalid colour draws in the text colour.
    void setSymbol(const QString &symbol, const QColor &tint = {});
    [[nodiscard]] const QString &symbol() const { return m_symbol; }
    [[nodiscard]] const QColor &tint() const { return m_tint; }
    // Draws the branch glyph while no symbol is set.
    void setDrawsBranchGlyph(bool draws);
    void setHelp(const QString &help);

    // Shows the chevron and hangs on the chip the menu `make` gives (not owned), made only
    // when first needed (pressed, or asked for): a long list makes many rows whose menus
    // are never opened.
    void setChipMenu(std::function<QMenu *()> make);
    // The chip's menu, made now if it was left for later.
    QMenu *chipMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] bool hasChipMenu() const { return menu() != nullptr || m_makeMenu != nullptr; }

    std::function<QMenu *()> m_makeMenu;
    QString m_symbol;
    QColor m_tint;
    bool m_drawsBranchGlyph = false;
};

} // namespace kestrik::views
