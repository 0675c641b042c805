#include "views/settings/SettingsView.h"

#include "app/AppState.h"
#include "views/SettingsSaveErrorLine.h"
#include "views/settings/AccountSettingsView.h"
#include "views/settings/AttachmentStorageSettingsView.h"
#include "views/settings/FieldVisibilitySettingsView.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/settings/SettingsTabStrip.h"
#include "views/style/SymbolIcon.h"
#include "views/templates/TemplateSettingsView.h"

#include <QAbstractScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrik::views {

SettingsView::SettingsView(AppState &app, SettingsServices services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A strip and a stack rather than a tab widget, which would ask for the room of its
    // largest page whichever is shown.
    m_tabs = new SettingsTabStrip(this);
    layout->addWidget(m_tabs);
    // Above every tab: whichever control made the change, it lasts only until the app ends.
    auto *saveError = new SettingsSaveErrorLine(app.settings(), this);
    saveError->setContentsMargins(20, 10, 20, 0);
    layout->addWidget(saveError);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_account = new AccountSettingsView(app);
    m_fields = new FieldVisibilitySettingsView(app);
    m_templates = new TemplateSettingsView(app);
    m_general = new GeneralSettingsView(app, services);
    m_attachments = new AttachmentStorageSettingsView(app);
    const struct
    {
        QWidget *content;
        const char *title;
        const char *symbol;
    } tabs[] = {
        {m_account, "Account", "person.crop.circle"},
        {m_fields, "Fields", "slider.horizontal.3"},
        {m_templates, "Templates", "doc.on.doc"},
        {m_general, "General", "gearshape"},
        {m_attachments, "Attachments", "paperclip"},
    };
    for (const auto &tab : tabs) {
        m_pages->addWidget(tab.content);
        m_tabs->addTab(SymbolIcon::icon(QString::fromLatin1(tab.symbol), 22, palette().color(QPalette::WindowText)),
                       QString::fromLatin1(tab.title));
    }
    connect(m_tabs, &SettingsTabStrip::currentChanged, this, &SettingsView::fitShownTab);
    // The desktop's keys for the next and the previous tab.
    // The keyboard goes along to the first control of the tab it shows.
    const auto step = [this](int by) {
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + by + m_tabs->count()) % m_tabs->count());
        focusFirstControl();
    };
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    }
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });
    }
    fitShownTab();
}

QWidget *SettingsView::shownPage() const
{
    return m_pages->currentWidget();
}

void SettingsView::focusFirstControl()
{
    QWidget *page = m_pages->currentWidget();
    for (QWidget *next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
        // A control, not the form that scrolls the controls.
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()
            && next->isVisibleTo(page) && !qobject_cast<QAbstractScrollArea *>(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void SettingsView::fitShownTab()
{
    // Only the shown page asks for room: a hidden one with an ignored size counts for
    // nothing in the stack.
    m_pages->setCurrentIndex(m_tabs->currentIndex());
    for (int i = 0; i < m_pages->count(); ++i) {
        const bool shown = i == m_pages->currentIndex();
        m_pages->widget(i)->setSizePolicy(shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    m_pages->updateGeometry();
}

} // namespace kestrik::views
