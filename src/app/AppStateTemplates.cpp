// Task templates and the hand-off of a screen recording into the draft.

#include "app/AppState.h"

#include "features/templates/TemplateEditing.h"

#include <QPointer>

namespace kestrik {

QCoro::Task<void> AppState::applyTemplate(TaskTemplate taskTemplate)
{
    QPointer<AppState> self(this);
    const auto generation = m_authValidation.current;
    // The draft this application fills is the one the look-up below is for. Once that
    // draft has moved on (sent, begun afresh, filled by a newer template) the look-up ends
    // with nothing: its list would otherwise turn up under a result, or receive a task the
    // user never meant for it.
    const std::uint64_t turn = ++m_draftTurns;

    setTemplateListError(std::nullopt);
    m_draft->reset(m_settings->settings().defaultReminderLeadMinutes);
    m_draft->setName(taskTemplate.taskName);
    m_draft->setDescriptionText(taskTemplate.descriptionMarkdown);
    m_draft->setStatus(taskTemplate.status);
    m_draft->setPriority(taskTemplate.priority);
    m_draft->setTags(taskTemplate.tags);
    m_draft->setCustom(taskTemplate.custom);
    if (!taskTemplate.listID) {
        co_return;
    }

    auto entry = m_hierarchy->entry(*taskTemplate.listID);
    if (!entry) {
        // The remembered workspace first, then the others. Joins a load that is already
        // running (the picker's, the last list's) rather than finding nothing.
        std::optional<QString> likelyWorkspaceID;
        if (const auto last = m_settings->settings().lastLocation) {
            likelyWorkspaceID = last->workspaceID;
        }
        // A task sent from this draft meanwhile waits for the list.
        m_templateListLookUp = TemplateListLookUp{turn, taskTemplate};
        const HierarchyStore::FoundEntry found =
            co_await m_hierarchy->findEntry(*taskTemplate.listID, likelyWorkspaceID);
        if (!self) {
            co_return;
        }
        if (m_templateListLookUp && m_templateListLookUp->turn == turn) {
            m_templateListLookUp.reset();
        }
        entry = found.entry;
        const std::optional<QString> note =
            entry ? std::nullopt : std::optional<QString>(templateListNote(taskTemplate, found.searchedEverywhere));
        // The tasks waiting for this look-up go now, also when their draft has moved on (sent
        // to the background). An account change has ended them already: nothing goes to a
        // list of the account that was active before a switch.
        std::vector<WaitingSubmission> waiting;
        for (auto it = m_waitingSubmissions.begin(); it != m_waitingSubmissions.end();) {
            if (it->lookUpTurn == turn) {
                waiting.push_back(std::move(*it));
                it = m_waitingSubmissions.erase(it);
            } else {
                ++it;
            }
        }
        for (WaitingSubmission &submission : waiting) {
            if (m_authValidation.isCurrent(generation)) {
                sendWaitingSubmission(std::move(submission), entry, note);
            } else {
                endWaitingSubmissionUnsent(std::move(submission));
            }
        }
        // A list of the account that was active before a switch is not selected.
        if (!m_authValidation.isCurrent(generation) || m_draftTurns != turn) {
            co_return;
        }
        if (!entry) {
            // The task would otherwise go to the selected list without a word.
            setTemplateListError(note);
            co_return;
        }
    }

    selectLocation(*entry);
    // A change of list clears the list-specific values; the template's go back in.
    m_draft->setStatus(taskTemplate.status);
    m_draft->setTags(taskTemplate.tags);
    m_draft->setCustom(taskTemplate.custom);
}

QString AppState::templateListNote(const TaskTemplate &taskTemplate, bool searchedEverywhere)
{
    const QString list = taskTemplate.listPath.value_or(taskTemplate.listID.value_or(QString()));
    // A workspace that could not be searched (a failed request, no answer) may well hold it.
    return searchedEverywhere ? QStringLiteral("The template's list “%1” wasn't found.").arg(list)
                              : QStringLiteral("The template's list “%1” couldn't be reached.").arg(list);
}

void AppState::saveCurrentAsTemplate(const QString &name)
{
    TaskTemplate taskTemplate;
    taskTemplate.id = QUuid::createUuid();
    taskTemplate.name = name;
    if (m_currentContext) {
        TemplateEditing::pinList(taskTemplate, m_currentContext->entry());
    }
    taskTemplate.taskName = m_draft->name();
    taskTemplate.descriptionMarkdown = m_draft->descriptionText();
    taskTemplate.status = m_draft->status();
    taskTemplate.priority = m_draft->priority();
    taskTemplate.tags = m_draft->tags();
    taskTemplate.custom = m_draft->custom();
    m_settings->mutate([&](AppSettings &settings) { settings.templates.push_back(taskTemplate); });
}

void AppState::startScreenRecording(const ScreenRecordingStartMode &mode)
{
    setPendingRecordingMode(mode);
    // The recording is for the "Create" tab: the popover opens there, where a finished
    // result gives way to the composer the recording goes into.
    setActiveTab(PopoverTab::compose);
    dismissFinishedSubmit();
    if (m_popoverController) {
        m_popoverController->showPopover();
    }
    setShowScreenRecordingSetup(true);
}

void AppState::cancelScreenRecordingSetup()
{
    setShowScreenRecordingSetup(false);
    setPendingRecordingMode(std::nullopt);
}

void AppState::confirmScreenRecordingSetup(const RecordingConfiguration &configuration)
{
    setShowScreenRecordingSetup(false);
    const ScreenRecordingStartMode mode = m_pendingRecordingMode.value_or(ScreenRecordingStartMode::appendToDraft());
    setPendingRecordingMode(std::nullopt);
    if (m_popoverController) {
        m_popoverController->closePopover();
    }
    ScreenRecordingCoordinating *coordinator = m_deps.recordingCoordinator;
    if (!coordinator) {
        return;
    }

    // The coordinator lives for the whole process; the state may not, so every callback
    // holds it weakly.
    const QPointer<AppState> self(this);
    coordinator->setOnPreviewReady([self] {
        if (self) {
            self->showPopoverIfPossible();
        }
    });
    coordinator->begin(
        configuration, mode,
        [self, coordinator, mode](const ScreenRecordingCoordinating::Result &result) {
            if (!self) {
                return;
            }
            if (const auto *attachment = std::get_if<StagedAttachment>(&result)) {
                coordinator->setOnPreviewReady({});
                self->applyRecordedAttachment(*attachment, mode);
                // Shows a size warning, and clears an earlier error when there is none.
                self->setScreenRecordingError(coordinator->sizeWarning());
                self->showPopoverIfPossible();
                Q_EMIT self->recordingAttached();
                return;
            }
            const auto &error = std::get<ScreenRecordingError>(result);
            if (const auto text = error.errorDescription()) {
                self->setScreenRecordingError(text);
            }
            if (!mode.isAppendToDraft()) {
                self->showPopoverIfPossible();
            }
        },
        [self, coordinator, mode](const std::optional<ScreenRecordingError> &error) {
            if (!self) {
                return;
            }
            coordinator->setOnPreviewReady({});
            if (error) {
                if (const auto text = error->errorDescription()) {
                    self->setScreenRecordingError(text);
                }
            }
            if (!mode.isAppendToDraft()) {
                self->showPopoverIfPossible();
            }
        });
}

void AppState::showPopoverIfPossible()
{
    if (m_popoverController) {
        m_popoverController->showPopover();
    }
}

void AppState::applyRecordedAttachment(const StagedAttachment &attachment, const ScreenRecordingStartMode &mode)
{
    // Runs on by itself while a template's list is looked up.
    takeCapture(DraftCapture{attachment, DraftCapture::Kind::recording, mode.isReplaceDraft(), mode.templateID()});
}

} // namespace kestrik
