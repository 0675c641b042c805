// Request bodies byte for byte, the lenient attachment reply, and the browser address of
// a task summary.

#include "api/CommentRequest.h"
#include "api/CreateTaskRequest.h"
#include "api/KSTaskSummary.h"
#include "api/KestrikClient.h"
#include "api/TaskAttachment.h"
#include "api/UpdateTaskRequest.h"
#include "support/WebAddress.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrik;
using json::Json;

namespace {

template<class T>
std::string bodyOf(const T &request)
{
    return json::encodeCompact(json::write(request)).toStdString();
}

} // namespace

TEST(RequestBodies, CreateTaskRequestGoldenBytes)
{
    struct Case
    {
        const char *label;
        CreateTaskRequest request;
        const char *expected;
    };
    CreateTaskRequest full;
    full.name = QStringLiteral("Fix \"login\" — é\n");
    full.markdownDescription = QStringLiteral("**Steps**\n1. open");
    full.assignees = std::vector<std::int64_t>{12, 9007199254740993};
    full.tags = std::vector<QString>{QStringLiteral("bug"), QStringLiteral("ui")};
    full.status = QStringLiteral("to do");
    full.priority = 2;
    full.dueDate = 1700000000000;
    full.dueDateTime = true;
    full.customFields = std::vector<CreateTaskRequest::CustomFieldValue>{
        {QStringLiteral("f-text"), JSONValue::string(QStringLiteral("hello"))},
        {QStringLiteral("f-int"), JSONValue::integer(1)},
        {QStringLiteral("f-num"), JSONValue::number(1.0)},
        {QStringLiteral("f-frac"), JSONValue::number(2.5)},
        {QStringLiteral("f-bool"), JSONValue::boolean(false)},
        {QStringLiteral("f-labels"),
         JSONValue::array({JSONValue::string(QStringLiteral("l1")), JSONValue::string(QStringLiteral("l2"))})},
        {QStringLiteral("f-obj"), JSONValue::object({{QStringLiteral("b"), JSONValue::integer(-3)},
                                                     {QStringLiteral("a"), JSONValue::null()}})},
        {QStringLiteral("f-null"), JSONValue::null()},
    };

    CreateTaskRequest nameOnly;
    nameOnly.name = QStringLiteral("Task");
    CreateTaskRequest emptyArrays = nameOnly;
    emptyArrays.tags = std::vector<QString>{};
    emptyArrays.assignees = std::vector<std::int64_t>{};
    emptyArrays.customFields = std::vector<CreateTaskRequest::CustomFieldValue>{};
    CreateTaskRequest notify = nameOnly;
    notify.notifyAll = false;

    const std::vector<Case> cases = {
        {"only a name", nameOnly, R"({"name":"Task"})"},
        {"present empty arrays", emptyArrays, R"({"assignees":[],"custom_fields":[],"name":"Task","tags":[]})"},
        {"notify_all when set", notify, R"({"name":"Task","notify_all":false})"},
        {"every member and every value kind", full,
         R"({"assignees":[12,9007199254740993],"custom_fields":[{"id":"f-text","value":"hello"},)"
         R"({"id":"f-int","value":1},{"id":"f-num","value":1.0},{"id":"f-frac","value":2.5},)"
         R"({"id":"f-bool","value":false},{"id":"f-labels","value":["l1","l2"]},)"
         R"({"id":"f-obj","value":{"a":null,"b":-3}},{"id":"f-null","value":null}],)"
         R"("due_date":1700000000000,"due_date_time":true,"markdown_description":"**Steps**\n1. open",)"
         R"("name":"Fix \"login\" — é\n","priority":2,"status":"to do","tags":["bug","ui"]})"},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(bodyOf(tc.request), tc.expected) << tc.label;
    }
}

TEST(RequestBodies, NonFiniteNumberRefusesTheWholeBody)
{
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        CreateTaskRequest request;
        request.name = QStringLiteral("x");
        request.customFields = std::vector<CreateTaskRequest::CustomFieldValue>{
            {QStringLiteral("f"), JSONValue::array({JSONValue::object({{QStringLiteral("n"), JSONValue::number(bad)}})})}};
        EXPECT_THROW(bodyOf(request), json::EncodingError);
    }
}

TEST(RequestBodies, UpdateAndCommentGoldenBytes)
{
    EXPECT_EQ(bodyOf(UpdateTaskRequest{QStringLiteral("complete"), std::nullopt, std::nullopt}), R"({"status":"complete"})");
    EXPECT_EQ(bodyOf(UpdateTaskRequest{std::nullopt, -1500, true}), R"({"due_date":-1500,"due_date_time":true})");
    EXPECT_EQ(bodyOf(UpdateTaskRequest{}), "{}");
    EXPECT_EQ(bodyOf(UpdateTaskRequest{QStringLiteral("s"), 1, false}), R"({"due_date":1,"due_date_time":false,"status":"s"})");
    EXPECT_EQ(bodyOf(CommentRequest{QStringLiteral("Links:\n- https://x.example/a?b=1&c=\"2\"")}),
              R"({"comment_text":"Links:\n- https://x.example/a?b=1&c=\"2\""})");
    EXPECT_EQ(bodyOf(CommentRequest{QString()}), R"({"comment_text":""})");
}

TEST(TaskAttachmentReply, LenientAndStrictMembers)
{
    struct Case
    {
        const char *body;
        std::optional<QString> id;
        std::optional<QString> version;
        std::optional<std::int64_t> date;
    };
    using std::nullopt;
    const auto t = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
    const std::vector<Case> cases = {
        {R"({})", nullopt, nullopt, nullopt},
        {R"({"id": "abc", "version": "v3", "date": 1700000000000})", t("abc"), t("v3"), 1700000000000},
        {R"({"id": 123, "version": 2.0, "date": "1700000000000"})", t("123"), t("2"), 1700000000000},
        {R"({"id": -7, "version": 2.9, "date": 2.9})", t("-7"), t("2"), 2},
        {R"({"id": -2.9, "version": -0.5, "date": -2.9})", t("-2"), t("0"), -2},
        {R"({"id": null, "version": true, "date": true})", nullopt, nullopt, nullopt},
        {R"({"id": [1], "version": {"a": 1}, "date": null})", nullopt, nullopt, nullopt},
        {R"({"id": "", "date": "12a"})", t(""), nullopt, nullopt},
        {R"({"date": ""})", nullopt, nullopt, nullopt},
        {R"({"date": "+0042"})", nullopt, nullopt, 42},
        {R"({"date": "-9223372036854775808"})", nullopt, nullopt, std::numeric_limits<std::int64_t>::min()},
        {R"({"date": "9223372036854775807"})", nullopt, nullopt, std::numeric_limits<std::int64_t>::max()},
        {R"({"date": "9223372036854775808"})", nullopt, nullopt, nullopt},
        {R"({"date": "+"})", nullopt, nullopt, nullopt},
        {R"({"date": "-"})", nullopt, nullopt, nullopt},
        {R"({"date": "+-1"})", nullopt, nullopt, nullopt},
        {R"({"date": " 1"})", nullopt, nullopt, nullopt},
        {R"({"date": "1.0"})", nullopt, nullopt, nullopt},
        {R"({"date": "1e3"})", nullopt, nullopt, nullopt},
        {R"({"date": "1,000"})", nullopt, nullopt, nullopt},
        {R"({"date": "١٢"})", nullopt, nullopt, nullopt}, // non-ASCII digits
        // Out of the 64-bit range: absent, never undefined behaviour.
        {R"({"id": 1e300, "version": -1e19, "date": 9223372036854775808})", nullopt, nullopt, nullopt},
        {R"({"id": 18446744073709551615, "version": 9.2233720368547758e18, "date": -1e300})", nullopt, nullopt, nullopt},
        {R"({"id": 9223372036854775807, "date": -9223372036854775808.0})", t("9223372036854775807"), nullopt,
         std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case &tc : cases) {
        const auto a = KestrikClient::decodeReply<TaskAttachment>(QByteArray(tc.body));
        EXPECT_EQ(a.id, tc.id) << tc.body;
        EXPECT_EQ(a.version, tc.version) << tc.body;
        EXPECT_EQ(a.date, tc.date) << tc.body;
    }

    const auto full = KestrikClient::decodeReply<TaskAttachment>(QByteArray(R"({
        "id": "a1b2", "version": "0", "date": 1569988578766, "title": "shot.png", "extension": "png",
        "name": "shot.png", "url": "https://attachments.example/a1b2/shot.png", "thumbnail_small": "https://t.example/s",
        "thumbnail_large": "https://t.example/l", "is_folder": null, "mimetype": "image/png"})"));
    EXPECT_EQ(full, (TaskAttachment{t("a1b2"), t("https://attachments.example/a1b2/shot.png"), t("shot.png"), t("png"),
                                    t("0"), 1569988578766, t("shot.png"), t("https://t.example/s")}));

    for (const char *key : {"url", "title", "extension", "name", "thumbnail_small"}) {
        for (const char *bad : {"1", "true", "[]", "{}"}) {
            const std::string body = std::string(R"({"id": "x", ")") + key + "\": " + bad + "}";
            EXPECT_THROW(KestrikClient::decodeReply<TaskAttachment>(QByteArray::fromStdString(body)), KSError) << body;
        }
        const std::string nullBody = std::string(R"({")") + key + "\": null}";
        EXPECT_NO_THROW(KestrikClient::decodeReply<TaskAttachment>(QByteArray::fromStdString(nullBody))) << nullBody;
    }
    EXPECT_THROW(KestrikClient::decodeReply<TaskAttachment>(QByteArray("[]")), KSError);
}

TEST(TaskSummary, BrowserURLPrefersTheTasksOwnAddress)
{
    KSTaskSummary task;
    task.id = QStringLiteral("abc");
    task.name = QStringLiteral("x");
    const QString webApp = WebAddress::webApp().toString();

    EXPECT_EQ(task.browserURL(), webApp + QStringLiteral("/t/abc"));
    task.url = QStringLiteral("https://app.kestrik.example/t/own");
    EXPECT_EQ(task.browserURL(), QStringLiteral("https://app.kestrik.example/t/own"));
    task.url = QString();
    EXPECT_EQ(task.browserURL(), QString());

    // An id is one path segment, whatever it holds.
    task.url.reset();
    task.id = QStringLiteral("a/b c?");
    EXPECT_EQ(task.browserURL(), webApp + QStringLiteral("/t/a%2Fb%20c%3F"));
}
