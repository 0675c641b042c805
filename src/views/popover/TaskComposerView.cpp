/*
 * Lets the user write one task or a list of them, and keeps that form in step with AppState and
 * its TaskDraft. Edits go to the state through signals, and the state's change signals come back
 * to small refresh methods that set texts, visibility and the submit button. The mode decides
 * which editor is shown, whether files may be dropped and which chips appear, so refreshMode()
 * runs the other refreshes. Sheets and alerts are pages of an OverlayHost found among the parents;
 * their pointers are cleared when the host reports them closed. Dragged files are taken both by
 * the composer and through an event filter on its editors.
 */
#include "views/popover/TaskComposerView.h"

#include "app/AppState.h"
#include "features/capture/attachments/DropHandling.h"
#include "features/popover/ComposerRules.h"
#include "views/MenuText.h"
#include "views/attachments/AttachmentStripView.h"
#include "views/fields/ChipLabel.h"
#include "views/fields/FieldChipsRow.h"
#include "views/popover/DescriptionEditor.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/TaskNameField.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"
#include "views/templates/SaveTemplateSheet.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// Drawn over the composer while files hover over it; it takes no input, so the drop still
// reaches the composer beneath.
class DropHighlight : public QWidget
{
public:
    explicit DropHighlight(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = PopoverColors::accent(palette());
        QColor wash = accent;
        wash.setAlphaF(0.06);
        QPainterPath shape;
        // The pen is 2 wide and centred on the path, so the shape is inset by half of that. At a
        // width of 100 the path runs from 1 to 99 and the stroke covers 0 to 100; without the
        // inset its outer half would be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        painter.fillPath(shape, wash);
        painter.setPen(QPen(accent, 2));
        painter.drawPath(shape);

        const QFont headline = textFont(TextStyle::headline);
        const QFontMetrics metrics(headline);
        const QString text = QStringLiteral("Drop to attach");
        const int glyph = metrics.height();
        // Icon, gap and text are centred as one group. With a glyph of 20 and a text 100 wide the
        // total is 126; in a width of 326 the icon starts at 100 and the text at 126.
        const int total = glyph + 6 + metrics.horizontalAdvance(text);
        const int x = (width() - total) / 2;
        const int y = (height() - glyph) / 2;
        painter.drawPixmap(x, y, SymbolIcon::pixmap(QStringLiteral("paperclip"), glyph,
                                                     palette().color(QPalette::WindowText), devicePixelRatioF()));
        painter.setFont(headline);
        painter.setPen(palette().color(QPalette::WindowText));
        // The rectangle is wider than the text by the glyph and the gap, which does no harm
        // because the text is aligned left.
        painter.drawText(QRect(x + glyph + 6, y, total, glyph), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

// The "Screen Recording" alert: the failure's text and "OK".
class RecordingAlert : public QWidget
{
public:
    // The alert does not close itself: "OK" only runs onOK, and the composer closes the page once
    // the error is gone. onOK must hold a function, since calling an empty std::function throws.
    RecordingAlert(const QString &message, std::function<void()> onOK, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("recordingAlert"));
        setFixedWidth(280);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 18, 20, 18);
        column->setSpacing(10);
        auto *title = new QLabel(QStringLiteral("Screen Recording"), this);
        title->setFont(textFont(TextStyle::headline));
        column->addWidget(title, 0, Qt::AlignHCenter);
        m_message = new QLabel(message, this);
        m_message->setObjectName(QStringLiteral("alertMessage"));
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setFont(textFont(TextStyle::callout));
        column->addWidget(m_message);
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [done = std::move(onOK)] { done(); });
        column->addWidget(ok, 0, Qt::AlignRight);
    }

    // Lets a later failure replace the text of the open alert instead of stacking a second one on
    // it.
    void setMessage(const QString &message) { m_message->setText(message); }

private:
    QLabel *m_message;
};

// A caption-sized line in `color` for a message that may quote the service or a file name:
// shown as plain text.
QLabel *messageLine(const QString &objectName, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(TextStyle::caption));
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role. Changing only that role in a copy of the
    // label's own palette leaves its other colours as they were.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

TaskComposerView::TaskComposerView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("composer"));
    setAcceptDrops(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(10);

    // Single-task fields: the name beside the template menu, the description below.
    m_singleFields = new QWidget(this);
    auto *single = new QVBoxLayout(m_singleFields);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(10);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = new TaskNameField(m_singleFields);
    nameRow->addWidget(m_name, 1, Qt::AlignTop);
    m_templateButton = new PlainToolButton(m_singleFields);
    m_templateButton->setObjectName(QStringLiteral("templateMenuButton"));
    m_templateButton->setPopupMode(QToolButton::InstantPopup);
    m_templateButton->setToolTip(QStringLiteral("Apply or save a template"));
    m_templateButton->setAccessibleName(QStringLiteral("Templates"));
    m_templateButton->setCursor(Qt::PointingHandCursor);
    m_templateButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0px; } QToolButton::menu-indicator { image: none; }"));
    auto *chip = new ChipLabel(QStringLiteral("doc.on.doc"), QStringLiteral("Template"), std::nullopt, false,
                               m_templateButton);
    // The chip covers the whole button, so it must let the mouse through or clicks would never
    // open the menu.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *chipLayout = new QHBoxLayout(m_templateButton);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->addWidget(chip);
    // QToolButton works out its size hint from its own text and icon, not from a layout placed
    // inside it, so the chip's size has to be set by hand.
    m_templateButton->setFixedSize(chip->sizeHint());
    // Stays empty until it is about to open; rebuildTemplateMenu() fills it each time.
    m_templateMenu = new QMenu(m_templateButton);
    m_templateButton->setMenu(m_templateMenu);
    nameRow->addWidget(m_templateButton, 0, Qt::AlignTop);
    single->addLayout(nameRow);
    m_description = new DescriptionEditor(m_singleFields);
    m_description->setObjectName(QStringLiteral("descriptionEditor"));
    single->addWidget(m_description);
    m_column->addWidget(m_singleFields);

    m_bulk = new DescriptionEditor(
        DescriptionEditor::Options{QStringLiteral("One task per line…"), QStringLiteral("Bulk task names"), 120, 200},
        this);
    m_bulk->setObjectName(QStringLiteral("bulkEditor"));
    m_column->addWidget(m_bulk);

    // The selected list's chips and its load error.
    m_chipsArea = new QWidget(this);
    m_chipsColumn = new QVBoxLayout(m_chipsArea);
    m_chipsColumn->setContentsMargins(0, 0, 0, 0);
    m_chipsColumn->setSpacing(10);
    m_contextError = messageLine(QStringLiteral("contextError"), PopoverColors::orange(), m_chipsArea);
    m_chipsColumn->addWidget(m_contextError);
    m_column->addWidget(m_chipsArea);

    // Why the last Create sent nothing; the draft is left as it was.
    m_submitError = messageLine(QStringLiteral("submitError"), PopoverColors::red(), this);
    m_column->addWidget(m_submitError);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    m_column->addWidget(divider);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_record = new QToolButton(this);
    m_record->setObjectName(QStringLiteral("recordButton"));
    m_record->setAutoRaise(true);
    m_record->setCursor(Qt::PointingHandCursor);
    const int glyph = QFontMetrics(textFont(TextStyle::body)).height() + 2;
    m_record->setIcon(SymbolIcon::icon(QStringLiteral("record.circle"), glyph, PopoverColors::secondary(palette())));
    m_record->setIconSize(QSize(glyph, glyph));
    m_record->setToolTip(QStringLiteral("Record screen with voice and attach the video"));
    m_record->setAccessibleName(QStringLiteral("Record screen"));
    connect(m_record, &QToolButton::clicked, this,
            [this] { m_app.startScreenRecording(ScreenRecordingStartMode::appendToDraft()); });
    footer->addWidget(m_record);
    footer->addStretch(1);
    m_submit = new QPushButton(this);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setDefault(true);
    m_submit->setAutoDefault(false);
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, &TaskComposerView::submit);
    footer->addWidget(m_submit);
    m_column->addLayout(footer);

    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. The context limits them to when the keyboard is in the composer or one of its
    // children.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &TaskComposerView::submit);
    }

    // Not part of the column layout, so it can lie over everything; resizeEvent() and
    // setDropTargeted() give it its geometry.
    m_dropHighlight = new DropHighlight(this);
    // Dragged files over the editors belong to the composer, not to the text.
    for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(m_name), m_description->editor(), m_bulk->editor()}) {
        // A QPlainTextEdit gets its drag and drop events on its viewport, so a filter on the edit
        // itself would not see them.
        edit->viewport()->installEventFilter(this);
    }

    // Two-way bindings to the state.
    TaskDraft &draft = m_app.draft();
    // The editors are filled before their signals are connected, so this first fill can't be
    // written back to the state as an edit.
    m_name->setName(draft.name());
    m_description->setText(draft.descriptionText());
    m_bulk->setText(m_app.bulkLines());
    connect(m_name, &TaskNameField::nameEdited, &draft, &TaskDraft::setName);
    // The name counts towards canSubmit(), so its change also refreshes the button. The
    // description does not, and its handler below only updates the text.
    connect(&draft, &TaskDraft::nameChanged, this, [this] {
        m_name->setName(m_app.draft().name());
        refreshSubmit();
    });
    connect(m_description, &DescriptionEditor::textEdited, &draft, &TaskDraft::setDescriptionText);
    connect(&draft, &TaskDraft::descriptionTextChanged, this,
            [this] { m_description->setText(m_app.draft().descriptionText()); });
    connect(m_bulk, &DescriptionEditor::textEdited, &m_app, &AppState::setBulkLines);
    connect(&m_app, &AppState::bulkLinesChanged, this, [this] {
        m_bulk->setText(m_app.bulkLines());
        refreshSubmit();
    });
    connect(&draft, &TaskDraft::attachmentsChanged, this, &TaskComposerView::refreshAttachments);
    connect(&m_app, &AppState::isBulkModeChanged, this, [this] {
        refreshMode();
        // Each later change of mode takes the focus to the mode's editor.
        focusEditor();
    });
    // The chips row is built for one particular ListContext, so a change of list needs a new row
    // and not just new values.
    connect(&m_app, &AppState::currentContextChanged, this, [this] {
        refreshChips();
        refreshSubmit();
    });
    connect(&m_app, &AppState::foregroundSubmitChanged, this, &TaskComposerView::refreshSubmit);
    connect(&m_app, &AppState::templateListErrorChanged, this, &TaskComposerView::refreshContextError);
    // Built as the menu opens, like the account menu: a template being applied may change
    // the settings, and its row must outlive that.
    connect(m_templateMenu, &QMenu::aboutToShow, this, &TaskComposerView::rebuildTemplateMenu);
    connect(&m_app, &AppState::recordingAttached, this, &TaskComposerView::focusEditor);
    connect(&m_app, &AppState::screenRecordingErrorChanged, this, &TaskComposerView::refreshRecordingAlert);
    // Used both as the slot and once directly, so an error that was set before this composer
    // existed is shown too.
    const auto showSubmitError = [this] {
        m_submitError->setText(m_app.submitError().value_or(QString()));
        m_submitError->setVisible(m_app.submitError().has_value());
    };
    connect(&m_app, &AppState::submitErrorChanged, this, showSubmitError);
    showSubmitError();

    // Has to come last: it touches the editors, the chips area, the footer buttons and the drop
    // highlight, all of which must exist by then. It does not move the focus; the first show does.
    refreshMode();
}

TaskComposerView::~TaskComposerView() = default;

// Each input has a signal that leads to refreshSubmit(): the list, the running submission, the
// mode, the name and the bulk lines. A new input needs one as well, or the button keeps a stale
// state.
bool TaskComposerView::canSubmit() const
{
    return canSubmitDraft(m_app.currentContext() != nullptr, m_app.foregroundSubmit().has_value(), m_app.isBulkMode(),
                          m_app.draft().name(), m_app.bulkLines());
}

void TaskComposerView::refreshMode()
{
    const bool bulk = m_app.isBulkMode();
    m_singleFields->setVisible(!bulk);
    m_bulk->setVisible(bulk);
    m_record->setVisible(!bulk);
    m_submit->setText(bulk ? QStringLiteral("Create Tasks") : QStringLiteral("Create Task"));
    m_submit->setToolTip(bulk ? QStringLiteral("Create all tasks (Ctrl+Return)")
                              : QStringLiteral("Create task in Kestrik (Ctrl+Return)"));
    // The mode can change while files hover over the composer. Bulk mode takes no files, so the
    // highlight must not stay up.
    if (bulk) {
        setDropTargeted(false);
    }
    refreshChips();
    refreshAttachments();
    refreshSubmit();
}

// Replaces the chips row instead of updating it, since both the list and the mode are fixed when
// the row is built. With no current list there is no row, and m_chips stays null.
void TaskComposerView::refreshChips()
{
    if (m_chips != nullptr) {
        m_chipsColumn->removeWidget(m_chips);
        m_chips->hide();
        // Deletion waits for the event loop, so a rebuild set off from within one of the row's own
        // handlers does not destroy it while it is running. Removing and hiding it take it off the
        // screen at once.
        m_chips->deleteLater();
        m_chips = nullptr;
    }
    // Without this every rebuild would add a connection: two mode changes on the same list would
    // leave three, and each error change would refresh three times. On the first call the handle
    // is empty and nothing happens.
    disconnect(m_contextErrorConnection);
    ListContext *context = m_app.currentContext();
    if (context != nullptr) {
        // Bulk tasks carry no custom values, so their chips are left out.
        m_chips = new FieldChipsRow(m_app, *context, !m_app.isBulkMode(), m_chipsArea);
        // Index 0 keeps the chips above the error line, which was added to this column first.
        m_chipsColumn->insertWidget(0, m_chips);
        // Tab has to lead on from the editor that the current mode shows; the other one is hidden.
        m_chips->placeInTabOrderAfter(m_app.isBulkMode() ? m_bulk->editor() : m_description->editor());
        m_contextErrorConnection =
            connect(context, &ListContext::errorChanged, this, &TaskComposerView::refreshContextError);
    }
    refreshContextError();
}

void TaskComposerView::refreshContextError()
{
    // A template whose list was not found tells why the task stays in this list; that
    // comes before the list's own load error.
    const ListContext *context = m_app.currentContext();
    std::optional<QString> error = m_app.templateListError();
    if (!error && context != nullptr) {
        error = context->error();
    }
    m_contextError->setText(error.value_or(QString()));
    m_contextError->setVisible(error.has_value());
    // With neither a list nor an error the whole area is hidden, so the column leaves no empty
    // gap. A template error alone is enough to show it.
    m_chipsArea->setVisible(context != nullptr || error.has_value());
}

// Creates the strip when the first attachment arrives and removes it when the last one goes or
// bulk mode starts.
void TaskComposerView::refreshAttachments()
{
    const bool shown = !m_app.isBulkMode() && !m_app.draft().attachments().empty();
    // The pointer itself records whether the strip exists. The first file finds it null and builds
    // the strip; with the second both sides are true and nothing is rebuilt.
    if (shown == (m_attachments != nullptr)) {
        return;
    }
    if (shown) {
        m_attachments = new AttachmentStripView(m_app, this);
        // The place is looked up from the chips area: the two editors are at 0 and 1 and the area
        // at 2, so the strip goes in at 3, above the submit error.
        m_column->insertWidget(m_column->indexOf(m_chipsArea) + 1, m_attachments);
        return;
    }
    m_column->removeWidget(m_attachments);
    m_attachments->hide();
    m_attachments->deleteLater();
    m_attachments = nullptr;
}

void TaskComposerView::refreshSubmit()
{
    m_submit->setEnabled(canSubmit());
}

// Shared by the button and both shortcuts. Nothing is cleared here; the outcome comes back through
// the state's signals.
void TaskComposerView::submit()
{
    // The shortcut does nothing while the button is disabled.
    if (!canSubmit()) {
        return;
    }
    m_app.submitDraft();
}

void TaskComposerView::rebuildTemplateMenu()
{
    // Also deletes the actions the menu owns, and their connections with them, so old rows can't
    // fire or pile up.
    m_templateMenu->clear();
    // A copy of the list, and each action captures its own copy of the template, so a row stays
    // valid if the settings change while the menu is open.
    const std::vector<TaskTemplate> templates = m_app.settings().settings().templates;
    for (const TaskTemplate &taskTemplate : templates) {
        QAction *action = m_templateMenu->addAction(literalMenuText(taskTemplate.name));
        action->setData(taskTemplate.id);
        connect(action, &QAction::triggered, this, [this, taskTemplate] {
            // Runs to its end on the main thread whatever happens to the composer.
            m_app.applyTemplate(taskTemplate);
        });
    }
    if (!templates.empty()) {
        m_templateMenu->addSeparator();
    }
    QAction *save = m_templateMenu->addAction(QStringLiteral("Save Current as Template…"));
    connect(save, &QAction::triggered, this, &TaskComposerView::openSaveTemplate);
}

// Passes on a key that was pressed before the composer had the keyboard, so the first letter of a
// new task is not lost.
void TaskComposerView::typeFirstKey(const QKeyEvent &press)
{
    // Shown now rather than when the layout gets to it: the keys typed after this one are
    // already on their way, and they go wherever the keyboard is.
    show();
    focusEditor();
    // The two branches have different pointer types, so one is cast to the base class they share.
    QWidget *editor = m_app.isBulkMode() ? static_cast<QWidget *>(m_bulk->editor()) : m_name;
    // The event received is const and sendEvent() needs one it can change, hence a copy with the
    // same key, text and native codes.
    QKeyEvent copy(press.type(), press.key(), press.modifiers(), press.nativeScanCode(), press.nativeVirtualKey(),
                   press.nativeModifiers(), press.text(), press.isAutoRepeat(), press.count());
    // Delivered before the call returns, so the event can live on the stack and its character goes
    // in ahead of keys still waiting in the queue.
    QCoreApplication::sendEvent(editor, &copy);
}

void TaskComposerView::focusEditor()
{
    if (m_app.isBulkMode()) {
        m_bulk->editor()->setFocus(Qt::OtherFocusReason);
    } else {
        m_name->setFocus(Qt::OtherFocusReason);
    }
}

// Looked up at each use, so it follows the composer to a new parent. Null when no ancestor is a
// host; callers then show no page.
OverlayHost *TaskComposerView::overlayHost() const
{
    for (QWidget *w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(w)) {
            return host;
        }
    }
    return nullptr;
}

void TaskComposerView::openSaveTemplate()
{
    OverlayHost *host = overlayHost();
    // Checked before the sheet is created: without a host nobody would take the parentless widget,
    // and a second request while one is open is ignored.
    if (host == nullptr || m_saveTemplateSheet) {
        return;
    }
    auto *sheet = new SaveTemplateSheet(m_app);
    m_saveTemplateSheet = sheet;
    // Finishing only asks the host to close the page. The pointer is cleared in the overlayClosed
    // handler, which covers closing by other ways too.
    connect(sheet, &SaveTemplateSheet::finished, this, [this, host] {
        if (m_saveTemplateSheet) {
            host->closeOverlay(m_saveTemplateSheet);
        }
    });
    // The sheet is the context object, so the connection ends with it rather than piling up on the
    // longer-lived host. The signal may be for another page, hence the comparison.
    connect(host, &OverlayHost::overlayClosed, sheet, [this](QWidget *page) {
        if (page == m_saveTemplateSheet) {
            m_saveTemplateSheet = nullptr;
        }
    });
    host->showOverlay(sheet, OverlayHost::Kind::sheet);
}

// Brings the alert in line with the state's error: opens it, updates its text or closes it. Does
// nothing while the composer is not visible; showEvent() calls it again.
void TaskComposerView::refreshRecordingAlert()
{
    OverlayHost *host = overlayHost();
    if (host == nullptr || !isVisible()) {
        return;
    }
    const std::optional<QString> &error = m_app.screenRecordingError();
    if (!error) {
        if (m_recordingAlert) {
            host->closeOverlay(m_recordingAlert);
        }
        return;
    }
    if (m_recordingAlert) {
        // The cast holds because m_recordingAlert is only ever set below, to a RecordingAlert.
        // That class has no Q_OBJECT macro, so qobject_cast is not available for it.
        static_cast<RecordingAlert *>(m_recordingAlert.data())->setMessage(*error);
        return;
    }
    AppState *app = &m_app;
    // "OK" clears the error and leaves the page alone; the error's change signal then leads back
    // here, where the alert is closed.
    auto *alert = new RecordingAlert(*error, [app] { app->setScreenRecordingError(std::nullopt); });
    m_recordingAlert = alert;
    connect(host, &OverlayHost::overlayClosed, alert, [this](QWidget *page) {
        if (page == m_recordingAlert) {
            // Cleared before the error is reset: that reset can lead back into
            // refreshRecordingAlert(), which must not find the page and close it a second time.
            m_recordingAlert = nullptr;
            // Any dismissal clears the error, so the alert does not come back for it.
            m_app.setScreenRecordingError(std::nullopt);
            // The recording is over either way: the keyboard goes on with the task.
            focusEditor();
        }
    });
    host->showOverlay(alert, OverlayHost::Kind::sheet);
}

void TaskComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus; on later ones it stays where the user left it.
    if (!m_appeared) {
        m_appeared = true;
        focusEditor();
    }
    // An error raised while the composer was off screen shows its alert now.
    refreshRecordingAlert();
}

void TaskComposerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden on its own (not with the popover's window): the popover is replacing it, and
    // its pages go with it. The host is alive then; while the host itself is being torn
    // down it deletes the pages on its own.
    if (!isHidden()) {
        return;
    }
    if (OverlayHost *host = overlayHost()) {
        // The raw pointers are copied into the list before the first page closes, so a handler
        // that clears a member does not disturb the loop.
        for (QWidget *page : {m_saveTemplateSheet.data(), m_recordingAlert.data()}) {
            if (page != nullptr) {
                host->closeOverlay(page);
            }
        }
    }
}

void TaskComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dropHighlight->setGeometry(rect());
}

bool TaskComposerView::acceptsDrag(const QMimeData &mimeData) const
{
    return !m_app.isBulkMode() && DropHandling::accepts(mimeData);
}

// The geometry is set again here because the highlight may be shown before any resize has reached
// it.
void TaskComposerView::setDropTargeted(bool value)
{
    m_isDropTargeted = value;
    m_dropHighlight->setGeometry(rect());
    m_dropHighlight->setVisible(value && !m_app.isBulkMode());
    if (m_dropHighlight->isVisible()) {
        // Chips and the attachment strip are created later than the highlight and would otherwise
        // be stacked above it.
        m_dropHighlight->raise();
    }
}

// Returns whether the files were taken, which the callers turn into accepting or ignoring the
// event. The highlight goes first, because Qt sends no leave event after a drop.
bool TaskComposerView::drop(const QMimeData &mimeData)
{
    setDropTargeted(false);
    if (m_app.isBulkMode()) {
        return false;
    }
    // The callback holds the draft and not the composer, since the popover may have replaced this
    // view by the time the files arrive.
    TaskDraft *draft = &m_app.draft();
    // The staged files arrive together, after the drop has been answered.
    return DropHandling::handle(
        mimeData,
        [draft](QList<StagedAttachment> staged) {
            draft->appendAttachments(TaskDraft::Attachments(staged.begin(), staged.end()));
        },
        draft);
}

// An enter event that is not accepted gets no moves or drop after it, so the decision is made
// here.
void TaskComposerView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() != nullptr && acceptsDrag(*event->mimeData())) {
        event->acceptProposedAction();
        setDropTargeted(true);
        return;
    }
    event->ignore();
}

// Asked again on each move, so a switch to bulk mode during the drag turns the files away.
void TaskComposerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() != nullptr && acceptsDrag(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void TaskComposerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    event->accept();
}

void TaskComposerView::dropEvent(QDropEvent *event)
{
    if (event->mimeData() != nullptr && drop(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

// Sees the events of the three editor viewports before they do. Returning true keeps a file drop
// from being inserted as text, while a drag that DropHandling does not accept, such as plain text,
// goes on to the editor.
bool TaskComposerView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData() != nullptr && DropHandling::accepts(*drag->mimeData())) {
            if (acceptsDrag(*drag->mimeData())) {
                drag->acceptProposedAction();
                setDropTargeted(true);
            } else {
                // In bulk mode the files are refused but the event is still consumed; passed on,
                // it would let the editor take them as text.
                drag->ignore();
            }
            return true;
        }
        break;
    }
    // Not consumed, so the editor can also end its own drag handling. After a text drag the
    // highlight was never on and this changes nothing.
    case QEvent::DragLeave: setDropTargeted(false); break;
    case QEvent::Drop: {
        auto *dropped = static_cast<QDropEvent *>(event);
        if (dropped->mimeData() != nullptr && DropHandling::accepts(*dropped->mimeData())) {
            if (drop(*dropped->mimeData())) {
                dropped->acceptProposedAction();
            } else {
                dropped->ignore();
            }
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrik::views
