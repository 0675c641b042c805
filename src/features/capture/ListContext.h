#pragma once

#include "api/CustomField.h"
#include "api/KSStatus.h"
#include "api/KSTag.h"
#include "api/KestrikClient.h"
#include "api/Member.h"
#include "features/capture/ListEntry.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

// What the composer needs to know about the selected list: the statuses it offers, the
// people who can be assigned, its space's tags and its custom fields. One context per
// selection; a new selection builds a new context.
//
// The load is tolerant: each of its four requests may fail on its own and leaves its part
// empty; only when the list, its members and its fields all failed is `error` set.
//
// Assignments announce only real changes. Main thread only.
class ListContext : public QObject
{
    Q_OBJECT
public:
    using Statuses = std::vector<KSStatus>;
    using Members = std::vector<Member>;
    using Tags = std::vector<KSTag>;
    using Fields = std::vector<CustomField>;

    Q_PROPERTY(Statuses statuses READ statuses WRITE setStatuses NOTIFY statusesChanged)
    Q_PROPERTY(Members members READ members NOTIFY membersChanged)
    Q_PROPERTY(Tags tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(Fields fields READ fields NOTIFY fieldsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

    static constexpr const char *loadFailedText = "Couldn't load list details. Check your connection.";

    explicit ListContext(ListEntry entry, QObject *parent = nullptr);

    [[nodiscard]] const ListEntry &entry() const { return m_entry; }
    [[nodiscard]] const Statuses &statuses() const { return m_statuses; }
    [[nodiscard]] const Members &members() const { return m_members; }
    [[nodiscard]] const Tags &tags() const { return m_tags; }
    [[nodiscard]] const Fields &fields() const { return m_fields; }
    // The list's fields once the service has sent them; none before, and when their
    // request failed (then the list may well have fields).
    [[nodiscard]] std::optional<Fields> loadedFields() const
    {
        return m_fieldsLoaded ? std::optional(m_fields) : std::nullopt;
    }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

    // The creator presets the entry's space statuses before loading.
    void setStatuses(const Statuses &value);

    // Requests the list, its members, its space's tags and its fields at the same time and
    // applies all four results together once the last has ended. Never fails. A context
    // destroyed meanwhile is left alone.
    QCoro::Task<void> load(std::shared_ptr<KestrikClient> client, CancellationToken token = CancellationToken::none());

Q_SIGNALS:
    void statusesChanged();
    void membersChanged();
    void tagsChanged();
    void fieldsChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    void setMembers(const Members &value);
    void setTags(const Tags &value);
    void setFields(const Fields &value);
    void setIsLoading(bool value);
    void setError(const std::optional<QString> &value);

    const ListEntry m_entry;
    Statuses m_statuses;
    Members m_members;
    Tags m_tags;
    Fields m_fields;
    bool m_fieldsLoaded = false;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace kestrik
