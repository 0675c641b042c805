#pragma once

#include "api/CreateTaskRequest.h"
#include "api/CustomField.h"
#include "features/capture/BulkSubmitJobPayload.h"
#include "features/capture/CustomValue.h"
#include "features/capture/StagedAttachment.h"
#include "features/capture/SubmitJobPayload.h"
#include "support/PointInTime.h"
#include "support/settings/DefaultField.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kestrik {

// The single task being composed: the name, the description, the built-in field values,
// the custom-field values and the staged attachments. The composer, the chips, templates,
// pasted and dropped files and recordings write into it; submitting freezes it into a job
// without changing it.
//
// Every setter announces a change only when the new value differs from the stored one.
// Main thread only.
class TaskDraft : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText WRITE setDescriptionText NOTIFY descriptionTextChanged)
    Q_PROPERTY(std::optional<QString> status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(Assignees assignees READ assignees WRITE setAssignees NOTIFY assigneesChanged)
    Q_PROPERTY(std::optional<std::int64_t> priority READ priority WRITE setPriority NOTIFY priorityChanged)
    Q_PROPERTY(std::optional<kestrik::PointInTime> dueDate READ dueDate WRITE setDueDate NOTIFY dueDateChanged)
    Q_PROPERTY(bool includeDueTime READ includeDueTime WRITE setIncludeDueTime NOTIFY includeDueTimeChanged)
    Q_PROPERTY(bool reminderEnabled READ reminderEnabled WRITE setReminderEnabled NOTIFY reminderEnabledChanged)
    Q_PROPERTY(qint64 reminderLeadMinutes READ reminderLeadMinutes WRITE setReminderLeadMinutes NOTIFY
                   reminderLeadMinutesChanged)
    Q_PROPERTY(Tags tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(CustomValues custom READ custom WRITE setCustom NOTIFY customChanged)
    Q_PROPERTY(Attachments attachments READ attachments WRITE setAttachments NOTIFY attachmentsChanged)
public:
    using Assignees = std::set<std::int64_t>;
    using Tags = std::set<QString>;
    using CustomValues = std::map<QString, CustomValue>; // keyed by custom-field id
    using Attachments = std::vector<StagedAttachment>;

    static constexpr std::int64_t initialReminderLeadMinutes = 15;

    explicit TaskDraft(QObject *parent = nullptr);

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QString &descriptionText() const { return m_descriptionText; }
    // The chosen status's name; none means the list's default status.
    [[nodiscard]] const std::optional<QString> &status() const { return m_status; }
    [[nodiscard]] const Assignees &assignees() const { return m_assignees; }
    [[nodiscard]] const std::optional<std::int64_t> &priority() const { return m_priority; }
    [[nodiscard]] const std::optional<PointInTime> &dueDate() const { return m_dueDate; }
    [[nodiscard]] bool includeDueTime() const { return m_includeDueTime; }
    [[nodiscard]] bool reminderEnabled() const { return m_reminderEnabled; }
    [[nodiscard]] std::int64_t reminderLeadMinutes() const { return m_reminderLeadMinutes; }
    [[nodiscard]] const Tags &tags() const { return m_tags; }
    [[nodiscard]] const CustomValues &custom() const { return m_custom; }
    [[nodiscard]] const Attachments &attachments() const { return m_attachments; }

    void setName(const QString &value);
    void setDescriptionText(const QString &value);
    void setStatus(const std::optional<QString> &value);
    void setAssignees(const Assignees &value);
    void setPriority(const std::optional<std::int64_t> &value);
    void setDueDate(const std::optional<PointInTime> &value);
    void setIncludeDueTime(bool value);
    void setReminderEnabled(bool value);
    void setReminderLeadMinutes(std::int64_t value);
    void setTags(const Tags &value);
    void setCustom(const CustomValues &value);
    void setAttachments(const Attachments &value);

    // Adds files at the end of the attachment list (a no-op for none).
    void appendAttachments(const Attachments &added);

    // Back to a fresh draft whose reminder lead is `defaultReminderLead`. Dropped
    // attachments are only forgotten: their files stay where they are.
    void reset(std::int64_t defaultReminderLead);

    // Empties what only makes sense in one list (status, assignees, tags, custom values);
    // called when another list is selected.
    void clearListSpecificValues();

    // The create request for the draft as it is now. Built-in fields go out only when
    // their chip is in `visibleFields`; every custom value that has something to send goes
    // out, sorted by field id. Once the target list's fields are known (`listFields`), only
    // the values they take go out (fittingCustomValues).
    [[nodiscard]] CreateTaskRequest buildRequest(const std::set<DefaultField> &visibleFields,
                                                 const std::optional<std::vector<CustomField>> &listFields = {}) const;

    // When the reminder for a task created at `now` fires: the due time minus the lead,
    // if the reminder is on, the due date carries a time and that moment is still ahead.
    [[nodiscard]] std::optional<PointInTime> reminderFireDate(const PointInTime &now) const;
    [[nodiscard]] std::optional<PointInTime> reminderFireDate() const { return reminderFireDate(PointInTime::now()); }

    // The draft frozen into a job that owns private copies of the attachments; none when
    // a file cannot be copied, and then no copy of this attempt is left behind and
    // `failure`, when given, tells the user which file and why. Accepts any name: whether
    // the draft may be submitted is the caller's check (isTaskNameEmpty).
    [[nodiscard]] std::optional<SubmitJobPayload>
    snapshot(const QString &listID, const std::set<DefaultField> &visibleFields,
             const std::optional<std::vector<CustomField>> &listFields = {}, QString *failure = nullptr) const;

    // One task per non-blank line of `lines`; none when no line holds a name.
    [[nodiscard]] std::optional<BulkSubmitJobPayload> bulkSnapshot(const QString &listID, const QString &lines,
                                                                   const std::set<DefaultField> &visibleFields) const;

    // The bulk editor's text as task names: split at every line break (a CR LF pair gives an
    // empty piece between), each trimmed, blank ones dropped, duplicates kept.
    static std::vector<QString> bulkTaskNames(const QString &lines);

Q_SIGNALS:
    void nameChanged();
    void descriptionTextChanged();
    void statusChanged();
    void assigneesChanged();
    void priorityChanged();
    void dueDateChanged();
    void includeDueTimeChanged();
    void reminderEnabledChanged();
    void reminderLeadMinutesChanged();
    void tagsChanged();
    void customChanged();
    void attachmentsChanged();

private:
    QString m_name;
    QString m_descriptionText;
    std::optional<QString> m_status;
    Assignees m_assignees;
    std::optional<std::int64_t> m_priority;
    std::optional<PointInTime> m_dueDate;
    bool m_includeDueTime = true;
    bool m_reminderEnabled = false;
    std::int64_t m_reminderLeadMinutes = initialReminderLeadMinutes;
    Tags m_tags;
    CustomValues m_custom;
    Attachments m_attachments;
};

} // namespace kestrik
