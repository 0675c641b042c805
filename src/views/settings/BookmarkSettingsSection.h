#pragma once

#include <QUuid>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class FormSection;

// The quick links of the tray icon's menu, as two sections of a settings form: "Quick
// Links", one row per link in stored order (its name edited in place, its address, a
// remove button), and "Add Quick Link" with a name, an address and "Add". Every change is
// written at once; only the two texts of the add row are the section's own.
class BookmarkSettingsSection : public QWidget
{
    Q_OBJECT
public:
    // One stored quick link.
    class Row : public QWidget
    {
    public:
        Row(BookmarkSettingsSection &section, const QUuid &id);

        void showLink(const QString &name, const QString &address);

        [[nodiscard]] const QUuid &bookmarkID() const { return m_id; }
        [[nodiscard]] QLineEdit *nameField() const { return m_name; }
        [[nodiscard]] QLabel *addressLabel() const { return m_address; }
        [[nodiscard]] QToolButton *removeButton() const { return m_remove; }

    private:
        QUuid m_id;
        QLineEdit *m_name;
        QLabel *m_address;
        QToolButton *m_remove;
    };

    explicit BookmarkSettingsSection(AppState &app, QWidget *parent = nullptr);

    // Whether the add row's texts make a quick link (Add is enabled exactly then).
    [[nodiscard]] bool canAdd() const;
    // Adds the typed quick link at the end and empties both fields; nothing while !canAdd().
    void add();
    void rename(const QUuid &id, const QString &name);
    void remove(const QUuid &id);

    [[nodiscard]] FormSection *linksSection() const { return m_linksSection; }
    [[nodiscard]] FormSection *addSection() const { return m_addSection; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] Row *row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] QLineEdit *newNameField() const { return m_newName; }
    [[nodiscard]] QLineEdit *newAddressField() const { return m_newAddress; }
    [[nodiscard]] QPushButton *addButton() const { return m_add; }

private:
    void refresh();
    void refreshAddButton();

    AppState &m_app;
    FormSection *m_linksSection;
    FormSection *m_addSection;
    std::vector<Row *> m_rows;
    bool m_showsEmptyNote = false;
    QLineEdit *m_newName;
    QLineEdit *m_newAddress;
    QPushButton *m_add;
};

} // namespace kestrik::views
