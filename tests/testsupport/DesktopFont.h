#pragma once

#include <QApplication>
#include <QFont>

namespace kestrik::test {

// The desktop's font at `points` (its own size when 0) for as long as the object lives.
class DesktopFont
{
public:
    explicit DesktopFont(qreal points)
        : m_before(QApplication::font())
    {
        QFont font = m_before;
        if (points > 0) {
            font.setPointSizeF(points);
        }
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(m_before); }
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    QFont m_before;
};

} // namespace kestrik::test
