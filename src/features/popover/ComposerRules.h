#pragma once

#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "support/settings/AppSettings.h"

#include <QString>

namespace kestrik {

// Whether the composer's Create button (and its shortcut) may submit: a list is selected,
// no submission is on show, and there is something to create. A name, or a bulk line, of
// only white space and line breaks is nothing: the same rule the submission applies, so an
// enabled button never submits an empty name.
bool canSubmitDraft(bool hasSelectedList, bool hasShownSubmission, bool isBulkMode, const QString &name,
                    const QString &bulkLines);

// The recording setup edits the recording defaults of the settings directly: a
// configuration read from them, and one written back (the length in whole minutes,
// rounded toward zero).
RecordingConfiguration recordingConfiguration(const AppSettings &settings);
void storeRecordingConfiguration(AppSettings &settings, const RecordingConfiguration &configuration);

} // namespace kestrik
