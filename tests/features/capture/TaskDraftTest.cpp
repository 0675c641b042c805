// The draft: change-only notification, reset and list changes, the create request, the
// reminder time and freezing into jobs.

#include "features/capture/TaskDraft.h"
#include "features/capture/TaskName.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrik;

namespace {

// Pins down how a TaskDraft signals its changes, what it keeps when it is reset or its list
// changes, and how it turns into requests and jobs. buildRequest() is the common path: it cleans
// the values and drops chips that are hidden or empty, and the snapshots for one task and for
// several are checked against its result. A snapshot of one task also copies the attachment files,
// so the tests that write files first create ScopedUserFolders and put them beneath its root. The
// two sets here are the visible chips that the tests pass in most often.
const std::set<DefaultField> defaultVisible{DefaultField::status, DefaultField::assignee, DefaultField::dueDate};
const std::set<DefaultField> allVisible{DefaultField::status, DefaultField::assignee, DefaultField::dueDate,
                                        DefaultField::priority, DefaultField::tags};

// The file is closed when the QFile goes out of scope, so its content is complete by the time a
// caller uses the returned path. The check is an EXPECT because a fatal ASSERT cannot be used in a
// function that returns a value.
QString writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Falls back to a blank attachment when staging fails, so the failure is recorded and the test
// goes on instead of reading an empty result.
StagedAttachment attachmentFor(const QString &path)
{
    auto staged = AttachmentStaging::stage(QUrl::fromLocalFile(path));
    EXPECT_TRUE(staged.has_value()) << path.toStdString();
    return staged.value_or(StagedAttachment{});
}

// Lists files of any name, not just job copies, so a leftover from elsewhere in this directory
// would break a comparison with an empty list.
QStringList privateFiles()
{
    return QDir(PrivateTempFiles::directory()).entryList(QDir::Files, QDir::Name);
}

QByteArray contentOf(const QUrl &url)
{
    QFile file(url.toLocalFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << url.toLocalFile().toStdString();
    return file.readAll();
}

} // namespace

TEST(TaskDraft, StartsBlank)
{
    const TaskDraft draft;
    EXPECT_TRUE(draft.name().isEmpty());
    EXPECT_TRUE(draft.descriptionText().isEmpty());
    EXPECT_FALSE(draft.status());
    EXPECT_TRUE(draft.assignees().empty());
    EXPECT_FALSE(draft.priority());
    EXPECT_FALSE(draft.dueDate());
    EXPECT_TRUE(draft.includeDueTime());
    EXPECT_FALSE(draft.reminderEnabled());
    EXPECT_EQ(draft.reminderLeadMinutes(), 15);
    EXPECT_TRUE(draft.tags().empty());
    EXPECT_TRUE(draft.custom().empty());
    EXPECT_TRUE(draft.attachments().empty());
}

TEST(TaskDraft, EverySetterAnnouncesOnlyARealChange)
{
    struct Property
    {
        const char *name;
        void (TaskDraft::*signal)();
        // Must assign a value that differs from the blank draft's and is equal on each call, since
        // the loop calls it twice and expects one signal. That is why the due time is set to false
        // and the lead to 30.
        std::function<void(TaskDraft &)> assignOther;
    };
    // Built once and captured by the attachments entry, because a new random id on the second call
    // would make the value differ and signal again.
    const StagedAttachment file{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                                QStringLiteral("a.png"), true, false, 3, std::nullopt};
    const std::vector<Property> properties{
        {"name", &TaskDraft::nameChanged, [](TaskDraft &d) { d.setName(QStringLiteral("Task")); }},
        {"descriptionText", &TaskDraft::descriptionTextChanged,
         [](TaskDraft &d) { d.setDescriptionText(QStringLiteral("Text")); }},
        {"status", &TaskDraft::statusChanged, [](TaskDraft &d) { d.setStatus(QStringLiteral("open")); }},
        {"assignees", &TaskDraft::assigneesChanged, [](TaskDraft &d) { d.setAssignees({7}); }},
        {"priority", &TaskDraft::priorityChanged, [](TaskDraft &d) { d.setPriority(2); }},
        {"dueDate", &TaskDraft::dueDateChanged,
         [](TaskDraft &d) { d.setDueDate(PointInTime::fromSecondsSinceReferenceDate(1.5)); }},
        {"includeDueTime", &TaskDraft::includeDueTimeChanged, [](TaskDraft &d) { d.setIncludeDueTime(false); }},
        {"reminderEnabled", &TaskDraft::reminderEnabledChanged, [](TaskDraft &d) { d.setReminderEnabled(true); }},
        {"reminderLeadMinutes", &TaskDraft::reminderLeadMinutesChanged,
         [](TaskDraft &d) { d.setReminderLeadMinutes(30); }},
        {"tags", &TaskDraft::tagsChanged, [](TaskDraft &d) { d.setTags({QStringLiteral("x")}); }},
        {"custom", &TaskDraft::customChanged,
         [](TaskDraft &d) { d.setCustom({{QStringLiteral("f"), {CustomValue::Checkbox{true}}}}); }},
        {"attachments", &TaskDraft::attachmentsChanged, [file](TaskDraft &d) { d.setAttachments({file}); }},
    };
    for (const Property &property : properties) {
        TaskDraft draft;
        QSignalSpy spy(&draft, property.signal);
        property.assignOther(draft);
        EXPECT_EQ(spy.count(), 1) << property.name << " changed";
        property.assignOther(draft);
        EXPECT_EQ(spy.count(), 1) << property.name << " assigned the same value again";
        // Going back to blank is a real change again, so the count rises to two; for the lead it
        // is 30 returning to 15.
        draft.reset(15);
        EXPECT_EQ(spy.count(), 2) << property.name << " reset";
    }
}

TEST(TaskDraft, ResettingABlankDraftAnnouncesOnlyADifferentLead)
{
    TaskDraft draft;
    // QSignalSpy is a QObject and cannot be copied or moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (auto signal : {&TaskDraft::nameChanged, &TaskDraft::descriptionTextChanged, &TaskDraft::statusChanged,
                        &TaskDraft::assigneesChanged, &TaskDraft::priorityChanged, &TaskDraft::dueDateChanged,
                        &TaskDraft::includeDueTimeChanged, &TaskDraft::reminderEnabledChanged,
                        &TaskDraft::tagsChanged, &TaskDraft::customChanged, &TaskDraft::attachmentsChanged}) {
        spies.push_back(std::make_unique<QSignalSpy>(&draft, signal));
    }
    QSignalSpy lead(&draft, &TaskDraft::reminderLeadMinutesChanged);
    // 15 is already the lead, so nothing is signalled; 20 then changes the lead alone, and the
    // other spies must stay at zero through both calls.
    draft.reset(15);
    EXPECT_EQ(lead.count(), 0);
    draft.reset(20);
    EXPECT_EQ(lead.count(), 1);
    for (const auto &spy : spies) {
        EXPECT_EQ(spy->count(), 0);
    }
}

TEST(TaskDraft, ResetAndListChangeKeepWhatTheyShould)
{
    test::ScopedUserFolders folders;
    const QString path = writeFile(folders.root() + QStringLiteral("/shot.png"), "png");
    const PointInTime due = PointInTime::fromSecondsSinceReferenceDate(800'000'000);

    // Gives every property a value other than its default, so one that is wrongly cleared or
    // wrongly kept shows up in the checks below.
    const auto edited = [&](TaskDraft &draft) {
        draft.setName(QStringLiteral("Name"));
        draft.setDescriptionText(QStringLiteral("Description"));
        draft.setStatus(QStringLiteral("in progress"));
        draft.setAssignees({1, 2});
        draft.setPriority(2);
        draft.setDueDate(due);
        draft.setIncludeDueTime(false);
        draft.setReminderEnabled(true);
        draft.setReminderLeadMinutes(5);
        draft.setTags({QStringLiteral("tag")});
        draft.setCustom({{QStringLiteral("f"), {CustomValue::Text{QStringLiteral("v")}}}});
        draft.setAttachments({attachmentFor(path)});
    };

    TaskDraft cleared;
    edited(cleared);
    const auto attachments = cleared.attachments();
    cleared.clearListSpecificValues();
    EXPECT_FALSE(cleared.status());
    EXPECT_TRUE(cleared.assignees().empty());
    EXPECT_TRUE(cleared.tags().empty());
    EXPECT_TRUE(cleared.custom().empty());
    EXPECT_EQ(cleared.name(), QStringLiteral("Name"));
    EXPECT_EQ(cleared.descriptionText(), QStringLiteral("Description"));
    EXPECT_EQ(cleared.priority(), 2);
    EXPECT_EQ(cleared.dueDate(), due);
    EXPECT_FALSE(cleared.includeDueTime());
    EXPECT_TRUE(cleared.reminderEnabled());
    EXPECT_EQ(cleared.reminderLeadMinutes(), 5);
    EXPECT_EQ(cleared.attachments(), attachments);

    TaskDraft reset;
    edited(reset);
    reset.reset(30);
    TaskDraft fresh;
    fresh.setReminderLeadMinutes(30);
    // Comparing whole requests covers the name, description, chips and custom values in one step.
    // The reminder settings and attachments travel beside the request in a job, so they are
    // checked on their own.
    EXPECT_EQ(reset.buildRequest(allVisible), fresh.buildRequest(allVisible));
    EXPECT_TRUE(reset.includeDueTime());
    EXPECT_FALSE(reset.reminderEnabled());
    EXPECT_EQ(reset.reminderLeadMinutes(), 30);
    EXPECT_TRUE(reset.attachments().empty());
    EXPECT_TRUE(QFileInfo::exists(path)) << "dropping an attachment never deletes its file";
}

TEST(TaskDraft, OneRuleDecidesWhetherANameIsEmpty)
{
    struct Case
    {
        const char16_t *name;
        bool empty;
    };
    // Line breaks, tabs, the no-break space U+00A0 and the ideographic space U+3000 count as
    // blank. The zero-width space U+200B does not, so a name made of it alone is not empty.
    const Case cases[] = {
        {u"", true},          {u" \t", true},        {u"\n", true},    {u"\r\n\u2028", true},
        {u" \n \t\n", true},  {u"\u00A0\u3000", true}, {u"a", false},  {u"\n a \n", false},
        {u"\u200B", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isTaskNameEmpty(QString::fromUtf16(c.name)), c.empty) << QString::fromUtf16(c.name).toStdString();
    }
}

TEST(TaskDraft, BuildsTheRequestFromVisibleFields)
{
    // The due date goes out as whole milliseconds, cut off rather than rounded: 1,700,000,000.9999
    // seconds is 1,700,000,000,999.9 milliseconds, which is sent as 1,700,000,000,999 and not as
    // the next full second.
    const PointInTime due = PointInTime::fromSecondsSince1970(1'700'000'000.9999);
    const auto filled = [&](TaskDraft &d) {
        d.setName(QStringLiteral(" \n Ship it \r\n"));
        d.setDescriptionText(QStringLiteral("\n  Notes\n\n"));
        // Unlike the name and description, the status is sent with its surrounding spaces and its
        // case as they are.
        d.setStatus(QStringLiteral(" In Review "));
        // Assignees and tags are given out of order here and expected sorted: 42 and 7 go out as 7
        // and 42, and zeta, Alpha, beta as Alpha, beta, zeta.
        d.setAssignees({42, 7});
        d.setPriority(1);
        d.setTags({QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("beta")});
        d.setDueDate(due);
        d.setIncludeDueTime(false);
    };
    struct Case
    {
        const char *label;
        std::set<DefaultField> visible;
        std::function<void(CreateTaskRequest &)> expect;
    };
    const std::vector<Case> cases{
        {"default chips",
         defaultVisible,
         [&](CreateTaskRequest &r) {
             r.status = QStringLiteral(" In Review ");
             r.assignees = std::vector<std::int64_t>{7, 42};
             r.dueDate = 1'700'000'000'999;
             r.dueDateTime = false;
         }},
        {"all chips",
         allVisible,
         [&](CreateTaskRequest &r) {
             r.status = QStringLiteral(" In Review ");
             r.assignees = std::vector<std::int64_t>{7, 42};
             r.priority = 1;
             r.tags = std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")};
             r.dueDate = 1'700'000'000'999;
             r.dueDateTime = false;
         }},
        {"no chips", {}, [](CreateTaskRequest &) {}},
        {"tags only",
         {DefaultField::tags},
         [](CreateTaskRequest &r) {
             r.tags = std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")};
         }},
    };
    for (const Case &c : cases) {
        TaskDraft draft;
        filled(draft);
        CreateTaskRequest expected;
        expected.name = QStringLiteral("Ship it");
        expected.markdownDescription = QStringLiteral("Notes");
        c.expect(expected);
        // The equality covers the whole request, so a hidden chip that slips in fails the case
        // just as a missing one does.
        EXPECT_EQ(draft.buildRequest(c.visible), expected) << c.label;
    }
}

TEST(TaskDraft, EmptyValuesAreLeftOutOfTheRequest)
{
    TaskDraft draft;
    draft.setName(QStringLiteral("\n"));
    draft.setDescriptionText(QStringLiteral(" \n\t\u2029"));
    // The time is included by default, so setting the date alone also sends dueDateTime as true;
    // 60 seconds become 60,000 milliseconds.
    draft.setDueDate(PointInTime::fromSecondsSince1970(60));
    const CreateTaskRequest request = draft.buildRequest(allVisible);
    EXPECT_EQ(request.name, QString()) << "the name is always sent, even empty";
    EXPECT_FALSE(request.markdownDescription);
    EXPECT_FALSE(request.tags) << "an empty tag set sends no tags";
    EXPECT_FALSE(request.assignees);
    EXPECT_FALSE(request.status);
    EXPECT_FALSE(request.priority);
    EXPECT_EQ(request.dueDate, 60'000);
    EXPECT_EQ(request.dueDateTime, true);
    EXPECT_FALSE(request.notifyAll);

    const json::Json body = request.toJson();
    // A value that is not set leaves its key out of the body altogether rather than writing null.
    EXPECT_FALSE(body.contains("notify_all"));
    EXPECT_FALSE(body.contains("custom_fields"));
}

TEST(TaskDraft, CustomValuesGoOutSortedAndOnlyWhenTheyHaveSomethingToSend)
{
    TaskDraft draft;
    // Two entries are dropped: the unchecked checkbox, and the number whose text does not parse.
    // The text 0x1p3 is a hexadecimal float, 1 times 2 to the power 3, and goes out as the integer
    // 8.
    draft.setCustom({
        {QStringLiteral("b"), {CustomValue::Checkbox{true}}},
        {QStringLiteral("c"), {CustomValue::Checkbox{false}}},
        {QStringLiteral("d"), {CustomValue::Number{QStringLiteral("twelve")}}},
        {QStringLiteral("a"), {CustomValue::Number{QStringLiteral("0x1p3")}}},
        {QString::fromUtf16(u"\U0001F600"), {CustomValue::Text{QStringLiteral("smile")}}},
        {QString::fromUtf16(u"\uFF01"), {CustomValue::Text{QStringLiteral("bang")}}},
    });
    // Custom fields are sent whatever chips are visible.
    const auto request = draft.buildRequest({});
    ASSERT_TRUE(request.customFields);
    std::vector<QString> ids;
    for (const auto &field : *request.customFields) {
        ids.push_back(field.id);
    }
    // Ids are sorted by code point, not by UTF-16 unit. U+1F600 is stored as a surrogate pair
    // starting with D83D, which is below FF01, so sorting by unit would put it before U+FF01
    // instead of after it.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QString::fromUtf16(u"\uFF01"),
                                         QString::fromUtf16(u"\U0001F600")}));
    EXPECT_EQ(request.customFields->at(0).value, JSONValue::integer(8));
    EXPECT_EQ(request.customFields->at(1).value, JSONValue::boolean(true));
}

TEST(TaskDraft, ReminderFiresLeadMinutesBeforeADueTimeStillAhead)
{
    const PointInTime now = PointInTime::fromSecondsSinceReferenceDate(700'000'000);
    struct Case
    {
        const char *label;
        bool enabled;
        bool includeTime;
        double dueInSeconds;
        std::int64_t lead;
        std::optional<double> firesInSeconds;
    };
    // The reminder time is the due date minus the lead, and it must lie strictly after now. An
    // hour ahead gives 3600 - 15 * 60 = 2700 seconds; ten minutes ahead gives 600 - 900 = -300,
    // which is past; 900 - 900 = 0 is exactly now and also gives none. A lead of zero fires at the
    // due time itself.
    const Case cases[] = {
        {"an hour ahead", true, true, 3600, 15, 2700},
        {"ten minutes ahead", true, true, 600, 15, std::nullopt},
        {"exactly now", true, true, 900, 15, std::nullopt},
        {"lead zero", true, true, 60, 0, 60},
        {"time not included", true, false, 3600, 15, std::nullopt},
        {"reminder off", false, true, 3600, 15, std::nullopt},
    };
    for (const Case &c : cases) {
        TaskDraft draft;
        draft.setReminderEnabled(c.enabled);
        draft.setIncludeDueTime(c.includeTime);
        draft.setDueDate(now.addingSeconds(c.dueInSeconds));
        draft.setReminderLeadMinutes(c.lead);
        const auto expected = c.firesInSeconds ? std::optional(now.addingSeconds(*c.firesInSeconds)) : std::nullopt;
        EXPECT_EQ(draft.reminderFireDate(now), expected) << c.label;
    }
    TaskDraft noDate;
    noDate.setReminderEnabled(true);
    EXPECT_FALSE(noDate.reminderFireDate(now));
}

TEST(TaskDraft, BulkLinesBecomeTrimmedNonBlankNames)
{
    struct Case
    {
        const char16_t *lines;
        std::vector<QString> names;
    };
    // A carriage return followed by a line feed leaves no extra name, and lines that are blank
    // after trimming are dropped. The second row has seven names split by six different break
    // characters. Repeated names are kept, so two lines with the same text give two names.
    const Case cases[] = {
        {u"First\r\n\r\n   \r\nSecond", {QStringLiteral("First"), QStringLiteral("Second")}},
        {u"a\u2028b\u0085c\u000Bd\u000Ce\u2029f\rg",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f"), QStringLiteral("g")}},
        {u" same \nsame\n", {QStringLiteral("same"), QStringLiteral("same")}},
        {u"\n\n \t\n", {}},
        {u"", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TaskDraft::bulkTaskNames(QString::fromUtf16(c.lines)), c.names)
            << QString::fromUtf16(c.lines).toStdString();
    }

    TaskDraft draft;
    draft.setTags({QStringLiteral("t")});
    EXPECT_FALSE(draft.bulkSnapshot(QStringLiteral("L"), QStringLiteral("\r\n \n"), allVisible));
    const auto bulk = draft.bulkSnapshot(QStringLiteral("L"), QStringLiteral("one\ntwo"), allVisible);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->listID, QStringLiteral("L"));
    EXPECT_EQ(bulk->taskNames, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    // The template is the draft's ordinary request; the names from the lines travel separately in
    // taskNames.
    EXPECT_EQ(bulk->fieldTemplate, draft.buildRequest(allVisible));
}

TEST(TaskDraft, FreezingCopiesEveryAttachmentIntoTheJob)
{
    test::ScopedUserFolders folders;
    const QString first = writeFile(folders.root() + QStringLiteral("/report.pdf"), "first file");
    const QString second = writeFile(folders.root() + QStringLiteral("/clip.mov"), QByteArray(100'000, 'x'));

    TaskDraft draft;
    draft.setName(QStringLiteral("  Report \n"));
    draft.setReminderEnabled(true);
    // snapshot() takes no time argument, so the due date is set from the real clock. Two hours
    // less the default 15 minutes leaves the reminder 6300 seconds ahead, far enough for the
    // test's own running time not to matter.
    draft.setDueDate(PointInTime::now().addingSeconds(7200));
    draft.setAttachments({attachmentFor(first), attachmentFor(second)});
    const auto before = draft.attachments();

    const auto payload = draft.snapshot(QStringLiteral("list-1"), defaultVisible);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->listID, QStringLiteral("list-1"));
    EXPECT_EQ(payload->taskName, QStringLiteral("Report"));
    EXPECT_EQ(payload->request, draft.buildRequest(defaultVisible));
    EXPECT_TRUE(payload->reminderFireDate);
    ASSERT_EQ(payload->attachments.size(), 2u);
    EXPECT_EQ(draft.attachments(), before) << "freezing leaves the draft alone";

    for (std::size_t i = 0; i < 2; ++i) {
        const StagedAttachment &copy = payload->attachments[i];
        const StagedAttachment &original = before[i];
        // A copy is an attachment of its own with a new id, while the name, kind and size carry
        // over unchanged.
        EXPECT_NE(copy.id, original.id);
        EXPECT_EQ(copy.filename, original.filename);
        EXPECT_EQ(copy.isImage, original.isImage);
        EXPECT_EQ(copy.isVideo, original.isVideo);
        EXPECT_EQ(copy.fileSizeBytes, original.fileSizeBytes);
        const QFileInfo info(copy.fileURL.toLocalFile());
        EXPECT_EQ(info.absolutePath(), PrivateTempFiles::directory());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("kestrikbar-job-")));
        EXPECT_TRUE(info.fileName().endsWith(QLatin1Char('-') + original.filename));
        // Masks out the owner's bits and requires the rest to be empty, so group and others have
        // neither read nor write permission on the copy.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        EXPECT_EQ(contentOf(copy.fileURL), contentOf(original.fileURL));
    }

    // The job owns its copies: the user's files can go without touching them.
    QFile::remove(first);
    EXPECT_TRUE(QFileInfo::exists(payload->attachments[0].fileURL.toLocalFile()));
}

TEST(TaskDraft, AFailedFreezeLeavesNoCopyBehind)
{
    test::ScopedUserFolders folders;
    const QString first = writeFile(folders.root() + QStringLiteral("/a.txt"), "a");
    const QString second = writeFile(folders.root() + QStringLiteral("/b.txt"), "b");
    const QString third = writeFile(folders.root() + QStringLiteral("/c.txt"), "c");

    TaskDraft draft;
    draft.setName(QStringLiteral("Task"));
    draft.setAttachments({attachmentFor(first), attachmentFor(second), attachmentFor(third)});
    // Removed only after staging, so the draft still lists three attachments and the failure
    // happens while the job's copies are made.
    QFile::remove(second);

    EXPECT_FALSE(draft.snapshot(QStringLiteral("list-1"), defaultVisible));
    EXPECT_EQ(privateFiles(), QStringList()) << "the copies of a and c are removed again";
    EXPECT_EQ(draft.attachments().size(), 3u);

    // An empty name is no reason to refuse: snapshot() leaves the check for one to its caller.
    TaskDraft plain;
    const auto payload = plain.snapshot(QStringLiteral("list-1"), defaultVisible);
    ASSERT_TRUE(payload) << "a draft without attachments always freezes, even with an empty name";
    EXPECT_TRUE(payload->attachments.empty());
    EXPECT_EQ(payload->taskName, QString());
}
