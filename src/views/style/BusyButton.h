#pragma once

#include <QPushButton>
#include <QString>

namespace kestrik::views {

class Spinner;

// A push button whose title gives way to a small turning spinner while the work it started
// runs. It keeps the width it has with its title, and its accessible name stays the title.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] const QString &title() const { return m_title; }

    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

    // Filled with the accent colour, with a white title: the action a view offers first.
    void setProminent();

    QSize sizeHint() const override;

private:
    void refresh();

    QString m_title;
    bool m_busy = false;
    Spinner *m_spinner;
};

} // namespace kestrik::views
