#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace kestrik::views {

// A chip-shaped label: a symbol and a short text in a capsule. An active chip (a field
// that holds a value) is drawn in its tint, or the accent, on a wash of the same colour.
class ChipLabel : public QWidget
{
    Q_OBJECT
public:
    ChipLabel(QString icon, QString text, std::optional<QColor> tint, bool isActive, QWidget *parent = nullptr);

    [[nodiscard]] const QString &icon() const { return m_icon; }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] bool isActive() const { return m_isActive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QColor ink() const;

    QString m_icon;
    QString m_text;
    std::optional<QColor> m_tint;
    bool m_isActive;
};

} // namespace kestrik::views
