#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// What the "Create" tab shows while the shown submission runs: a spinner, what the job is
// doing now, and "Create New Task", which sends the job to the background and frees the
// composer. The text follows every phase the job reports.
class SubmitProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit SubmitProgressView(AppState &app, QWidget *parent = nullptr);

    [[nodiscard]] QString label() const;
    [[nodiscard]] QPushButton *createNewTaskButton() const { return m_createNew; }

    // Gives the keyboard to "Create New Task", as when the view appears.
    void takeKeyboard();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppState &m_app;
    QLabel *m_label;
    QPushButton *m_createNew;
    bool m_appeared = false;
};

} // namespace kestrik::views
