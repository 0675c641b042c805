#include "views/settings/GeneralSettingsView.h"

#include "views/settings/BookmarkSettingsSection.h"
#include "views/settings/SettingsForm.h"

#include <QVBoxLayout>

namespace kestrik::views {

namespace {
constexpr int formMinimumHeight = 320;
}

GeneralSettingsView::GeneralSettingsView(AppState &app, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("generalSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(formMinimumHeight, this);
    layout->addWidget(m_form);
    m_quickLinks = new BookmarkSettingsSection(app);
    m_form->addPart(m_quickLinks);
}

} // namespace kestrik::views
