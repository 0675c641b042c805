/*
 * Sends the lines of a bulk job as separate create requests, each awaited before the next starts,
 * and sorts the outcomes into created tasks and failures. An error is caught per line, so a failed
 * line does not stop those after it.
 */
#include "features/capture/BulkSubmitter.h"

#include "api/KestrikEndpoints.h"
#include "support/ErrorText.h"

namespace kestrik {

BulkSubmitter::BulkSubmitter(std::shared_ptr<KestrikClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<BulkSubmitJobResult> BulkSubmitter::runBulkJob(BulkSubmitJobPayload payload, PhaseCallback onPhase)
{
    BulkSubmitJobResult result;
    const int total = static_cast<int>(payload.taskNames.size());
    for (int i = 0; i < total; ++i) {
        // The reference outlives each co_await because the coroutine frame owns `payload`, which
        // is taken by value.
        const QString &name = payload.taskNames[static_cast<std::size_t>(i)];
        if (onPhase) {
            onPhase(ForegroundSubmitPhase::bulkCreating(i + 1, total));
        }
        CreateTaskRequest request = payload.fieldTemplate;
        request.name = name;
        request.markdownDescription.reset();
        request.customFields.reset();
        std::exception_ptr error;
        try {
            result.created.push_back(co_await endpoints::createTask(m_client, payload.listID, std::move(request)));
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            result.failures.push_back(BulkFailure{QUuid::createUuid(), name, errorText(error)});
        }
    }
    // One line created out of three leaves `error` unset and two entries in `failures`.
    if (result.created.empty()) {
        result.error = result.failures.empty() ? QStringLiteral("Couldn't create tasks.") : result.failures.front().message;
    }
    co_return result;
}

} // namespace kestrik
