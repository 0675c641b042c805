/*
 * Gathers what composing a task in one list needs from four requests that run at the same time and
 * may fail one by one. Each request is wrapped so that a failure becomes an absent value; load()
 * waits for all four and then fills the parts in turn through setters that signal only real
 * changes.
 */
#include "features/capture/ListContext.h"

#include "api/KestrikEndpoints.h"

#include <QPointer>

#include <utility>

namespace kestrik {

namespace {

// Stores before it signals, so a slot that reads the property back sees the new value.
template<class T>
void assign(ListContext *context, T &stored, const T &value, void (ListContext::*changed)())
{
    if (stored == value) {
        return;
    }
    stored = value;
    Q_EMIT(context->*changed)();
}

// A failed request only leaves its part empty.
template<class T>
QCoro::Task<std::optional<T>> tolerant(QCoro::Task<T> request)
{
    // Any exception ends here as none, so the awaits in load() do not throw and one failed request
    // cannot hide the results of the others.
    try {
        co_return co_await std::move(request);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

ListContext::ListContext(ListEntry entry, QObject *parent)
    : QObject(parent)
    , m_entry(std::move(entry))
{
}

void ListContext::setStatuses(const Statuses &value)
{
    assign(this, m_statuses, value, &ListContext::statusesChanged);
}

void ListContext::setMembers(const Members &value)
{
    assign(this, m_members, value, &ListContext::membersChanged);
}

void ListContext::setTags(const Tags &value)
{
    assign(this, m_tags, value, &ListContext::tagsChanged);
}

void ListContext::setFields(const Fields &value)
{
    assign(this, m_fields, value, &ListContext::fieldsChanged);
}

void ListContext::setIsLoading(bool value)
{
    assign(this, m_isLoading, value, &ListContext::isLoadingChanged);
}

void ListContext::setError(const std::optional<QString> &value)
{
    assign(this, m_error, value, &ListContext::errorChanged);
}

QCoro::Task<void> ListContext::load(std::shared_ptr<KestrikClient> client, CancellationToken token)
{
    setIsLoading(true);
    setError(std::nullopt);
    const QPointer<ListContext> self(this);
    const QString listID = m_entry.list.id;
    const QString spaceID = m_entry.spaceID;

    // Tasks start running when made, so all four requests are in flight before the first
    // is awaited.
    auto listTask = tolerant(endpoints::getList(client, listID, token));
    auto membersTask = tolerant(endpoints::getListMembers(client, listID, token));
    auto tagsTask = tolerant(endpoints::getSpaceTags(client, spaceID, token));
    auto fieldsTask = tolerant(endpoints::getListFields(client, listID, token));
    const std::optional<KSList> list = co_await std::move(listTask);
    const std::optional<Members> members = co_await std::move(membersTask);
    const std::optional<Tags> tags = co_await std::move(tagsTask);
    const std::optional<Fields> fields = co_await std::move(fieldsTask);
    // The context may have been destroyed during the waits; no member is touched before this
    // check.
    if (!self) {
        co_return;
    }

    // The list's own statuses win if there are any, then the space's. With neither, the statuses
    // stay as they were.
    if (list && list->statuses && !list->statuses->empty()) {
        setStatuses(*list->statuses);
    } else if (!m_entry.spaceStatuses.empty()) {
        setStatuses(m_entry.spaceStatuses);
    }
    setMembers(members.value_or(Members{}));
    setTags(tags.value_or(Tags{}));
    // Tells a list without fields from a failed request, which both leave the fields empty. Set
    // first, so that slots of fieldsChanged read the matching flag.
    m_fieldsLoaded = fields.has_value();
    setFields(fields.value_or(Fields{}));
    // Tags play no part: without the list, its members and its fields there is nothing to
    // compose with.
    if (!list && !members && !fields) {
        setError(QString::fromLatin1(loadFailedText));
    }
    setIsLoading(false);
}

} // namespace kestrik
