#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrik {
class ListContext;
class TaskDraft;
} // namespace kestrik

namespace kestrik::views {

class TagsChip;

// The tags chip's popover: one switch per tag name (the space's tags and the draft's own),
// in text order, and a field with "Add" for a new name. Switches and "Add" write the draft
// at once; the popover stays open.
class TagsPopover : public QWidget
{
    Q_OBJECT
public:
    TagsPopover(TagsChip &chip, TaskDraft &draft, ListContext *context, QWidget *parent = nullptr);

    // The names listed, in order, and their switches.
    [[nodiscard]] QStringList listedNames() const;
    [[nodiscard]] QCheckBox *tagSwitch(const QString &name) const;
    // "No tags in this Space yet", shown instead of the list when there is no name.
    [[nodiscard]] QLabel *emptyNote() const { return m_empty; }
    [[nodiscard]] QLineEdit *newTagField() const { return m_field; }
    [[nodiscard]] QPushButton *addButton() const { return m_add; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void refreshList();
    void refreshField();
    void add();

    QPointer<TagsChip> m_chip;
    TaskDraft &m_draft;
    QPointer<ListContext> m_context;

    QLabel *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_switches;
    QVBoxLayout *m_switchColumn;
    std::vector<QCheckBox *> m_boxes;
    QLineEdit *m_field;
    QPushButton *m_add;
};

} // namespace kestrik::views
