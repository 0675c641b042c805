/*
 * Maps the settings record to and from a JSON object, one key per member. Reading starts from a
 * record of defaults and overwrites the members whose keys hold a value; writing starts from an
 * empty object and puts the members in. The two key lists must stay in step: a key missing from
 * the reading side falls back to its default at the next start, and one missing from the writing
 * side is not saved.
 */
#include "support/settings/AppSettings.h"

namespace kestrik {

namespace {

// Present and not null: the value must read; otherwise the member keeps its default.
template<class T>
void readInto(const json::Json &j, std::string_view key, T &member)
{
    if (auto value = json::optional<T>(j, key)) {
        // The value replaces the default whole, without merging: a file listing one visible field
        // gives that one, not the three defaults as well.
        member = std::move(*value);
    }
}

// Chosen over the template above for optional members, being the more specialised. Here an absent
// or null key assigns none, so absence is itself the value and no earlier content survives.
template<class T>
void readInto(const json::Json &j, std::string_view key, std::optional<T> &member)
{
    member = json::optional<T>(j, key);
}

} // namespace

AppSettings AppSettings::fromJson(const json::Json &j)
{
    // Checked before the keys, so that something other than an object is refused rather than read
    // as a record with every key absent.
    json::expectObject(j);
    // Filled as a local, so a value that fails to read throws before the caller receives a
    // half-read record.
    AppSettings s;
    readInto(j, "visibleDefaultFields", s.visibleDefaultFields);
    readInto(j, "hiddenCustomFieldIDs", s.hiddenCustomFieldIDs);
    readInto(j, "defaultReminderLeadMinutes", s.defaultReminderLeadMinutes);
    readInto(j, "bookmarks", s.bookmarks);
    readInto(j, "preferredWorkspaceID", s.preferredWorkspaceID);
    readInto(j, "lastLocation", s.lastLocation);
    readInto(j, "hotKeyPreset", s.hotKeyPreset);
    readInto(j, "templates", s.templates);
    readInto(j, "screenshotHotKeyPreset", s.screenshotHotKeyPreset);
    readInto(j, "screenshotTemplateID", s.screenshotTemplateID);
    readInto(j, "screenRecordingHotKeyPreset", s.screenRecordingHotKeyPreset);
    readInto(j, "screenRecordingTemplateID", s.screenRecordingTemplateID);
    readInto(j, "recordingQuality", s.recordingQuality);
    // A stored false is a present value and replaces the default true; only an absent or null key
    // leaves the microphone on.
    readInto(j, "recordingCaptureMicrophone", s.recordingCaptureMicrophone);
    readInto(j, "recordingShowCursor", s.recordingShowCursor);
    readInto(j, "recordingIncludeFacecam", s.recordingIncludeFacecam);
    readInto(j, "recordingFacecamStyle", s.recordingFacecamStyle);
    readInto(j, "recordingMaxDurationMinutes", s.recordingMaxDurationMinutes);
    readInto(j, "showDueCountBadge", s.showDueCountBadge);
    readInto(j, "storageProvider", s.storageProvider);
    readInto(j, "cloudinaryCloudName", s.cloudinaryCloudName);
    readInto(j, "cloudinaryUploadPreset", s.cloudinaryUploadPreset);
    readInto(j, "cloudflareR2AccountID", s.cloudflareR2AccountID);
    readInto(j, "cloudflareR2Bucket", s.cloudflareR2Bucket);
    readInto(j, "cloudflareR2PublicURLBase", s.cloudflareR2PublicURLBase);
    readInto(j, "googleDriveFolderID", s.googleDriveFolderID);
    readInto(j, "accounts", s.accounts);
    readInto(j, "activeAccountID", s.activeAccountID);
    readInto(j, "accountLocations", s.accountLocations);
    readInto(j, "accountPreferredWorkspaceIDs", s.accountPreferredWorkspaceIDs);
    readInto(j, "branchNameFormat", s.branchNameFormat);
    return s;
}

json::Json AppSettings::toJson() const
{
    // Built afresh from the members alone, so keys that fromJson() does not read are gone from the
    // result after a load and a save.
    json::Json j = json::Json::object();
    json::put(j, "visibleDefaultFields", visibleDefaultFields);
    json::put(j, "hiddenCustomFieldIDs", hiddenCustomFieldIDs);
    json::put(j, "defaultReminderLeadMinutes", defaultReminderLeadMinutes);
    json::put(j, "bookmarks", bookmarks);
    json::put(j, "preferredWorkspaceID", preferredWorkspaceID);
    json::put(j, "lastLocation", lastLocation);
    json::put(j, "hotKeyPreset", hotKeyPreset);
    json::put(j, "templates", templates);
    json::put(j, "screenshotHotKeyPreset", screenshotHotKeyPreset);
    json::put(j, "screenshotTemplateID", screenshotTemplateID);
    json::put(j, "screenRecordingHotKeyPreset", screenRecordingHotKeyPreset);
    json::put(j, "screenRecordingTemplateID", screenRecordingTemplateID);
    json::put(j, "recordingQuality", recordingQuality);
    json::put(j, "recordingCaptureMicrophone", recordingCaptureMicrophone);
    json::put(j, "recordingShowCursor", recordingShowCursor);
    json::put(j, "recordingIncludeFacecam", recordingIncludeFacecam);
    json::put(j, "recordingFacecamStyle", recordingFacecamStyle);
    json::put(j, "recordingMaxDurationMinutes", recordingMaxDurationMinutes);
    json::put(j, "showDueCountBadge", showDueCountBadge);
    json::put(j, "storageProvider", storageProvider);
    json::put(j, "cloudinaryCloudName", cloudinaryCloudName);
    json::put(j, "cloudinaryUploadPreset", cloudinaryUploadPreset);
    json::put(j, "cloudflareR2AccountID", cloudflareR2AccountID);
    json::put(j, "cloudflareR2Bucket", cloudflareR2Bucket);
    json::put(j, "cloudflareR2PublicURLBase", cloudflareR2PublicURLBase);
    json::put(j, "googleDriveFolderID", googleDriveFolderID);
    json::put(j, "accounts", accounts);
    json::put(j, "activeAccountID", activeAccountID);
    // The per-account maps are written beside the single lastLocation and preferredWorkspaceID,
    // not in place of them; both forms are read back independently.
    json::put(j, "accountLocations", accountLocations);
    json::put(j, "accountPreferredWorkspaceIDs", accountPreferredWorkspaceIDs);
    json::put(j, "branchNameFormat", branchNameFormat);
    return j;
}

} // namespace kestrik
