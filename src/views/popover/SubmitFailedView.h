#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QPushButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The result of a task that could not be created: the reason, "Retry" when the job was
// kept, and "Back to editing", which returns to the composer with the submitted draft
// still in it so that it can be corrected and sent again.
class SubmitFailedView : public QWidget
{
    Q_OBJECT
public:
    SubmitFailedView(AppState &app, QString message, std::optional<QUuid> retryJobID, QWidget *parent = nullptr);

    // Null when there is no kept job to retry.
    [[nodiscard]] QPushButton *retryButton() const { return m_retry; }
    [[nodiscard]] QPushButton *backToEditingButton() const { return m_back; }

private:
    void backToEditing();

    AppState &m_app;
    std::optional<QUuid> m_retryJobID;
    QPushButton *m_retry = nullptr;
    QPushButton *m_back = nullptr;
};

} // namespace kestrik::views
