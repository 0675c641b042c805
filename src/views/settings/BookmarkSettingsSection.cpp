/*
 * Draws the stored bookmarks as editable rows and turns two typed texts into a new bookmark. Data
 * goes in a circle: a row or the add form calls rename, remove or add, which change the bookmark
 * list through the settings store's mutate, and the store's settingsChanged signal brings refresh,
 * which draws the list again. Rows are tied to bookmarks by id, not by position. The constructor
 * has to create the add form before its first refresh, because refresh puts those widgets into the
 * keyboard order.
 */
#include "views/settings/BookmarkSettingsSection.h"

#include "app/AppState.h"
#include "features/settings/QuickLinkInput.h"
#include "support/WebAddress.h"
#include "views/settings/SettingsForm.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {

// Serves both as the label's fixed width and as the width the address is cut to. The two have to
// stay equal, or the label would clip the shortened text or leave room unused.
constexpr int addressMaximumWidth = 160;

QString emptyNote()
{
    return QStringLiteral("No quick links yet. Star a list in the location picker, or add any Kestrik URL below.");
}

} // namespace

// The lambdas below keep their own copy of the id, as the parameter is a reference into a list
// that refresh holds for one pass. The section is the connections' context object, so they end
// with it.
BookmarkSettingsSection::Row::Row(BookmarkSettingsSection &section, const QUuid &id)
    : m_id(id)
{
    setObjectName(QStringLiteral("quickLinkRow"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("quickLinkName"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // Every edit is stored as typed.
    connect(m_name, &QLineEdit::textEdited, &section, [&section, id](const QString &text) { section.rename(id, text); });
    row->addWidget(m_name, 1);

    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("quickLinkAddress"));
    m_address->setTextFormat(Qt::PlainText);
    m_address->setFont(textFont(TextStyle::caption));
    QPalette faint = m_address->palette();
    faint.setColor(QPalette::WindowText, PopoverColors::tertiary(faint));
    m_address->setPalette(faint);
    m_address->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_address->setFixedWidth(addressMaximumWidth);
    row->addWidget(m_address, 0, Qt::AlignVCenter);

    m_remove = rowRemoveButton(QStringLiteral("minus.circle.fill"), this);
    m_remove->setObjectName(QStringLiteral("removeQuickLink"));
    connect(m_remove, &QToolButton::clicked, &section, [&section, id] { section.remove(id); });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
}

void BookmarkSettingsSection::Row::showLink(const QString &name, const QString &address)
{
    // Only a change made elsewhere reaches the field: the text typed here is what is stored.
    if (m_name->text() != name) {
        // setText moves the cursor to the end and drops the undo history, so setting equal text
        // would disturb someone typing mid-word. It doesn't emit textEdited, so a redraw isn't
        // stored again as an edit.
        m_name->setText(name);
    }
    // On one line at the trailing end of its room, cut in the middle when longer.
    m_address->setText(QFontMetrics(m_address->font()).elidedText(address, Qt::ElideMiddle, addressMaximumWidth));
    // A screen reader gets the full address, as the visible text may have lost its middle.
    m_address->setAccessibleName(address);
    // The whole address as the tip, shown as written even where it looks like markup.
    m_address->setToolTip(address.isEmpty() ? QString() : QStringLiteral("<p>") + address.toHtmlEscaped() + QStringLiteral("</p>"));
    m_remove->setAccessibleName(QStringLiteral("Remove ") + name);
}

BookmarkSettingsSection::BookmarkSettingsSection(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("quickLinkSettings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SettingsForm::sectionSpacing);

    m_linksSection = new FormSection(QStringLiteral("Quick Links"),
                                     QStringLiteral("Quick links appear in the tray icon's right-click menu and open "
                                                    "in your browser."),
                                     this);
    column->addWidget(m_linksSection);

    m_addSection = new FormSection(QStringLiteral("Add Quick Link"), QString(), this);
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_newName = new QLineEdit(fields);
    m_newName->setObjectName(QStringLiteral("newQuickLinkName"));
    m_newName->setPlaceholderText(QStringLiteral("Sprint board"));
    form->addRow(QStringLiteral("Name"), m_newName);
    m_newAddress = new QLineEdit(fields);
    m_newAddress->setObjectName(QStringLiteral("newQuickLinkAddress"));
    m_newAddress->setPlaceholderText(WebAddress::webApp().toString() + QStringLiteral("…"));
    form->addRow(QStringLiteral("URL"), m_newAddress);
    m_addSection->addRow(fields);
    // textChanged also reports changes made by code, unlike textEdited, so the clearing at the end
    // of add() updates the button too.
    connect(m_newName, &QLineEdit::textChanged, this, &BookmarkSettingsSection::refreshAddButton);
    connect(m_newAddress, &QLineEdit::textChanged, this, &BookmarkSettingsSection::refreshAddButton);
    // Return adds from the address field only; in the name field it does nothing.
    connect(m_newAddress, &QLineEdit::returnPressed, this, &BookmarkSettingsSection::add);

    auto *buttonRow = new QWidget;
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add"), buttonRow);
    m_add->setObjectName(QStringLiteral("addQuickLink"));
    // Push buttons in a dialog are auto-default, and Return in the name field could then press
    // Add.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &BookmarkSettingsSection::add);
    buttons->addWidget(m_add);
    m_addSection->addRow(buttonRow);
    column->addWidget(m_addSection);

    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &BookmarkSettingsSection::refresh);
    // Both calls are needed here: the signals connected above report later changes, not the state
    // at the start.
    refresh();
    refreshAddButton();
}

bool BookmarkSettingsSection::canAdd() const
{
    return QuickLinkInput::canAdd(m_newName->text(), m_newAddress->text());
}

void BookmarkSettingsSection::add()
{
    // Return in the address field arrives here whatever the button's state, so the texts are
    // tested again and unusable ones stay in the fields for correction.
    const std::optional<Bookmark> bookmark = QuickLinkInput::make(m_newName->text(), m_newAddress->text());
    if (!bookmark) {
        return;
    }
    m_app.settings().mutate([&](AppSettings &settings) { settings.bookmarks.push_back(*bookmark); });
    m_newName->clear();
    m_newAddress->clear();
}

// The name goes into the bookmark as it comes, an empty one included, since this runs at every
// keystroke. An id that is no longer in the list changes nothing.
void BookmarkSettingsSection::rename(const QUuid &id, const QString &name)
{
    m_app.settings().mutate([&](AppSettings &settings) {
        for (Bookmark &bookmark : settings.bookmarks) {
            if (bookmark.id == id) {
                bookmark.name = name;
            }
        }
    });
}

// Matching by id keeps this right even if the order has changed since the row was made; an unknown
// id removes nothing. The shorter list then makes refresh rebuild the rows.
void BookmarkSettingsSection::remove(const QUuid &id)
{
    m_app.settings().mutate(
        [&](AppSettings &settings) { std::erase_if(settings.bookmarks, [&](const Bookmark &b) { return b.id == id; }); });
}

// Works in two stages: rebuild the row widgets if the ids differ from those shown, then write
// names and addresses into whatever rows there are. A rename needs the second stage alone.
void BookmarkSettingsSection::refresh()
{
    const std::vector<Bookmark> bookmarks = m_app.settings().settings().bookmarks;
    // Compares ids in order, and the form with both ends also compares lengths. Rows A, B against
    // stored B, A or A, B, C count as different; a renamed A doesn't.
    const bool sameRows = std::equal(bookmarks.begin(), bookmarks.end(), m_rows.begin(), m_rows.end(),
                                     [](const Bookmark &bookmark, const Row *row) { return bookmark.id == row->bookmarkID(); });
    // The flag matters when there are no links at first: two empty lists are equal, but false
    // differs from true, so the note gets built. On the next pass both are true and nothing is
    // rebuilt.
    if (!sameRows || m_showsEmptyNote != bookmarks.empty()) {
        // Rows are made anew only when links come or go: a row being typed in keeps the
        // keyboard while its own edits come back.
        m_linksSection->clearRows();
        // The cleared rows have to leave this list too, since the loop at the end draws through
        // its pointers.
        m_rows.clear();
        m_showsEmptyNote = bookmarks.empty();
        if (m_showsEmptyNote) {
            m_linksSection->addRow(FormSection::noteLabel(emptyNote()));
        }
        std::vector<QWidget *> order;
        for (const Bookmark &bookmark : bookmarks) {
            auto *row = new Row(*this, bookmark.id);
            m_linksSection->addRow(row);
            m_rows.push_back(row);
            order.insert(order.end(), {row->nameField(), row->removeButton()});
        }
        // With two links the keyboard goes name 1, remove 1, name 2, remove 2, new name, new
        // address, Add. By default Qt follows the order of creation, which would put rebuilt rows
        // after the add form.
        order.insert(order.end(), {m_newName, m_newAddress, m_add});
        setKeyboardOrder(order);
    }
    // One index serves both lists because, after the stage above, row i carries the id of bookmark
    // i.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->showLink(bookmarks[i].name, bookmarks[i].urlString);
    }
}

void BookmarkSettingsSection::refreshAddButton()
{
    m_add->setEnabled(canAdd());
}

} // namespace kestrik::views
