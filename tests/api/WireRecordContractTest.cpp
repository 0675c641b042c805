// Every reply record against the common reading rules, driven from one table of realistic
// replies (the service adds keys the app doesn't read and sends null for absent values).
// For each record: every required member absent, null or of another JSON type fails the
// reply; every optional member absent or null reads the same, and differs from the
// realistic value; unknown keys change nothing.

#include "api/CreatedTask.h"
#include "api/KestrikClient.h"
#include "api/ReplyWrappers.h"
#include "api/TeamTasksResponse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kestrik;
using json::Json;

namespace {

// The way the client reads a reply: whole bytes in, record or KSError::decoding out.
template<class T>
std::optional<T> tryDecode(const Json &j)
{
    // The reply is dumped to text and parsed again by the client, so these tests go through the
    // byte-level entry point rather than a conversion from a ready Json object.
    try {
        return KestrikClient::decodeReply<T>(QByteArray::fromStdString(j.dump()));
    } catch (const KSError &error) {
        // A KSError of another kind is recorded as a test failure, though the caller still just
        // sees an empty result. An exception that is not a KSError is not caught here and ends the
        // running test.
        EXPECT_TRUE(error.is<KSError::Decoding>()) << j.dump();
        return std::nullopt;
    }
}

// Two values of another JSON type than `value`.
std::vector<Json> wrongTypesFor(const Json &value)
{
    // The choice follows the type the parser gave the value. Non-negative whole numbers such as
    // 183 parse as unsigned and negative ones as signed, so both cases share one list.
    switch (value.type()) {
    case Json::value_t::string:
        return {42, true};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        // The float has to be fractional: a whole one such as 42.0 is accepted as an integer, as
        // the edge values below show, and so would not count as wrong.
        return {"42", true, 4.5};
    case Json::value_t::boolean:
        return {1, "true"};
    case Json::value_t::array:
        return {Json::object(), "[]"};
    case Json::value_t::object:
        return {Json::array(), "{}"};
    // Null and floating-point values end up here. Failing loudly keeps a table row from passing
    // with no wrong type tried at all.
    default:
        ADD_FAILURE() << "no wrong types for " << value.dump();
        return {};
    }
}

// The object is taken by value, so the table's realistic reply stays intact for the next key.
// Erasing a key that isn't there changes nothing, which is why callers first assert that it
// exists.
Json without(Json j, const std::string &key)
{
    j.erase(key);
    return j;
}

// Assigning through the key overwrites a present member and inserts an absent one, so this serves
// both for spoiling a known value and for adding an unknown key.
Json with(Json j, const std::string &key, Json value)
{
    j[key] = std::move(value);
    return j;
}

// One row of the table. The record's C++ type appears solely inside `check`, which lets rows for
// different types share a vector.
struct Contract
{
    std::string record;
    Json realistic;
    std::vector<std::string> required;
    std::vector<std::string> optional;
    // The function is a plain template instance that knows nothing of its row, so the caller has
    // to pass the row back in.
    std::function<void(const Contract &)> check;
};

template<class T>
void checkContract(const Contract &c)
{
    SCOPED_TRACE(c.record);
    const auto full = tryDecode<T>(c.realistic);
    // Later steps dereference this baseline, so the check stops here if it can't be read. The
    // fatal assertion leaves just this function, and the remaining records are still checked.
    ASSERT_TRUE(full) << c.realistic.dump();

    for (const std::string &key : c.required) {
        SCOPED_TRACE("required " + key);
        // Catches a key misspelt in the table. Without it, the lookup of a missing key in the
        // const object below would be undefined.
        ASSERT_TRUE(c.realistic.contains(key));
        EXPECT_FALSE(tryDecode<T>(without(c.realistic, key)));
        EXPECT_FALSE(tryDecode<T>(with(c.realistic, key, nullptr)));
        // For the user id 183 this tries "42", true and 4.5 in turn, and each has to fail the
        // whole reply.
        for (const Json &wrong : wrongTypesFor(c.realistic[key])) {
            EXPECT_FALSE(tryDecode<T>(with(c.realistic, key, wrong))) << wrong.dump();
        }
    }
    for (const std::string &key : c.optional) {
        SCOPED_TRACE("optional " + key);
        // The realistic value must be non-null: a null would read the same as an absent key, and
        // there would be no type to derive wrong ones from.
        ASSERT_TRUE(c.realistic.contains(key) && !c.realistic[key].is_null());
        const auto absent = tryDecode<T>(without(c.realistic, key));
        const auto null = tryDecode<T>(with(c.realistic, key, nullptr));
        // Both results are dereferenced next, so both must have been read.
        ASSERT_TRUE(absent && null);
        EXPECT_TRUE(*absent == *null);
        // Proves that the key is mapped at all: if the record ignored it, removing it would change
        // nothing. A realistic value of false is enough, as with the space's "archived", because a
        // stored false differs from an empty optional.
        EXPECT_FALSE(*absent == *full) << "the member under \"" << key << "\" is not read";
        // Optional covers absence and null, not leniency: a value of the wrong type fails the
        // reply just as it does for a required member.
        for (const Json &wrong : wrongTypesFor(c.realistic[key])) {
            EXPECT_FALSE(tryDecode<T>(with(c.realistic, key, wrong))) << wrong.dump();
        }
    }
    // The unknown value is itself an object with a null inside, so neither nesting nor null under
    // an unread key may matter.
    const auto extra = tryDecode<T>(with(c.realistic, "zz_not_read", Json{{"id", 1}, {"name", nullptr}}));
    ASSERT_TRUE(extra);
    EXPECT_TRUE(*extra == *full);
    EXPECT_FALSE(tryDecode<T>(Json::array({c.realistic}))) << "a reply that is not an object";
}

template<class T>
Contract contract(std::string record, const char *realistic, std::vector<std::string> required,
                  std::vector<std::string> optional)
{
    // Parsing finishes inside this call and nothing keeps the pointer, so a row may pass c_str()
    // of a temporary string. A malformed literal throws here, while the table is being built.
    return {std::move(record), Json::parse(realistic), std::move(required), std::move(optional), &checkContract<T>};
}

// Shared by the rows for KSUser, Member and their wrappers, and by the exact comparison further
// down. The five keys listed as optional need non-null values here; the last three keys stand for
// members that no row names.
const char *const userJson = R"({
  "id": 183, "username": "Ada Lovelace", "email": "ada@example.com", "color": "#7b68ee",
  "profilePicture": "https://attachments.example/profile/ada.jpg", "initials": "AL",
  "week_start_day": null, "global_font_support": false, "timezone": "Europe/London"})";

// "id" and "orderindex" are in neither list of the KSStatus row, so the table claims nothing about
// them beyond their not failing the reply.
const char *const statusJson = R"({"id": "sc901_abc", "status": "in progress", "color": "#a875ff",
  "type": "custom", "orderindex": 1})";

const char *const spaceJson = R"({
  "id": "790", "name": "Engineering", "private": false, "color": null, "avatar": null,
  "statuses": [{"status": "to do", "type": "open", "orderindex": 0, "color": "#d3d3d3"},
               {"status": "complete", "type": "closed", "orderindex": 1, "color": "#6bc950"}],
  "multiple_assignees": true, "features": {"due_dates": {"enabled": true}}, "archived": false})";

// The null "status" sits next to the "statuses" array on purpose of the test data: the row lists
// just the array, and mixing up the two keys would make the reading come out empty.
const char *const listJson = R"({
  "id": "124", "name": "Sprint 12", "orderindex": 1, "content": "", "status": null, "priority": null,
  "assignee": null, "task_count": 7, "due_date": null, "start_date": null,
  "folder": {"id": "456", "name": "Sprints", "hidden": false, "access": true},
  "space": {"id": "790", "name": "Engineering", "access": true},
  "statuses": [{"status": "open", "type": "open", "color": "#d3d3d3"}], "archived": true})";

// The first nested list is archived and the second has no such key, so the exact comparison can
// tell a stored true from an empty value inside an array.
const char *const folderJson = R"({
  "id": "456", "name": "Sprints", "orderindex": 0, "override_statuses": false, "hidden": false,
  "space": {"id": "790", "name": "Engineering"}, "task_count": "12",
  "lists": [{"id": "124", "name": "Sprint 12", "archived": true}, {"id": "125", "name": "Sprint 13"}],
  "archived": false})";

// The first option lacks "label" and the second has a null "color", so absent and null are both
// met inside a nested record.
const char *const fieldJson = R"({
  "id": "5dc86497-098d-4bb0-87d6-cf28e43812e7", "name": "Severity", "type": "drop_down",
  "type_config": {"default": 0, "placeholder": null, "new_drop_down": true,
    "options": [{"id": "opt-1", "name": "High", "color": "#ff0000", "orderindex": 0},
                {"id": "opt-2", "name": "Low", "label": "low", "color": null, "orderindex": 1}]},
  "date_created": "1566400407303", "hide_from_guests": false, "required": true})";

// Dates are strings of digits here, and "due_date" has to stay one: the same value as a JSON
// number fails the reply. The assignee's null colour and picture must come out as empty members.
const char *const summaryJson = R"({
  "id": "9hx", "custom_id": "ENG-42", "name": "Fix the login", "text_content": "", "description": null,
  "status": {"status": "in progress", "color": "#a875ff", "type": "custom", "orderindex": 1},
  "orderindex": "1.00000000000000000000000000000000", "date_created": "1567780450202",
  "due_date": "1700000000000", "start_date": null, "parent": "9hv", "priority": null,
  "url": "https://app.kestrik.example/t/9hx", "list": {"id": "124", "name": "Sprint 12", "access": true},
  "assignees": [{"id": 183, "username": "Ada Lovelace", "email": "ada@example.com", "color": null,
                 "initials": "AL", "profilePicture": null}],
  "tags": [], "checklists": [], "custom_fields": []})";

std::vector<Contract> contracts()
{
    // A new record needs a row with its keys sorted into required and optional. A key that is in
    // the body but in neither list, such as the workspace's "members", goes unchecked, so leaving
    // one out weakens the test without any failure. The wrapper rows splice the shared bodies into
    // an outer object, which makes a fault in a nested record show up there as well.
    return {
        contract<KSUser>("KSUser", userJson, {"id"}, {"username", "email", "color", "profilePicture", "initials"}),
        contract<Member>("Member", userJson, {"id"}, {"username", "email", "color", "profilePicture", "initials"}),
        contract<Workspace>("Workspace", R"({"id": "1234", "name": "Acme", "color": "#536cfe",
            "avatar": "https://attachments.example/team/acme.png",
            "members": [{"user": {"id": 183, "username": "Ada Lovelace"}}]})",
                            {"id", "name"}, {"color", "avatar"}),
        contract<Space>("Space", spaceJson, {"id", "name"}, {"statuses", "archived"}),
        contract<KSList>("KSList", listJson, {"id", "name"}, {"statuses", "archived"}),
        contract<Folder>("Folder", folderJson, {"id", "name"}, {"lists", "archived"}),
        contract<KSStatus>("KSStatus", statusJson, {"status"}, {"color", "type"}),
        contract<KSTag>("KSTag", R"({"name": "bug", "tag_fg": "#ffffff", "tag_bg": "#e50000", "creator": 183})",
                        {"name"}, {"tag_fg", "tag_bg"}),
        contract<CustomField>("CustomField", fieldJson, {"id", "name", "type"}, {"type_config", "required"}),
        contract<CustomField::TypeConfig>("CustomField.TypeConfig", R"({"default": 0, "options": [{"id": "o"}]})", {},
                                          {"options"}),
        contract<CustomField::TypeConfig::Option>(
            "CustomField.TypeConfig.Option", R"({"id": "opt-2", "name": "Low", "label": "low", "color": "#00ff00",
            "orderindex": 1})",
            {"id"}, {"name", "label", "color"}),
        contract<CreatedTask>("CreatedTask", R"({"id": "9hz", "custom_id": "ENG-43", "name": "New task",
            "text_content": "", "status": {"status": "to do"}, "url": "https://app.kestrik.example/t/9hz",
            "creator": {"id": 183}, "list": {"id": "124"}})",
                              {"id", "name"}, {"url", "custom_id"}),
        contract<KSTaskSummary>("KSTaskSummary", summaryJson, {"id", "name"},
                                {"status", "due_date", "url", "list", "assignees", "parent", "custom_id"}),
        contract<KSTaskSummary::ListRef>("KSTaskSummary.ListRef", R"({"id": "124", "name": "Sprint 12",
            "access": true})",
                                         {"id"}, {"name"}),
        contract<TeamTasksResponse>("TeamTasksResponse",
                                    (std::string(R"({"tasks": [)") + summaryJson + R"(], "last_page": false})").c_str(),
                                    {"tasks"}, {"last_page"}),
        contract<UserResponse>("UserResponse", (std::string(R"({"user": )") + userJson + "}").c_str(), {"user"}, {}),
        contract<TeamsResponse>("TeamsResponse", R"({"teams": [{"id": "1", "name": "A"}]})", {"teams"}, {}),
        contract<SpacesResponse>("SpacesResponse", (std::string(R"({"spaces": [)") + spaceJson + "]}").c_str(),
                                 {"spaces"}, {}),
        contract<FoldersResponse>("FoldersResponse", (std::string(R"({"folders": [)") + folderJson + "]}").c_str(),
                                  {"folders"}, {}),
        contract<ListsResponse>("ListsResponse", (std::string(R"({"lists": [)") + listJson + "]}").c_str(),
                                {"lists"}, {}),
        contract<MembersResponse>("MembersResponse", (std::string(R"({"members": [)") + userJson + "]}").c_str(),
                                  {"members"}, {}),
        contract<TagsResponse>("TagsResponse", R"({"tags": [{"name": "bug"}]})", {"tags"}, {}),
        contract<FieldsResponse>("FieldsResponse", (std::string(R"({"fields": [)") + fieldJson + "]}").c_str(),
                                 {"fields"}, {}),
    };
}

} // namespace

TEST(WireRecordContract, EveryRecordFollowsTheReadingRules)
{
    for (const Contract &c : contracts()) {
        // The row is handed to its own function, which casts nothing: the record type was fixed
        // when the row was built.
        c.check(c);
    }
}

// The table above shows that each listed key has an effect, but not that it lands in the right
// member. Swapping "tag_fg" and "tag_bg" would pass there and fails here, where whole records are
// compared with expected values.
TEST(WireRecordContract, RealisticRepliesReadEveryMemberUnderItsKey)
{
    const auto user = tryDecode<KSUser>(Json::parse(userJson));
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, (KSUser{183, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                             QStringLiteral("#7b68ee"), QStringLiteral("https://attachments.example/profile/ada.jpg"),
                             QStringLiteral("AL")}));
    const auto member = tryDecode<Member>(Json::parse(userJson));
    ASSERT_TRUE(member);
    // Member takes the initials before the picture, the reverse of KSUser. Both are text, so a
    // swapped pair would compile and show up just as a failed comparison.
    EXPECT_EQ(*member, (Member{183, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                               QStringLiteral("#7b68ee"), QStringLiteral("AL"),
                               QStringLiteral("https://attachments.example/profile/ada.jpg")}));

    const auto folder = tryDecode<Folder>(Json::parse(folderJson));
    ASSERT_TRUE(folder);
    // The nested lists have no "statuses" key and are expected to hold an empty optional, not an
    // empty vector. The second one's missing "archived" likewise stays empty instead of becoming
    // false.
    EXPECT_EQ(*folder, (Folder{QStringLiteral("456"), QStringLiteral("Sprints"),
                               std::vector<KSList>{{QStringLiteral("124"), QStringLiteral("Sprint 12"), std::nullopt, true},
                                                   {QStringLiteral("125"), QStringLiteral("Sprint 13"), std::nullopt,
                                                    std::nullopt}},
                               false}));

    const auto list = tryDecode<KSList>(Json::parse(listJson));
    ASSERT_TRUE(list);
    // The initialiser order is name, colour, type, unlike the key order in the body, where the
    // type comes before the colour.
    EXPECT_EQ(*list, (KSList{QStringLiteral("124"), QStringLiteral("Sprint 12"),
                             std::vector<KSStatus>{{QStringLiteral("open"), QStringLiteral("#d3d3d3"), QStringLiteral("open")}},
                             true}));

    const auto field = tryDecode<CustomField>(Json::parse(fieldJson));
    ASSERT_TRUE(field);
    using Option = CustomField::TypeConfig::Option;
    // An option is initialised as id, name, label, colour. The label is empty for the first
    // because the key is absent, the colour for the second because it is null.
    EXPECT_EQ(*field,
              (CustomField{QStringLiteral("5dc86497-098d-4bb0-87d6-cf28e43812e7"), QStringLiteral("Severity"),
                           QStringLiteral("drop_down"),
                           CustomField::TypeConfig{std::vector<Option>{
                               {QStringLiteral("opt-1"), QStringLiteral("High"), std::nullopt, QStringLiteral("#ff0000")},
                               {QStringLiteral("opt-2"), QStringLiteral("Low"), QStringLiteral("low"), std::nullopt}}},
                           true}));

    const auto tag = tryDecode<KSTag>(Json::parse(R"({"name": "bug", "tag_fg": "#fff", "tag_bg": "#e50000"})"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag, (KSTag{QStringLiteral("bug"), QStringLiteral("#fff"), QStringLiteral("#e50000")}));

    const auto summary = tryDecode<KSTaskSummary>(Json::parse(summaryJson));
    ASSERT_TRUE(summary);
    // Starts from a default record, so members not set below are expected to keep their defaults
    // even though the body carries many more keys.
    KSTaskSummary expected;
    expected.id = QStringLiteral("9hx");
    expected.name = QStringLiteral("Fix the login");
    expected.status = KSStatus{QStringLiteral("in progress"), QStringLiteral("#a875ff"), QStringLiteral("custom")};
    expected.dueDate = QStringLiteral("1700000000000");
    expected.url = QStringLiteral("https://app.kestrik.example/t/9hx");
    expected.list = KSTaskSummary::ListRef{QStringLiteral("124"), QStringLiteral("Sprint 12")};
    expected.assignees = std::vector<KSUser>{{183, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                                              std::nullopt, std::nullopt, QStringLiteral("AL")}};
    // The member names differ from the wire here: "parent" is read into parentTaskID and
    // "custom_id" into customTaskID.
    expected.parentTaskID = QStringLiteral("9hv");
    expected.customTaskID = QStringLiteral("ENG-42");
    EXPECT_EQ(*summary, expected);
}

// Single values that decide a whole reply.
TEST(WireRecordContract, EdgeValues)
{
    struct Case
    {
        const char *label;
        // Hides the record type, so that rows for users, spaces, tasks and fields fit one table;
        // each function reports just whether the body could be read.
        std::function<bool(const Json &)> reads;
        const char *body;
        bool ok;
    };
    const auto user = [](const Json &j) { return tryDecode<KSUser>(j).has_value(); };
    const auto spaces = [](const Json &j) { return tryDecode<SpacesResponse>(j).has_value(); };
    const auto tasks = [](const Json &j) { return tryDecode<TeamTasksResponse>(j).has_value(); };
    const auto fields = [](const Json &j) { return tryDecode<FieldsResponse>(j).has_value(); };
    // Ids are signed 64-bit: 9223372036854775808 is one above the maximum and fails, while its
    // negative is exactly the minimum and reads. A float counts when it is whole, so 42.0 reads
    // and 42.5 does not. In arrays a bad element is not skipped: one space with a numeric id fails
    // the reply, the good one beside it included.
    const std::vector<Case> cases = {
        {"user id as whole float", user, R"({"id": 42.0})", true},
        {"user id as string of digits", user, R"({"id": "42"})", false},
        {"user id fractional", user, R"({"id": 42.5})", false},
        {"user id above the signed range", user, R"({"id": 9223372036854775808})", false},
        {"user id at the signed minimum", user, R"({"id": -9223372036854775808})", true},
        {"user empty text is text", user, R"({"id": 1, "username": ""})", true},
        {"spaces: one bad id spoils all", spaces, R"({"spaces": [{"id": "1", "name": "a"}, {"id": 2, "name": "b"}]})", false},
        {"spaces: one bad status spoils all", spaces,
         R"({"spaces": [{"id": "1", "name": "a", "statuses": [{"color": "#fff"}]}]})", false},
        {"spaces: empty array", spaces, R"({"spaces": []})", true},
        {"spaces: null element", spaces, R"({"spaces": [null]})", false},
        {"tasks: due_date as number spoils the page", tasks,
         R"({"tasks": [{"id": "a", "name": "x", "due_date": "1"}, {"id": "b", "name": "y", "due_date": 1700000000000}]})",
         false},
        {"tasks: assignee without id spoils the page", tasks,
         R"({"tasks": [{"id": "a", "name": "x", "assignees": [{"username": "u"}]}]})", false},
        {"tasks: status without name spoils the page", tasks,
         R"({"tasks": [{"id": "a", "name": "x", "status": {"color": "#fff"}}]})", false},
        {"fields: option without id spoils all", fields,
         R"({"fields": [{"id": "f", "name": "F", "type": "drop_down", "type_config": {"options": [{"name": "x"}]}}]})",
         false},
        {"reply that is not JSON", spaces, "", false},
    };
    for (const Case &tc : cases) {
        Json j;
        // Parsing an empty text would throw in the test itself, so that row keeps the default Json
        // value, which is null.
        if (*tc.body) {
            j = Json::parse(tc.body);
        }
        // An empty body is sent as the text "null", which is not an object either.
        EXPECT_EQ(tc.reads(j), tc.ok) << tc.label;
    }
    // tryDecode can't produce these two inputs, because a dumped Json value is well-formed text.
    // Empty and cut-off bytes therefore go straight to the client's decoder, which must turn the
    // parse failure into a KSError.
    EXPECT_THROW(KestrikClient::decodeReply<SpacesResponse>(QByteArray()), KSError);
    EXPECT_THROW(KestrikClient::decodeReply<SpacesResponse>(QByteArray(R"({"spaces": [)")), KSError);
}

// The stored optional keeps absent and false apart, as the contract check requires, and
// isArchived() folds absent, null and false into one answer. Code that compares the raw member
// would see a difference that this function hides.
TEST(WireRecordContract, AbsentNullAndFalseArchivedAreNotArchived)
{
    for (const char *body : {R"({"id": "1", "name": "a"})", R"({"id": "1", "name": "a", "archived": null})",
                             R"({"id": "1", "name": "a", "archived": false})"}) {
        EXPECT_FALSE(tryDecode<Space>(Json::parse(body))->isArchived()) << body;
        EXPECT_FALSE(tryDecode<Folder>(Json::parse(body))->isArchived()) << body;
        EXPECT_FALSE(tryDecode<KSList>(Json::parse(body))->isArchived()) << body;
    }
    // The counterpart to the loop: an isArchived() that always answered false would pass the
    // checks above.
    EXPECT_TRUE(tryDecode<Space>(Json::parse(R"({"id": "1", "name": "a", "archived": true})"))->isArchived());
}

// The picture's key is camel case although most keys of the service are snake case. The snake-case
// spelling counts as an unknown key, so the user is still read and the picture stays empty.
TEST(WireRecordContract, SnakeCasePictureKeyIsNotRead)
{
    const auto user = tryDecode<KSUser>(Json::parse(R"({"id": 1, "profile_picture": "https://x.example/p.png"})"));
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->profilePicture);
}

TEST(WireRecordContract, TypeConfigWithoutOptionsReadsAsConfigWithoutOptions)
{
    const auto field = tryDecode<CustomField>(
        Json::parse(R"({"id": "f", "name": "F", "type": "number", "type_config": {"precision": 2}})"));
    // Both levels are asserted because the next line dereferences them. The config must be present
    // although its one key, "precision", is not read: an empty config and a missing one are
    // different results.
    ASSERT_TRUE(field && field->typeConfig);
    EXPECT_FALSE(field->typeConfig->options);
}

// The comparisons in this file are as good as the records' equality operators. A member left out
// of one would let a wrongly read value pass unnoticed, so these pairs differ in a single member
// each.
TEST(WireRecordContract, EqualityCoversEveryMember)
{
    const KSStatus open{QStringLiteral("open"), QStringLiteral("#fff"), std::nullopt};
    EXPECT_NE(open, (KSStatus{QStringLiteral("open"), QStringLiteral("#000"), std::nullopt}));
    EXPECT_NE(open, (KSStatus{QStringLiteral("open"), QStringLiteral("#fff"), QStringLiteral("open")}));
    EXPECT_NE((KSUser{1, QStringLiteral("a")}), (KSUser{1, QStringLiteral("b")}));
    // An empty text and no text are different values: the first optional holds a QString, the
    // second holds nothing. The display name below treats the two alike, but equality must not.
    EXPECT_NE((KSUser{1, QString()}), (KSUser{1, std::nullopt}));
}

TEST(WireRecordContract, DisplayNameFallsBackFromUserNameToEmailToId)
{
    struct Case
    {
        std::optional<QString> username;
        std::optional<QString> email;
        QString expected;
    };
    // Each row falls through as far as it has to: with no user name and an empty email, both are
    // passed over and the id 42 gives "User 42".
    const std::vector<Case> cases = {
        {QStringLiteral("ada"), QStringLiteral("ada@example.com"), QStringLiteral("ada")},
        {std::nullopt, QStringLiteral("ada@example.com"), QStringLiteral("ada@example.com")},
        {std::nullopt, std::nullopt, QStringLiteral("User 42")},
        // An empty text is no name: the next one down is used.
        {QString(), QStringLiteral("ada@example.com"), QStringLiteral("ada@example.com")},
        {QString(), QString(), QStringLiteral("User 42")},
        {std::nullopt, QString(), QStringLiteral("User 42")},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ((KSUser{42, tc.username, tc.email}).displayName(), tc.expected);
        // The same rows run against Member, so the two types have to keep the same order of
        // fallbacks; changing one alone fails here.
        Member member;
        member.id = 42;
        member.username = tc.username;
        member.email = tc.email;
        EXPECT_EQ(member.displayName(), tc.expected);
    }
    // The id needs more than 32 bits and must appear as plain digits, neither truncated nor
    // grouped.
    EXPECT_EQ((KSUser{1234567890123}).displayName(), QStringLiteral("User 1234567890123"));
    EXPECT_EQ(tryDecode<KSUser>(Json::parse(R"({"id": 42, "username": null, "email": null})"))->displayName(),
              QStringLiteral("User 42"));
}

TEST(WireRecordContract, EditableTypesAreExactNames)
{
    const auto &types = CustomField::editableTypes();
    // The exact size together with the ten distinct names below means the collection holds nothing
    // else, so adding an editable type requires changing both the count and the list.
    EXPECT_EQ(types.size(), 10);
    for (const char *name : {"text", "short_text", "number", "drop_down", "labels", "date", "checkbox", "url", "email",
                             "phone"}) {
        EXPECT_TRUE(types.contains(QString::fromLatin1(name))) << name;
    }
    // Lookup is by exact text: other capitals, a leading space or an empty name don't match.
    // "formula", "users" and "emoji" are names in the right form that are still not editable.
    for (const char *name : {"Drop_Down", "TEXT", "formula", "users", "emoji", "", " text"}) {
        EXPECT_FALSE(types.contains(QString::fromLatin1(name))) << name;
    }
}
