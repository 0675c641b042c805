#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The result of a task that could not be created: the reason, "Retry" when the job was
// kept, and "Back to editing", which returns to the composer with the submitted draft
// still in it so that it can be corrected and sent again.
//
// The keyboard lands on "Retry" (else "Back to editing"), where Return presses it. Keys
// typed here are the popover's to take; those it can't take for a next task are kept
// here, and a line under the buttons then says how to go on.
class SubmitFailedView : public QWidget
{
    Q_OBJECT
public:
    SubmitFailedView(AppState &app, QString message, std::optional<QUuid> retryJobID, QWidget *parent = nullptr);

    // Null when there is no kept job to retry.
    [[nodiscard]] QPushButton *retryButton() const { return m_retry; }
    [[nodiscard]] QPushButton *backToEditingButton() const { return m_back; }
    // The line that says how to go on to the next task; hidden until keys were kept.
    [[nodiscard]] QLabel *howToGoOnLabel() const { return m_howToGoOn; }

    // Keys typed for a next task were kept here: the line says how to get to it.
    void keptTypedKeys();

    // Gives the keyboard to "Retry" (else "Back to editing"), as when the view appears.
    void takeKeyboard();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void backToEditing();

    AppState &m_app;
    std::optional<QUuid> m_retryJobID;
    QPushButton *m_retry = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_howToGoOn = nullptr;
    bool m_appeared = false;
};

} // namespace kestrik::views
