#pragma once

// The service of the tests of a task sent while its template's list is looked up: user 1 of
// the harness also belongs to workspace w3, whose spaces come only once the test opens a
// gate, and the template is pinned to its list L9.

#include "AppStateHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrik::test {

// How the look-up of the template's list ends once its gate opens.
enum class LookUp
{
    finds,
    findsNothing,
    fails,    // the service answers 500
    noAnswer, // the connection closes without a reply
};

inline QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

inline QStringList customFieldIDs(const QJsonObject &body)
{
    QStringList ids;
    for (const QJsonValue &field : body.value(QStringLiteral("custom_fields")).toArray()) {
        ids << field.toObject().value(QStringLiteral("id")).toString();
    }
    return ids;
}

inline FakeReply created(const std::string &id)
{
    return FakeReply::json(R"({"id":")" + id + R"(","name":"Report","url":"https://app.example/t/)" + id + R"("})");
}

// User 1 also belongs to workspace w3, whose spaces come only once the gate opens; its list
// L9 "Reports" is where the template is pinned. L1, the list shown, has the status "open"
// only and the custom field cf2, and the service refuses any other status there.
inline void scriptTemplateListService(AppStateHarness &h, Gate &spaces, LookUp lookUp)
{
    h.fake.onHandler("GET", "team", [](const RecordedRequest &request) {
        if (AppStateHarness::token(request) == "ks_beta") {
            return FakeReply::json(R"({"teams":[{"id":"w2","name":"Beta"}]})");
        }
        return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w3","name":"Field"}]})");
    });
    h.fake.onHandler("GET", "team/w3/space", spaces.holding([lookUp](const RecordedRequest &) {
        if (lookUp == LookUp::fails) {
            return serviceError("Internal error", 500);
        }
        if (lookUp == LookUp::noAnswer) {
            return FakeReply::hangingUp(Hangup::Close);
        }
        return FakeReply::json(R"({"spaces":[{"id":"s3","name":"Support"}]})");
    }));
    h.fake.on("GET", "space/s3/list",
              FakeReply::json(lookUp == LookUp::finds ? R"({"lists":[{"id":"L9","name":"Reports"}]})"
                                                      : R"({"lists":[{"id":"L8","name":"Archive"}]})"));
    h.fake.on("GET", "space/s3/folder", FakeReply::json(R"({"folders":[]})"));
    h.fake.on("GET", "list/L1/field", FakeReply::json(R"({"fields":[{"id":"cf2","name":"Notes","type":"text"}]})"));
    h.fake.onHandler("POST", "list/L1/task", [](const RecordedRequest &request) {
        const QJsonValue status = bodyOf(request).value(QStringLiteral("status"));
        if (!status.isUndefined() && status.toString() != QStringLiteral("open")) {
            return serviceError("Status '" + status.toString().toStdString() + "' does not exist in this list", 400);
        }
        return created("t1");
    });
    h.fake.on("POST", "list/L9/task", created("t9"));
    h.fake.on("POST", "list/L3/task", created("t3"));
    for (const char *task : {"task/t1/attachment", "task/t9/attachment"}) {
        h.fake.on("POST", task, FakeReply::json(R"({"id":"a1","title":"capture"})"));
    }
}

inline TaskTemplate readingTemplate()
{
    TaskTemplate t;
    t.name = QStringLiteral("Reading");
    t.listID = QStringLiteral("L9");
    t.listPath = QStringLiteral("Support › Reports");
    t.taskName = QStringLiteral("Read: ");
    t.status = QStringLiteral("reading");
    t.tags = {QStringLiteral("field")};
    t.custom = {{QStringLiteral("cf1"), CustomValue{CustomValue::Checkbox{true}}},
                {QStringLiteral("cf2"), CustomValue{CustomValue::Text{QStringLiteral("kept")}}}};
    return t;
}

} // namespace kestrik::test
