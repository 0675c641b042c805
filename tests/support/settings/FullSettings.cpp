/*
 * Builds one settings record by hand, as the expected value for tests that load or write the JSON
 * fixture. It is compared as a whole, so a value changed here has to change in the fixture too,
 * and the other way round. Later fields reuse earlier ones: the template ids and the last location
 * have to be set before they are referred to.
 */
#include "FullSettings.h"

namespace kestrik::test {

namespace {

QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

} // namespace

AppSettings fullSettings()
{
    AppSettings s;
    s.visibleDefaultFields = {DefaultField::priority, DefaultField::tags, DefaultField::status};
    // The ids go into a std::set, so the order given here is lost: iteration yields "cf-1" before
    // "cf-2".
    s.hiddenCustomFieldIDs = {QStringLiteral("cf-2"), QStringLiteral("cf-1")};
    s.defaultReminderLeadMinutes = 30;
    // The quotation marks in the second title and the slashes in both addresses need escaping in
    // the file, so a byte comparison covers that too.
    s.bookmarks = {
        Bookmark{uuid("6F1C2B7E-0D4A-4E8B-9C3D-1A2B3C4D5E6F"), QStringLiteral("Roadmap"),
                 QStringLiteral("https://app.kestrik.example/t/roadmap?view=board")},
        Bookmark{uuid("0A0B0C0D-1111-4222-8333-444455556666"), QStringLiteral("Notes \"draft\""),
                 QStringLiteral("https://example.com/a/b")},
    };
    s.preferredWorkspaceID = QStringLiteral("9001");
    s.lastLocation = SavedLocation{QStringLiteral("9001"), QStringLiteral("list-7"), QStringLiteral("Inbox"),
                                   QStringLiteral("Engineering › Sprint 4")};
    s.hotKeyPreset = HotKeyPreset::controlShiftSpace;

    TaskTemplate full;
    // A fixed id is needed for equality, because a template read without one gets a new id each
    // time.
    full.id = uuid("11111111-2222-4333-8444-555555555555");
    full.name = QStringLiteral("Bug report");
    full.listID = QStringLiteral("list-7");
    full.listPath = QStringLiteral("Engineering › Sprint 4 › Inbox");
    full.taskName = QStringLiteral("Bug: ");
    full.descriptionMarkdown = QStringLiteral("## Steps\n1. …\n");
    full.status = QStringLiteral("to do");
    full.priority = 2;
    full.tags = {QStringLiteral("bug"), QStringLiteral("ui")};
    // Option and Date appear both with a value and with nullopt, since an empty one is written
    // without its "_0" payload. The padding, the line break and the trailing zero of "12.50" are
    // text and have to survive unchanged.
    full.custom = {
        {QStringLiteral("cf-text"), CustomValue{CustomValue::Text{QStringLiteral("  padded\n")}}},
        {QStringLiteral("cf-number"), CustomValue{CustomValue::Number{QStringLiteral("12.50")}}},
        {QStringLiteral("cf-option"), CustomValue{CustomValue::Option{QStringLiteral("opt-3")}}},
        {QStringLiteral("cf-option-none"), CustomValue{CustomValue::Option{std::nullopt}}},
        {QStringLiteral("cf-labels"), CustomValue{CustomValue::Labels{{QStringLiteral("l-b"), QStringLiteral("l-a")}}}},
        {QStringLiteral("cf-date"), CustomValue{CustomValue::Date{738000000.1234567}}},
        {QStringLiteral("cf-date-none"), CustomValue{CustomValue::Date{std::nullopt}}},
        {QStringLiteral("cf-checkbox"), CustomValue{CustomValue::Checkbox{true}}},
    };
    TaskTemplate bare;
    bare.id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    // An empty name is a value of its own: a template whose name key is missing reads as
    // "Template" instead.
    bare.name = QString();
    s.templates = {full, bare};

    s.screenshotHotKeyPreset = HotKeyPreset::optionShiftN;
    s.screenshotTemplateID = full.id;
    s.screenRecordingHotKeyPreset = HotKeyPreset::commandShiftSpace;
    s.screenRecordingTemplateID = bare.id;
    s.recordingQuality = RecordingQuality::hd1080;
    s.recordingCaptureMicrophone = false;
    s.recordingShowCursor = false;
    s.recordingIncludeFacecam = true;
    // The values are matched to members by position. Several are plain numbers, so swapping two of
    // them would still compile and quietly describe another style.
    s.recordingFacecamStyle = FacecamStyle{0.35,  FacecamCorner::topLeft, 0.25, false, FacecamBackgroundKind::customImage,
                                           12.5, QStringLiteral("/home/user/.local/share/KestrikBar/bg.png")};
    s.recordingMaxDurationMinutes = 45;
    s.showDueCountBadge = true;
    s.storageProvider = StorageProviderKind::cloudflareR2;
    s.cloudinaryCloudName = QStringLiteral("demo-cloud");
    s.cloudinaryUploadPreset = QStringLiteral("unsigned_preset");
    s.cloudflareR2AccountID = QStringLiteral("acc123");
    s.cloudflareR2Bucket = QStringLiteral("shots");
    s.cloudflareR2PublicURLBase = QStringLiteral("https://files.example.com/shots");
    s.googleDriveFolderID = QStringLiteral("1AbCdEf");
    s.accounts = {
        StoredAccount{42, QStringLiteral("Demo User"), QStringLiteral("demo@example.com"), QStringLiteral("#1a2B3c"),
                      QStringLiteral("DU")},
        StoredAccount{7, QStringLiteral("Zoë 🚀"), std::nullopt, std::nullopt, std::nullopt},
    };
    s.activeAccountID = 42;
    // The keys are the account ids as decimal text, 42 becoming "42". Dereferencing lastLocation
    // is valid only because it was assigned above.
    s.accountLocations = {
        {QStringLiteral("42"), *s.lastLocation},
        {QStringLiteral("7"), SavedLocation{QStringLiteral("8000"), QStringLiteral("list-1"), QStringLiteral("Home"),
                                            QStringLiteral("Personal")}},
    };
    s.accountPreferredWorkspaceIDs = {{QStringLiteral("42"), QStringLiteral("9001")},
                                      {QStringLiteral("7"), QStringLiteral("8000")}};
    s.branchNameFormat = QStringLiteral("feature/:taskId:-:taskName:");
    return s;
}

} // namespace kestrik::test
