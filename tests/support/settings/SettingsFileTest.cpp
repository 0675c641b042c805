/*
 * Exercises the JSON form of the settings record and its nested types without touching the disk.
 * Text is parsed and handed to fromJson, and the result is compared with a record or written again
 * through toJson. The tests draw the line between input that is tolerated, such as missing or null
 * top-level keys, and input that throws DecodingError, such as a payload of the wrong type.
 */
#include "support/settings/AppSettings.h"
#include "support/settings/SettingsStore.h"

#include <gtest/gtest.h>

using namespace kestrik;
using json::Json;

namespace {

AppSettings readSettings(const char *text)
{
    return AppSettings::fromJson(Json::parse(text));
}

} // namespace

TEST(SettingsFile, EveryKeyHasItsDefault)
{
    // The five optional keys (preferredWorkspaceID, lastLocation, screenshotTemplateID,
    // screenRecordingTemplateID, activeAccountID) have no value and are left out.
    const Json expected = Json::parse(R"({
        "accountLocations": {}, "accountPreferredWorkspaceIDs": {}, "accounts": [], "bookmarks": [],
        "branchNameFormat": ":taskId:_:taskName:_:username:",
        "cloudflareR2AccountID": "", "cloudflareR2Bucket": "", "cloudflareR2PublicURLBase": "",
        "cloudinaryCloudName": "", "cloudinaryUploadPreset": "", "googleDriveFolderID": "",
        "defaultReminderLeadMinutes": 15, "hiddenCustomFieldIDs": [],
        "hotKeyPreset": "optionShiftSpace", "screenshotHotKeyPreset": "disabled", "screenRecordingHotKeyPreset": "disabled",
        "recordingQuality": "hd720", "recordingCaptureMicrophone": true, "recordingShowCursor": true,
        "recordingIncludeFacecam": false, "recordingMaxDurationMinutes": 15,
        "recordingFacecamStyle": {"backgroundKind": "none", "blurRadius": 20, "corner": "bottomRight",
                                  "cornerRadius": 1, "isVisible": true, "sizeFraction": 0.18},
        "showDueCountBadge": false, "storageProvider": "kestrik", "templates": [],
        "visibleDefaultFields": ["status", "assignee", "dueDate"]
    })");
    // Whole objects are compared, so a key added to the record fails here until its default is
    // listed above.
    EXPECT_EQ(AppSettings().toJson(), expected);
    EXPECT_EQ(readSettings("{}"), AppSettings());
}

TEST(SettingsFile, NullReadsAsAbsentAndUnknownKeysAreIgnored)
{
    const AppSettings s = readSettings(R"({"hotKeyPreset": null, "lastLocation": null, "templates": null,
                                           "recordingFacecamStyle": null, "someFutureKey": {"x": [1, 2]}})");
    EXPECT_EQ(s, AppSettings());
}

TEST(SettingsFile, PresentValuesAreTakenAsReadEvenWhenEmpty)
{
    // The default for visibleDefaultFields has three entries, so falling back to it on an empty
    // list would bring back fields the user had hidden.
    const AppSettings s = readSettings(R"({"visibleDefaultFields": [], "branchNameFormat": "",
                                           "hiddenCustomFieldIDs": ["a", "a", "b"]})");
    EXPECT_TRUE(s.visibleDefaultFields.empty());
    // Qt treats a null and an empty QString as equal, so this proves the default format was not
    // used, not which of the two was stored.
    EXPECT_EQ(s.branchNameFormat, QString());
    EXPECT_EQ(s.hiddenCustomFieldIDs, (std::set<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(SettingsFile, RepeatedSetMembersAreWrittenBackOnce)
{
    const AppSettings s = readSettings(R"({"visibleDefaultFields": ["status", "tags", "status"]})");
    // The repeated "status" is dropped and the first one keeps its place ahead of "tags".
    EXPECT_EQ(s.toJson()["visibleDefaultFields"], Json::parse(R"(["status", "tags"])"));
}

TEST(SettingsFile, UuidsReadInEitherCaseAndAreWrittenUpperCase)
{
    const AppSettings s = readSettings(R"({"screenshotTemplateID": "6f1c2b7e-0d4a-4e8b-9c3d-1a2b3c4d5e6f"})");
    EXPECT_EQ(s.toJson()["screenshotTemplateID"], "6F1C2B7E-0D4A-4E8B-9C3D-1A2B3C4D5E6F");
    // QUuid::fromString would take the form in braces, and it reports bad text with a null id
    // instead of an exception, so the reader has to check the form more strictly than that.
    for (const char *bad : {R"({"screenshotTemplateID": "{6f1c2b7e-0d4a-4e8b-9c3d-1a2b3c4d5e6f}"})",
                            R"({"screenshotTemplateID": "6f1c2b7e0d4a4e8b9c3d1a2b3c4d5e6f"})",
                            R"({"screenshotTemplateID": ""})"}) {
        EXPECT_THROW(readSettings(bad), json::DecodingError) << bad;
    }
}

TEST(SettingsFile, TextsAreWrittenWithEscapedSlashesAndReadBack)
{
    AppSettings s;
    s.branchNameFormat = QStringLiteral("feat/:taskName:");
    const QByteArray bytes = SettingsStore::encode(s);
    // In the raw string the backslash is literal, so the bytes must hold "feat\/". JSON reads "\/"
    // and "/" as the same character, which is why the record still compares equal afterwards.
    EXPECT_TRUE(bytes.contains(R"("branchNameFormat": "feat\/:taskName:")")) << bytes.toStdString();
    EXPECT_EQ(AppSettings::fromJson(json::parse(bytes)), s);
}

TEST(TaskTemplateForm, MissingKeysTakeDefaultsAndANewIdEachTime)
{
    // Two separate reads are needed to show that the generated ids differ. The second also shows
    // that a null name counts as missing.
    const AppSettings first = readSettings(R"({"templates": [{}]})");
    const AppSettings second = readSettings(R"({"templates": [{"name": null}]})");
    const TaskTemplate &t = first.templates.at(0);
    EXPECT_FALSE(t.id.isNull());
    EXPECT_NE(t.id, second.templates.at(0).id);
    EXPECT_EQ(t.name, QStringLiteral("Template"));
    EXPECT_EQ(t.taskName, QString());
    EXPECT_EQ(t.descriptionMarkdown, QString());
    // The optionals are tested for presence, not content: a priority of 0 would count as set and
    // fail this check.
    EXPECT_FALSE(t.listID || t.listPath || t.status || t.priority);
    EXPECT_TRUE(t.tags.empty());
    EXPECT_TRUE(t.custom.empty());

    // The new id is what the next write stores; absent optionals stay absent.
    const Json written = t.toJson();
    EXPECT_EQ(written["id"], json::write(t.id));
    for (const char *key : {"listID", "listPath", "status", "priority"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    // Empty collections are written out as [] and {}, unlike the optionals, whose keys are
    // dropped.
    EXPECT_EQ(written["tags"], Json::array());
    EXPECT_EQ(written["custom"], Json::object());
}

TEST(TaskTemplateForm, TagOrderInTheFileDoesNotMatter)
{
    // Both templates carry the same id, because generated ones would differ and hide what the tag
    // order does.
    const AppSettings a = readSettings(R"({"templates": [{"id": "11111111-2222-4333-8444-555555555555", "tags": ["x", "y"]}]})");
    const AppSettings b = readSettings(R"({"templates": [{"id": "11111111-2222-4333-8444-555555555555", "tags": ["y", "x"]}]})");
    EXPECT_EQ(a, b);
}

TEST(CustomValueForm, ReadsEachCase)
{
    struct Case
    {
        const char *json;
        CustomValue expected;
    };
    // An unknown key beside a known one is ignored, while an option or date with a missing or null
    // payload reads as empty. Repeated labels collapse: "b", "a", "b" equals the set of "a" and
    // "b".
    const std::vector<Case> cases = {
        {R"({"text": {"_0": " a\n"}})", {CustomValue::Text{QStringLiteral(" a\n")}}},
        {R"({"text": {"_0": "kept"}, "somethingElse": 1})", {CustomValue::Text{QStringLiteral("kept")}}},
        {R"({"number": {"_0": "3"}})", {CustomValue::Number{QStringLiteral("3")}}},
        {R"({"option": {"_0": "o1"}})", {CustomValue::Option{QStringLiteral("o1")}}},
        {R"({"option": {}})", {CustomValue::Option{std::nullopt}}},
        {R"({"option": {"_0": null}})", {CustomValue::Option{std::nullopt}}},
        {R"({"labels": {"_0": ["b", "a", "b"]}})", {CustomValue::Labels{{QStringLiteral("a"), QStringLiteral("b")}}}},
        {R"({"date": {"_0": 1.5}})", {CustomValue::Date{1.5}}},
        {R"({"date": {"_0": -978307199.0001}})", {CustomValue::Date{-978307199.0001}}},
        {R"({"date": {"_0": null}})", {CustomValue::Date{std::nullopt}}},
        {R"({"date": {}})", {CustomValue::Date{std::nullopt}}},
        {R"({"checkbox": {"_0": false, "extra": "ignored"}})", {CustomValue::Checkbox{false}}},
    };
    for (const Case &tc : cases) {
        const CustomValue read = CustomValue::fromJson(Json::parse(tc.json));
        EXPECT_EQ(read, tc.expected) << tc.json;
        // Writing need not reproduce the input text, only its meaning: {"option": {"_0": null}} is
        // written as {"option": {}}, and both read as an option without a value.
        EXPECT_EQ(CustomValue::fromJson(read.toJson()), read) << tc.json;
    }
}

TEST(CustomValueForm, RejectsWhatIsNotExactlyOneCaseWithAPayloadOfItsType)
{
    // Only known case names count towards the one that is required: "other" gives zero and "text"
    // with "number" gives two, and both end in the same message.
    for (const char *keyCount : {R"({})", R"({"other": {"_0": "x"}})", R"({"text": {"_0": "a"}, "number": {"_0": "1"}})"}) {
        try {
            CustomValue::fromJson(Json::parse(keyCount));
            // Reached only when fromJson returned normally; without it, input that is wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << keyCount;
        } catch (const json::DecodingError &error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the trouble lies in the payload or the overall shape. Text and labels need their "_0",
    // unlike option and date, and a number has to be given as text, so 3 is refused where "3" is
    // read.
    for (const char *bad : {R"({"text": {}})", R"({"text": {"_0": 1}})", R"({"number": {"_0": 3}})",
                            R"({"option": {"_0": 5}})", R"({"labels": {}})", R"({"labels": {"_0": [1]}})",
                            R"({"date": {"_0": "2024-01-01"}})", R"({"checkbox": {"_0": "true"}})",
                            R"({"checkbox": null})", R"({"text": "a"})", R"("text")"}) {
        EXPECT_THROW(CustomValue::fromJson(Json::parse(bad)), json::DecodingError) << bad;
    }
}

TEST(CustomValueForm, WritesOneKeyWithThePayloadUnderUnderscoreZero)
{
    // A number travels as text, which keeps the digits as typed; a JSON number could not tell
    // "12.50" from "12.5".
    EXPECT_EQ(CustomValue{CustomValue::Number{QStringLiteral("3")}}.toJson(), Json::parse(R"({"number": {"_0": "3"}})"));
    EXPECT_EQ(CustomValue{CustomValue::Option{std::nullopt}}.toJson(), Json::parse(R"({"option": {}})"));
    EXPECT_EQ(CustomValue{CustomValue::Date{std::nullopt}}.toJson(), Json::parse(R"({"date": {}})"));
    EXPECT_EQ(CustomValue{CustomValue::Checkbox{true}}.toJson(), Json::parse(R"({"checkbox": {"_0": true}})"));
}

// Stricter than the settings record around it: leaving out the whole style gives the default
// style, but a style that is present and lacks one of these six keys is refused.
TEST(FacecamStyleForm, CustomImagePathIsTheOnlyOptionalKey)
{
    const Json full = FacecamStyle().toJson();
    EXPECT_FALSE(full.contains("customImagePath"));
    EXPECT_EQ(FacecamStyle::fromJson(full), FacecamStyle());
    for (const char *key : {"cornerRadius", "corner", "sizeFraction", "isVisible", "backgroundKind", "blurRadius"}) {
        // A fresh copy per round means exactly one key is missing, so each of the six is shown to
        // be required by itself.
        Json missing = full;
        missing.erase(key);
        EXPECT_THROW(FacecamStyle::fromJson(missing), json::DecodingError) << key;
    }
}
