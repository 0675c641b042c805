#pragma once

#include "api/JsonCoding.h"
#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "features/capture/attachments/screenrecording/RecordingQuality.h"
#include "features/templates/TaskTemplate.h"
#include "support/settings/Bookmark.h"
#include "support/settings/DefaultField.h"
#include "support/settings/HotKeyPreset.h"
#include "support/settings/SavedLocation.h"
#include "support/settings/StorageProviderKind.h"
#include "support/settings/StoredAccount.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kestrik {

// The application's one persisted record: the user's options and what it remembers between
// runs. Each member is one key of the settings file, spelled as the member. No secret is
// ever held here: tokens and the external stores' keys live in the secret store.
struct AppSettings
{
    std::set<DefaultField> visibleDefaultFields{DefaultField::status, DefaultField::assignee, DefaultField::dueDate};
    std::set<QString> hiddenCustomFieldIDs;
    std::int64_t defaultReminderLeadMinutes = 15;
    std::vector<Bookmark> bookmarks;
    std::optional<QString> preferredWorkspaceID;
    std::optional<SavedLocation> lastLocation;
    HotKeyPreset hotKeyPreset = HotKeyPreset::optionShiftSpace;
    std::vector<TaskTemplate> templates;
    HotKeyPreset screenshotHotKeyPreset = HotKeyPreset::disabled;
    std::optional<QUuid> screenshotTemplateID;
    HotKeyPreset screenRecordingHotKeyPreset = HotKeyPreset::disabled;
    std::optional<QUuid> screenRecordingTemplateID;
    RecordingQuality recordingQuality = RecordingQuality::hd720;
    bool recordingCaptureMicrophone = true;
    bool recordingShowCursor = true;
    bool recordingIncludeFacecam = false;
    FacecamStyle recordingFacecamStyle;
    std::int64_t recordingMaxDurationMinutes = 15;
    bool showDueCountBadge = false;
    StorageProviderKind storageProvider = StorageProviderKind::kestrik;
    QString cloudinaryCloudName;
    QString cloudinaryUploadPreset;
    QString cloudflareR2AccountID;
    QString cloudflareR2Bucket;
    QString cloudflareR2PublicURLBase;
    QString googleDriveFolderID;
    std::vector<StoredAccount> accounts;
    std::optional<std::int64_t> activeAccountID;
    // Per account, keyed by the user id as decimal text.
    std::map<QString, SavedLocation> accountLocations;
    std::map<QString, QString> accountPreferredWorkspaceIDs;
    QString branchNameFormat = QStringLiteral(":taskId:_:taskName:_:username:");

    // An absent or null key takes its default; any present value that cannot be read fails
    // the whole record (DecodingError).
    static AppSettings fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const AppSettings &) const = default;
};

} // namespace kestrik
