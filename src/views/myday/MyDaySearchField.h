#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrik::views {

// The Tasks tab's search field: a magnifying glass, the text, and a clear button while
// there is any text at all (spaces included), on a faint rounded face.
class MyDaySearchField : public QWidget
{
    Q_OBJECT
public:
    explicit MyDaySearchField(QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *lineEdit() const { return m_edit; }
    [[nodiscard]] QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_glass;
    QLineEdit *m_edit;
    QToolButton *m_clear;
};

} // namespace kestrik::views
