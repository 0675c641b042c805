#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kestrik::views {

// Wrapped text that shows at most `maxLines` lines, the last one ending in "…" when the
// text is longer (0 shows every line). QLabel wraps but cannot cut off at a line count.
class CappedLabel : public QWidget
{
    Q_OBJECT
public:
    CappedLabel(QString text, int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setAlignment(Qt::Alignment alignment);
    // An invalid colour draws in the palette's text colour.
    void setColor(const QColor &color);

    // The lines as drawn at `width`, the last one elided when cut off.
    [[nodiscard]] QStringList visibleLines(int width) const;
    // The same for any text and font, for views that draw such text themselves.
    [[nodiscard]] static QStringList linesOf(const QString &text, const QFont &font, int width, int maxLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_color;
};

} // namespace kestrik::views
