/*
 * Edits a template on a copy: the name field, the picker and "Clear" write into m_template, and
 * each change ends in refresh(), which sets the path, the note and the buttons from that copy.
 * m_original stays as it was passed in and is what the copy is compared with. Only save() writes
 * to the settings store, so rejecting the dialog needs no undo. The location picker lives in a
 * popup of its own, and its callbacks reach the sheet through a guarded pointer.
 */
#include "views/templates/EditTemplateSheet.h"

#include "app/AppState.h"
#include "features/templates/TemplateEditing.h"
#include "views/AnchoredPopup.h"
#include "views/popover/CappedLabel.h"
#include "views/popover/LocationPickerView.h"
#include "views/style/PlainText.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"
#include "views/templates/SheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

// m_original is declared before m_template, so it takes the argument first and is then copied;
// swapping the two members would copy an original that is not set yet.
EditTemplateSheet::EditTemplateSheet(AppState &app, TaskTemplate taskTemplate, QWidget *parent)
    : QDialog(parent)
    , m_app(app)
    , m_original(std::move(taskTemplate))
    , m_template(m_original)
{
    setObjectName(QStringLiteral("editTemplateSheet"));
    setWindowTitle(QStringLiteral("Edit Template"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(SheetParts::title(QStringLiteral("Edit Template"), this));

    m_name = new QLineEdit(m_template.name, this);
    m_name->setObjectName(QStringLiteral("templateNameField"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // textEdited reports the user's edits but not setText(), so a name set by code would not reach
    // the copy.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_template.name = text;
        refresh();
    });
    column->addWidget(m_name);

    // The list button: the symbol, the pinned path (one line) and, while a list is pinned,
    // "Clear" at its far end. Its parts leave the clicks to the button.
    m_listButton = new QPushButton(this);
    m_listButton->setObjectName(QStringLiteral("pinnedListButton"));
    m_listButton->setAccessibleName(QStringLiteral("Pinned list"));
    // Push buttons in a dialog are auto-default, and with the focus here this one would take Enter
    // from "Save".
    m_listButton->setAutoDefault(false);
    auto *listRow = new QHBoxLayout(m_listButton);
    listRow->setContentsMargins(10, 4, 6, 4);
    listRow->setSpacing(6);
    const int glyph = QFontMetrics(font()).height();
    auto *symbol = new QLabel(m_listButton);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("list.bullet"), glyph, palette().color(QPalette::ButtonText),
                                         devicePixelRatioF()));
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    listRow->addWidget(symbol);
    m_listPath = new CappedLabel(QString(), 1, m_listButton);
    m_listPath->setAttribute(Qt::WA_TransparentForMouseEvents);
    listRow->addWidget(m_listPath, 1);
    m_clearList = new QPushButton(QStringLiteral("Clear"), m_listButton);
    m_clearList->setObjectName(QStringLiteral("clearPinnedList"));
    m_clearList->setFlat(true);
    m_clearList->setAutoDefault(false);
    m_clearList->setCursor(Qt::PointingHandCursor);
    m_clearList->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px 4px; color: %1; }")
                                   .arg(PopoverColors::accent(palette()).name()));
    // "Clear" sits inside the list button but handles its own clicks, so pressing it does not open
    // the picker as well.
    connect(m_clearList, &QPushButton::clicked, this, [this] {
        TemplateEditing::unpinList(m_template);
        refresh();
    });
    listRow->addWidget(m_clearList);
    // A push button's size hint comes from its own text and icon and ignores a layout inside it,
    // so the row's height has to be imposed.
    m_listButton->setMinimumHeight(listRow->sizeHint().height() + 4);
    connect(m_listButton, &QPushButton::clicked, this, &EditTemplateSheet::showLocationPicker);
    column->addWidget(m_listButton);

    m_droppedValues = new QLabel(
        QStringLiteral("The status, tags and custom-field values were removed: they belong to the previous list."),
        this);
    m_droppedValues->setObjectName(QStringLiteral("droppedValuesNote"));
    m_droppedValues->setWordWrap(true);
    m_droppedValues->setFont(textFont(TextStyle::caption));
    QPalette notePalette = m_droppedValues->palette();
    notePalette.setColor(QPalette::WindowText, PopoverColors::secondary(palette()));
    m_droppedValues->setPalette(notePalette);
    column->addWidget(m_droppedValues);

    const SheetParts::Buttons buttons = SheetParts::buttons(this);
    m_cancel = buttons.cancel;
    m_save = buttons.save;
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &EditTemplateSheet::save);
    column->addLayout(buttons.row);

    // The path, the visibility and Save's enabled state have not been set until this call.
    refresh();
}

QString EditTemplateSheet::listText() const
{
    return m_listPath->text();
}

LocationPickerView *EditTemplateSheet::locationPicker() const
{
    // m_picker turns null by itself once the popup is destroyed, so no stale pointer is followed
    // here.
    return m_picker ? qobject_cast<LocationPickerView *>(m_picker->content()) : nullptr;
}

void EditTemplateSheet::showLocationPicker()
{
    // While a popup exists, another click leaves it as it is.
    if (m_picker) {
        return;
    }
    // The callbacks hold this instead of a bare `this`, so one that runs after the sheet is gone
    // does nothing.
    const QPointer<EditTemplateSheet> self(this);
    // The picker's account menu leads to the settings, which are this sheet's window.
    const auto bringSettingsForward = [self] {
        if (self && self->parentWidget() != nullptr) {
            self->parentWidget()->window()->raise();
            self->parentWidget()->window()->activateWindow();
        }
    };
    auto *picker = new LocationPickerView(
        m_app,
        [self] {
            if (self && self->m_picker) {
                self->m_picker->close();
            }
        },
        bringSettingsForward, m_template.listID,
        [self](const ListEntry &entry) {
            if (self) {
                TemplateEditing::repinList(self->m_template, self->m_original, entry);
                // A new pin can change the note as well as the path, so everything is derived
                // again.
                self->refresh();
            }
        });
    m_picker = new AnchoredPopup(picker, m_listButton);
    m_picker->popUp();
}

void EditTemplateSheet::refresh()
{
    const bool pinned = m_template.listPath.has_value();
    m_listPath->setText(m_template.listPath.value_or(QStringLiteral("No pinned list")));
    // Without a pinned list the text is empty, which in Qt means no tool tip.
    m_listButton->setToolTip(plainText(m_template.listPath.value_or(QString())));
    m_clearList->setVisible(pinned);
    // Compares both versions: values in the original but not in the copy show the note. A template
    // that had none to begin with keeps it hidden, and the note goes again if the copy regains its
    // values.
    m_droppedValues->setVisible(TemplateEditing::holdsListValues(m_original)
                                && !TemplateEditing::holdsListValues(m_template));
    m_save->setEnabled(TemplateEditing::isUsableName(m_template.name));
}

void EditTemplateSheet::save()
{
    // Repeats the test behind the button's enabled state, so the rule holds however save() is
    // reached.
    if (!TemplateEditing::isUsableName(m_template.name)) {
        return;
    }
    SettingsStore &store = m_app.settings();
    // The settings are copied now, not when the sheet opened, so changes made elsewhere in the
    // meantime are kept.
    AppSettings settings = store.settings();
    // A template deleted while it was being edited stays deleted.
    if (TemplateEditing::replaceTemplate(settings, m_template)) {
        store.setSettings(std::move(settings));
    }
    // The sheet closes even when there was no template left to replace.
    accept();
}

} // namespace kestrik::views
