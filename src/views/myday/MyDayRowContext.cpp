/*
 * Loads a list's statuses through the store for the rows' menus, noting the list's ID in a shared
 * set while the load runs so that a second request returns at once.
 */
#include "views/myday/MyDayRowContext.h"

#include "app/AppState.h"

#include <QPointer>

namespace kestrik::views {

namespace {
QCoro::Task<void> loadStatuses(QPointer<MyDayStore> store, QString listID, std::shared_ptr<QSet<QString>> loading)
{
    loading->insert(listID);
    if (store) {
        co_await store->loadStatuses(listID);
    }
    loading->remove(listID);
}
} // namespace

void MyDayRowContext::preloadStatuses(const QString &listID)
{
    if (m_loading->contains(listID)) {
        return;
    }
    loadStatuses(QPointer<MyDayStore>(m_app.myDay()), listID, m_loading);
}

} // namespace kestrik::views
