#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>

namespace kestrik::views {

// A line of text that is one link to a web address. The keyboard reaches it like any
// control: Tab lands on the link itself (not first on the text around it), and Return
// opens it, as a click does, in the desktop's browser.
class KeyboardLink : public QLabel
{
    Q_OBJECT
public:
    KeyboardLink(const QString &text, const QUrl &address, QWidget *parent = nullptr);

    [[nodiscard]] const QUrl &address() const { return m_address; }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QUrl m_address;
};

} // namespace kestrik::views
