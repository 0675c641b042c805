#pragma once

#include "views/style/TextStyle.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kestrik::views {

// One section of a settings form: a header above a rounded group of rows, and a footer
// note below it. Header and footer are plain text and hidden while empty; rows are
// separated by thin lines.
class FormSection : public QWidget
{
    Q_OBJECT
public:
    explicit FormSection(const QString &header = {}, const QString &footer = {}, QWidget *parent = nullptr);

    void setHeader(const QString &text);
    void setFooter(const QString &text);
    [[nodiscard]] QString header() const;
    [[nodiscard]] QString footer() const;

    // Adds `row` at the end of the group, which takes it over.
    void addRow(QWidget *row);
    // Takes every row away; they are deleted once control returns to the event loop.
    void clearRows();
    // Takes a row out of the group, or puts it back, with the lines beside it.
    void setRowVisible(QWidget *row, bool visible);
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] QWidget *row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }

    // Adds `widget` under the footer (a link that goes with its text).
    void addBelowFooter(QWidget *widget);

    // A line of secondary text for a row that only informs.
    static QLabel *noteLabel(const QString &text, QWidget *parent = nullptr);

private:
    QLabel *m_header;
    QFrame *m_group;
    QVBoxLayout *m_groupColumn;
    QLabel *m_footer;
    std::vector<QWidget *> m_rows;
    std::vector<QWidget *> m_cells;
    std::vector<QWidget *> m_dividers;
};

// A tab of the settings window: sections one below the other, scrolled when the screen is
// too short for them. It is as wide as its content needs and as tall as its content, at
// least `minimumHeight`. The keyboard goes through its controls from top to bottom; the
// form itself is no stop. A picker turns with the wheel only once it has the keyboard:
// otherwise the wheel scrolls the form, so that passing over a picker changes nothing.
class SettingsForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsForm(int minimumHeight, QWidget *parent = nullptr);

    FormSection *addSection(const QString &header = {}, const QString &footer = {});
    // A part of the form that brings sections of its own.
    void addPart(QWidget *part);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Space between two sections, also between sections that a part brings.
    static constexpr int sectionSpacing = 18;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followContent();

    int m_minimumHeight;
    QWidget *m_content;
    QVBoxLayout *m_column;
};

// Plain text in `style` and the secondary colour, wrapped at the width it is given: the
// headers, footers and notes of settings forms.
QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent = nullptr);

// The borderless red `symbol` at the trailing end of a row that takes the row away.
QToolButton *rowRemoveButton(const QString &symbol, QWidget *parent);

// Puts `widgets` one after the other in the keyboard order of their window. Rows made after
// the controls below them would otherwise join that order at its end.
void setKeyboardOrder(const std::vector<QWidget *> &widgets);

} // namespace kestrik::views
