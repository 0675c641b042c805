/*
 * Holds the values of one task while it is edited and turns them into requests and jobs. Setters
 * go through one helper that compares, stores and then signals, and the bulk edits such as reset
 * are built from those setters, so they signal by the same rule. The const half reads the state:
 * buildRequest makes the part both kinds of job share, snapshot adds copied files and a reminder,
 * and bulkSnapshot adds a list of names. Both snapshots leave the draft as it was.
 */
#include "features/capture/TaskDraft.h"

#include "features/capture/TaskName.h"
#include "features/capture/customfields/FittingCustomValues.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "support/TextOrder.h"
#include "support/TextTrimming.h"

#include <QFile>

#include <algorithm>

namespace kestrik {

namespace {

// Stores `value` and announces it only when it differs from what is stored.
template<class T, class Signal>
void assign(TaskDraft *draft, T &stored, const T &value, Signal changed)
{
    // Equal values end here without a signal, which also stops a loop in which a view writes back
    // the value it was just told about.
    if (stored == value) {
        return;
    }
    // Stored before the signal, so that a directly connected slot calling the getter already sees
    // the new value.
    stored = value;
    Q_EMIT(draft->*changed)();
}

} // namespace

TaskDraft::TaskDraft(QObject *parent)
    : QObject(parent)
{
}

void TaskDraft::setName(const QString &value)
{
    assign(this, m_name, value, &TaskDraft::nameChanged);
}

void TaskDraft::setDescriptionText(const QString &value)
{
    assign(this, m_descriptionText, value, &TaskDraft::descriptionTextChanged);
}

void TaskDraft::setStatus(const std::optional<QString> &value)
{
    assign(this, m_status, value, &TaskDraft::statusChanged);
}

void TaskDraft::setAssignees(const Assignees &value)
{
    assign(this, m_assignees, value, &TaskDraft::assigneesChanged);
}

void TaskDraft::setPriority(const std::optional<std::int64_t> &value)
{
    assign(this, m_priority, value, &TaskDraft::priorityChanged);
}

void TaskDraft::setDueDate(const std::optional<PointInTime> &value)
{
    assign(this, m_dueDate, value, &TaskDraft::dueDateChanged);
}

void TaskDraft::setIncludeDueTime(bool value)
{
    assign(this, m_includeDueTime, value, &TaskDraft::includeDueTimeChanged);
}

void TaskDraft::setReminderEnabled(bool value)
{
    assign(this, m_reminderEnabled, value, &TaskDraft::reminderEnabledChanged);
}

void TaskDraft::setReminderLeadMinutes(std::int64_t value)
{
    assign(this, m_reminderLeadMinutes, value, &TaskDraft::reminderLeadMinutesChanged);
}

void TaskDraft::setTags(const Tags &value)
{
    assign(this, m_tags, value, &TaskDraft::tagsChanged);
}

void TaskDraft::setCustom(const CustomValues &value)
{
    assign(this, m_custom, value, &TaskDraft::customChanged);
}

void TaskDraft::setAttachments(const Attachments &value)
{
    assign(this, m_attachments, value, &TaskDraft::attachmentsChanged);
}

void TaskDraft::appendAttachments(const Attachments &added)
{
    // Works on a full copy and hands it to the setter, so that several added files cause one
    // signal; with nothing added the copy equals the stored list and no signal is sent.
    Attachments all = m_attachments;
    all.insert(all.end(), added.begin(), added.end());
    setAttachments(all);
}

void TaskDraft::reset(std::int64_t defaultReminderLead)
{
    // Each field signals on its own as it is cleared, so a slot that runs during the reset can see
    // a draft that is only partly empty.
    setName({});
    setDescriptionText({});
    setStatus(std::nullopt);
    setAssignees({});
    setPriority(std::nullopt);
    setDueDate(std::nullopt);
    // True is also the member's initial value, so a due date picked after a reset carries a time
    // again.
    setIncludeDueTime(true);
    setReminderEnabled(false);
    setReminderLeadMinutes(defaultReminderLead);
    setTags({});
    setCustom({});
    setAttachments({});
}

void TaskDraft::clearListSpecificValues()
{
    // Name, description, priority, due date, reminder and attachments survive the change of list.
    setStatus(std::nullopt);
    setAssignees({});
    setTags({});
    setCustom({});
}

// Fills the request field by field; a part that is hidden or has nothing to send stays unset
// rather than being sent empty. Name, description and custom values do not depend on the visible
// fields.
CreateTaskRequest TaskDraft::buildRequest(const std::set<DefaultField> &visibleFields,
                                          const std::optional<std::vector<CustomField>> &listFields) const
{
    const auto visible = [&visibleFields](DefaultField field) { return visibleFields.count(field) > 0; };

    CreateTaskRequest request;
    request.name = trimmedTaskName(m_name);
    const QString description = trimWhitespacesAndNewlines(m_descriptionText);
    if (!description.isEmpty()) {
        request.markdownDescription = description;
    }
    if (visible(DefaultField::status)) {
        request.status = m_status;
    }
    if (visible(DefaultField::assignee) && !m_assignees.empty()) {
        // The set holds each id once and in ascending order, so equal drafts give equal requests.
        request.assignees = std::vector<std::int64_t>(m_assignees.begin(), m_assignees.end());
    }
    if (visible(DefaultField::priority)) {
        request.priority = m_priority;
    }
    if (visible(DefaultField::tags) && !m_tags.empty()) {
        std::vector<QString> tags(m_tags.begin(), m_tags.end());
        // The set is ordered by QString's own comparison; this puts the tags into the order of the
        // shared text helper instead.
        sortTexts(tags);
        request.tags = std::move(tags);
    }
    // The time flag goes out only together with a date; without a date, or with the chip hidden,
    // both stay unset.
    if (visible(DefaultField::dueDate) && m_dueDate) {
        request.dueDate = m_dueDate->millisecondsSince1970();
        request.dueDateTime = m_includeDueTime;
    }
    std::vector<CreateTaskRequest::CustomFieldValue> fields;
    // No list fields means they are not known yet, and then every value is considered; a known but
    // empty list still goes through the filter.
    for (const auto &[fieldID, value] : listFields ? fittingCustomValues(m_custom, *listFields) : m_custom) {
        // A value that yields no JSON has nothing to send and is skipped.
        if (auto json = value.jsonValue()) {
            fields.push_back({fieldID, std::move(*json)});
        }
    }
    if (!fields.empty()) {
        std::stable_sort(fields.begin(), fields.end(),
                         [](const auto &a, const auto &b) { return textLess(a.id, b.id); });
        request.customFields = std::move(fields);
    }
    return request;
}

// With a due time of 10:00 and a lead of 15 minutes, 900 seconds are taken off and the result is
// 09:45.
std::optional<PointInTime> TaskDraft::reminderFireDate(const PointInTime &now) const
{
    if (!m_reminderEnabled || !m_dueDate || !m_includeDueTime) {
        return std::nullopt;
    }
    const PointInTime fireDate = m_dueDate->addingSeconds(-static_cast<double>(m_reminderLeadMinutes) * 60.0);
    // The comparison is strict: a moment equal to now counts as passed and gives no reminder.
    if (!(fireDate > now)) {
        return std::nullopt;
    }
    return fireDate;
}

// Copies the files first and builds the payload only when every copy succeeded, so a job never
// starts with part of its attachments.
std::optional<SubmitJobPayload> TaskDraft::snapshot(const QString &listID,
                                                    const std::set<DefaultField> &visibleFields,
                                                    const std::optional<std::vector<CustomField>> &listFields,
                                                    QString *failure) const
{
    // Every attachment is tried, so that one missing file does not hide another; the
    // first that failed is the one named.
    Attachments copies;
    QStringList uncopied;
    QString firstReason;
    for (const StagedAttachment &attachment : m_attachments) {
        QString reason;
        if (auto copy = AttachmentStaging::pinForBackgroundJob(attachment, &reason)) {
            copies.push_back(std::move(*copy));
        } else {
            // The reason is kept only for the first failure, to match the file name that the
            // message takes from the front of the list.
            if (uncopied.isEmpty()) {
                firstReason = reason;
            }
            uncopied << attachment.filename;
        }
    }
    if (!uncopied.isEmpty()) {
        if (failure) {
            // File name and reason are filled in by a single arg call, so a “%2” inside a file
            // name is not taken for a placeholder.
            if (uncopied.size() == 1) {
                *failure = QStringLiteral("Nothing was sent: “%1” couldn't be copied for sending. %2")
                               .arg(uncopied.front(), firstReason);
            } else {
                QString reason = firstReason;
                // The reason follows a colon here, hence the small first letter; the check keeps
                // the index off an empty string.
                if (!reason.isEmpty()) {
                    reason[0] = reason[0].toLower();
                }
                *failure =
                    QStringLiteral("Nothing was sent: %1 attachments couldn't be copied for sending. “%2”: %3")
                        .arg(QString::number(uncopied.size()), uncopied.front(), reason);
            }
            *failure = failure->trimmed();
        }
        // No job will own these copies, so nobody else would ever delete them.
        for (const StagedAttachment &copy : copies) {
            QFile::remove(copy.fileURL.toLocalFile());
        }
        return std::nullopt;
    }
    SubmitJobPayload payload;
    payload.listID = listID;
    payload.taskName = trimmedTaskName(m_name);
    payload.request = buildRequest(visibleFields, listFields);
    payload.attachments = std::move(copies);
    // Judged against the current time, after the copying is done.
    payload.reminderFireDate = reminderFireDate();
    return payload;
}

std::vector<QString> TaskDraft::bulkTaskNames(const QString &lines)
{
    std::vector<QString> names;
    qsizetype start = 0;
    // Takes the text from start up to, but not including, end; a piece that is blank after
    // trimming adds no name.
    const auto takePiece = [&](qsizetype end) {
        const QString name = trimmedTaskName(lines.mid(start, end - start));
        if (!name.isEmpty()) {
            names.push_back(name);
        }
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isLineBreak(lines.at(i))) {
            takePiece(i);
            start = i + 1;
        }
    }
    // The last line has no break after it, so it is taken here; when the text ends with a break
    // this piece is empty and dropped. “A”, an empty line and “ B” give the names “A” and “B”.
    takePiece(lines.size());
    return names;
}

std::optional<BulkSubmitJobPayload> TaskDraft::bulkSnapshot(const QString &listID, const QString &lines,
                                                            const std::set<DefaultField> &visibleFields) const
{
    std::vector<QString> names = bulkTaskNames(lines);
    if (names.empty()) {
        return std::nullopt;
    }
    // The names travel beside one shared request, whose own name is still the draft's. No list
    // fields are passed, so custom values are not filtered by list, and the draft's attachments
    // are not read.
    return BulkSubmitJobPayload{listID, std::move(names), buildRequest(visibleFields), std::nullopt};
}

} // namespace kestrik
