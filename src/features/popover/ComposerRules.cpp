/*
 * Decides whether a draft can be submitted, and copies the recording defaults between the settings
 * and a recording configuration. The two copying functions mirror each other field by field, so a
 * field added to one has to be added to the other or its edits are lost.
 */
#include "features/popover/ComposerRules.h"

#include "features/capture/TaskDraft.h"
#include "features/capture/TaskName.h"

#include <cmath>

namespace kestrik {

bool canSubmitDraft(bool hasSelectedList, bool hasShownSubmission, bool isBulkMode, const QString &name,
                    const QString &bulkLines)
{
    if (!hasSelectedList || hasShownSubmission) {
        return false;
    }
    // Only the field of the current mode counts, so text left in the other one does not enable the
    // button.
    if (isBulkMode) {
        return !TaskDraft::bulkTaskNames(bulkLines).empty();
    }
    return !isTaskNameEmpty(name);
}

RecordingConfiguration recordingConfiguration(const AppSettings &settings)
{
    RecordingConfiguration configuration;
    configuration.quality = settings.recordingQuality;
    configuration.captureMicrophone = settings.recordingCaptureMicrophone;
    configuration.showCursor = settings.recordingShowCursor;
    configuration.includeFacecam = settings.recordingIncludeFacecam;
    configuration.facecamStyle = settings.recordingFacecamStyle;
    configuration.maxDurationSeconds = static_cast<double>(settings.recordingMaxDurationMinutes) * 60.0;
    return configuration;
}

void storeRecordingConfiguration(AppSettings &settings, const RecordingConfiguration &configuration)
{
    settings.recordingQuality = configuration.quality;
    settings.recordingCaptureMicrophone = configuration.captureMicrophone;
    settings.recordingShowCursor = configuration.showCursor;
    settings.recordingIncludeFacecam = configuration.includeFacecam;
    settings.recordingFacecamStyle = configuration.facecamStyle;
    // 150 seconds become 2 minutes and 59 seconds become 0; a length in whole minutes comes back
    // unchanged.
    settings.recordingMaxDurationMinutes = static_cast<std::int64_t>(std::trunc(configuration.maxDurationSeconds / 60.0));
}

} // namespace kestrik
