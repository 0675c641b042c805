#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace kestrik::views {

// A multi-line plain-text editor on a soft rounded fill, with a placeholder shown while the
// text is exactly empty. It grows with its text between a minimum and a maximum height and
// scrolls beyond that. The composer uses it for the Markdown description and for the bulk
// task names.
class DescriptionEditor : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString placeholder;
        QString accessibleName;
        int minimumHeight = 84;
        int maximumHeight = 160;
    };

    // The description's editor.
    explicit DescriptionEditor(QWidget *parent = nullptr);
    DescriptionEditor(const Options &options, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    // Leaves the editor (and its cursor) alone when the text is already `text`.
    void setText(const QString &text);

    [[nodiscard]] QPlainTextEdit *editor() const { return m_editor; }
    // Whether the placeholder is drawn now.
    [[nodiscard]] bool showsPlaceholder() const;

Q_SIGNALS:
    // The user changed the text.
    void textEdited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitHeight();

    QPlainTextEdit *m_editor;
    Options m_options;
    bool m_settingText = false;
};

} // namespace kestrik::views
