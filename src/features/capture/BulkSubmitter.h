#pragma once

#include "api/KestrikClient.h"
#include "features/capture/BulkSubmitJobPayload.h"
#include "features/capture/BulkSubmitJobResult.h"
#include "features/capture/ForegroundSubmitPhase.h"

#include <QCoroTask>

#include <memory>

namespace kestrik {

// Creates one task per line of a bulk job, strictly one after the other.
class BulkSubmitter
{
public:
    explicit BulkSubmitter(std::shared_ptr<KestrikClient> client);

    // Tries every line once, reporting bulkCreating(i, n) before line i. Each line's task
    // takes the template's fields but no description and no custom values. Never fails.
    QCoro::Task<BulkSubmitJobResult> runBulkJob(BulkSubmitJobPayload payload, PhaseCallback onPhase);

private:
    std::shared_ptr<KestrikClient> m_client;
};

} // namespace kestrik
