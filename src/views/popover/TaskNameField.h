#pragma once

#include <QPlainTextEdit>

namespace kestrik::views {

// The composer's task-name field: borderless, one line that grows to three as the name
// wraps. Return adds no line break (a name is one line); Ctrl+Return is left to the
// composer's submit shortcut.
class TaskNameField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TaskNameField(QWidget *parent = nullptr);

    // Leaves the field (and its cursor) alone when the text is already `text`.
    void setName(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user changed the name.
    void nameEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    [[nodiscard]] int heightForLines(int lines) const;

    bool m_settingText = false;
};

} // namespace kestrik::views
